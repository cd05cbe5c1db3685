#!/usr/bin/env bash
# Builds the Windows programs (Release, static, stripped) with MinGW-w64 and packs them with
# the examples and a read-me into talpir-programmer-<version>-win64.zip.
# Usage: scripts/package-windows.sh; BUILD_DIR (default build-win-release) and JOBS (default 2)
# may be set. The archive is left in the build directory, and its path printed last.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build_dir=$(realpath -m "${BUILD_DIR:-$root/build-win-release}")
jobs=${JOBS:-2}
triple=x86_64-w64-mingw32

# rsvg-convert and icotool draw the window's icon from the project's drawing.
"$root/scripts/install-packages.sh" cmake make g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 zip \
  librsvg2-bin icoutils

version=$(sed -n 's/^project(talpir-programmer VERSION \([0-9.]*\).*/\1/p' "$root/CMakeLists.txt")
name=talpir-programmer-$version-win64

cmake -S "$root" -B "$build_dir" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchain-mingw64.cmake" \
  -DCMAKE_BUILD_TYPE=Release -DTALPIR_WITH_QT=OFF -DTALPIR_BENCH=OFF -DBUILD_TESTING=OFF \
  >/dev/null
# The window comes with the Win32 front end; without it the archive holds the command line.
targets=(talpir-flash)
if cmake --build "$build_dir" --target help | grep -qw talpir-programmer; then
  targets+=(talpir-programmer)
fi
cmake --build "$build_dir" --target "${targets[@]}" -j "$jobs"

stage=$build_dir/$name
rm -rf "$stage" "$build_dir/$name.zip"
mkdir -p "$stage/examples"
for target in "${targets[@]}"; do
  exe=$(find "$build_dir/src" -name "$target.exe" -type f | head -n 1)
  "$triple-strip" -o "$stage/$target.exe" "$exe"
done
sh "$root/tests/win32/check_imports.sh" "$triple-objdump" "$stage"/*.exe
cp "$root"/examples/*.fwx "$stage/examples/"

# Notepad shows this as it is: UTF-8 with its mark, Windows line ends.
window_line=""
if [ -f "$stage/talpir-programmer.exe" ]; then
  window_line="talpir-programmer.exe   the operator window: pick the port (COM1...) and the update
                        file, press СТАРТ. Settings are kept in talpir-programmer.INI beside it."
fi
{
  printf '\xEF\xBB\xBF'
  sed 's/$/\r/' <<TEXT
Программатор ТАЛПИР $version for Windows (64-bit)

${window_line:+$window_line
}talpir-flash.exe        the programmer on the command line, for scripts and production lines:
                          talpir-flash write --port COM3 examples\\demo.fwx
                          talpir-flash info FILE
                          talpir-flash ports
                        "talpir-flash --help" tells the options and the exit codes.
examples\\               update files: demo.fwx (16 blocks of 1 KiB), hello.fwx, and two the
                        programmer refuses (damaged.fwx, empty.fwx).

The line: 38400 baud, 8 data bits, no parity, 1 stop bit, no flow control, DTR and RTS off.
Ports COM10 and above work; a port in use by another program cannot be opened.
Nothing needs installing: the programs use only the DLLs every Windows has.
TEXT
} >"$stage/README.txt"

(cd "$build_dir" && zip -q -X -r "$name.zip" "$name")
ls -l "$stage"/*.exe
echo "$build_dir/$name.zip"
