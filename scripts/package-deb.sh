#!/usr/bin/env bash
# Makes the Debian package: a Release build in build-deb/ (or $DEB_BUILD_DIR), then CPack;
# prints the path of the .deb on the last line.
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=${DEB_BUILD_DIR:-build-deb}

# dpkg-dev and file: CPack's dependency list (dpkg-shlibdeps); librsvg2-bin: the PNG icons.
# The rest is for tests/package/package_test.sh: desktop-file-validate, groff for the manual
# pages, an X server and Xlib to close the window as a desktop would, and lintian.
scripts/setup.sh dpkg-dev file librsvg2-bin desktop-file-utils groff-base xvfb libx11-dev \
  lintian

cmake -S . -B "$build_dir" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF -DTALPIR_BENCH=OFF \
  >/dev/null
cmake --build "$build_dir" -j "$(nproc)"
(cd "$build_dir" && cpack >&2)
version=$(sed -n 's/^project(talpir-programmer VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
deb="$PWD/$build_dir/package/talpir-programmer_${version}_$(dpkg --print-architecture).deb"
[ -f "$deb" ] || { echo "package-deb: $deb was not made" >&2; exit 1; }
echo "$deb"
