#!/usr/bin/env bash
# Cross-builds the Qt-free core and its tests for Windows with MinGW-w64 and runs them under Wine.
# Usage: scripts/cross-windows.sh [extra CMake options]; BUILD_DIR (default build-win), JOBS
# (default 2) and TEST_DEADLINE (seconds for the whole test run, default 900) may be set.
# Then talpir-flash.exe programs the simulated device (built natively) through a COM port of
# the Wine prefix: tests/wine/flash_wine_test.sh.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build_dir=$(realpath -m "${BUILD_DIR:-$root/build-win}")
jobs=${JOBS:-2}
test_deadline=${TEST_DEADLINE:-900}
toolchain=$root/cmake/toolchain-mingw64.cmake

# The cross compiler, Wine, what Wine's Russian locale is made from, the display Wine's
# console needs, and the tools that draw the window's icon (rsvg-convert, icotool).
"$root/scripts/install-packages.sh" cmake make g++ g++-mingw-w64-x86-64-posix wine64 wine googletest \
  locales libcli11-dev xvfb librsvg2-bin icoutils

# Wine takes its code page from the host locale: 1251, as on the users' Windows. Made in the
# build directory, so the machine's locales stay as they are.
locale_dir=$build_dir/locale
if [ ! -d "$locale_dir/ru_RU.UTF-8" ]; then
  mkdir -p "$locale_dir"
  localedef -i ru_RU -f UTF-8 "$locale_dir/ru_RU.UTF-8"
fi

# The environment of the toolchain's emulator, for the Wine commands run here.
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" WINEPREFIX=$build_dir/wineprefix
wine_env=(env LOCPATH="$locale_dir" LANG=ru_RU.UTF-8 LC_ALL=ru_RU.UTF-8)
wine=$(command -v wine64 || command -v wine)

# GoogleTest from Debian's sources, built with the cross compiler.
gtest_prefix=$build_dir/googletest
cmake -S /usr/src/googletest -B "$build_dir/googletest-build" -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
  -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$gtest_prefix" >/dev/null
cmake --build "$build_dir/googletest-build" -j "$jobs"
cmake --install "$build_dir/googletest-build" >/dev/null

# A first start of a new prefix takes long; done once here, not inside a test's deadline.
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  echo "Creating the Wine prefix"
  timeout 300 "${wine_env[@]}" "$wine" wineboot --init
fi
timeout 120 wineserver -w

cmake -S "$root" -B "$build_dir" -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTALPIR_WITH_QT=OFF -DTALPIR_BENCH=OFF -DTALPIR_WERROR=ON \
  -DGTest_DIR="$gtest_prefix/lib/cmake/GTest" "$@" >/dev/null
cmake --build "$build_dir" -j "$jobs"

# The simulated device runs on this side, on a pseudo-terminal the prefix's COM5 leads to.
native_dir=$build_dir/native
cmake -S "$root" -B "$native_dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTALPIR_WITH_QT=OFF \
  -DTALPIR_BENCH=OFF -DBUILD_TESTING=OFF >/dev/null
cmake --build "$native_dir" --target talpir-devsim -j "$jobs"

# One wineserver for the whole run: a server that quits between two tests can drop the
# client that starts just then. The prefix's services start here, writing to a log of their
# own: started by a test, they would hold its output open (ctest waits for that) as long as
# the server lives. The server's own messages (an object dump when a device's terminal hangs
# up) go to that log too.
wine_log=$build_dir/wineserver.log
"${wine_env[@]}" wineserver -p 2>"$wine_log"
trap 'wineserver -k 2>/dev/null || true' EXIT
timeout 120 "${wine_env[@]}" "$wine" wineboot >>"$wine_log" 2>&1

status=0
timeout "$test_deadline" ctest --test-dir "$build_dir" --output-on-failure -j "$jobs" || status=$?

echo "talpir-flash.exe under Wine against talpir-devsim:"
timeout 300 "${wine_env[@]}" bash "$root/tests/wine/flash_wine_test.sh" \
  "$build_dir/src/cli/talpir-flash.exe" "$native_dir/tools/devsim/talpir-devsim" \
  "$root/examples" "$build_dir/tests/win32/talpir-console-probe.exe" || status=1

echo "The port list under Wine (restarts the prefix's server):"
timeout 300 "${wine_env[@]}" bash "$root/tests/wine/ports_wine_test.sh" \
  "$build_dir/tests/win32/talpir-ports-probe.exe" "$native_dir/tools/devsim/talpir-devsim" || status=1

echo "talpir-programmer.exe under Xvfb and Wine against talpir-devsim:"
# The window test starts the prefix's server itself and waits for it to go idle.
wineserver -k 2>/dev/null || true
timeout 60 wineserver -w || true
if [ -f "$build_dir/src/window/win32/talpir-programmer.exe" ]; then
  DEVSIM="$native_dir/tools/devsim/talpir-devsim" timeout 600 \
    bash "$root/tests/wine/window_wine_test.sh" "$build_dir" || status=1
else
  echo "talpir-programmer.exe was not built"; status=1
fi
exit "$status"
