#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, only those missing; packages
# named as arguments are needed too (scripts/package-deb.sh names its own).
set -euo pipefail

packages=(
  cmake g++ make pkg-config
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  qt6-base-dev libgl-dev libcli11-dev
  clang-format clang libclang-rt-14-dev
  xvfb xauth
)
exec "$(dirname "$0")/install-packages.sh" "${packages[@]}" "$@"
