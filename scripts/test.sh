#!/usr/bin/env bash
# Installs what is missing, builds, checks formatting and runs every test: the suite, the
# Debian package as installed, a Release build, then the suite under the sanitizers, the
# fuzzers, and the Windows programs cross-built and run under Wine.
set -euo pipefail
cd "$(dirname "$0")/.."
export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}

step() { printf '\n== %s (%s)\n' "$1" "$(date +%T)"; }

step "set-up"
scripts/setup.sh
step "format and layers"
scripts/check-format.sh
scripts/check-layers.sh
step "build"
scripts/build.sh
step "tests"
ctest --test-dir "${BUILD_DIR:-build}" --output-on-failure -j "$(nproc)"
step "package"
scripts/package-deb.sh
tests/package/package_test.sh
# Release (-O3) warns where RelWithDebInfo does not (GCC 12's -Warray-bounds): the whole tree,
# tests included, built only. 80 s on 2 quiet cores, 4 min on busy ones.
step "Release build"
cmake -S . -B build-release -DCMAKE_BUILD_TYPE=Release -DTALPIR_WERROR=ON >/dev/null
cmake --build build-release -j "$(nproc)"
step "sanitizers"
scripts/sanitize.sh
step "fuzzing"
scripts/fuzz.sh
step "Windows programs under Wine"
scripts/cross-windows.sh
step "done"
