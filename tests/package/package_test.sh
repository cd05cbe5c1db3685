#!/usr/bin/env bash
# Checks the Debian package as installed: unpacked into a scratch root, its programs run from
# there, its manual pages, menu entry, icons and dependencies, and where the window keeps its
# settings when /usr/bin is not the user's. Usage: package_test.sh [PACKAGE.deb]; the default
# is what scripts/package-deb.sh makes. Needs what that script installs.
set -uo pipefail
cd "$(dirname "$0")/../.."
source_dir=$PWD
version=$(sed -n 's/^project(talpir-programmer VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
deb=${1:-${DEB_BUILD_DIR:-build-deb}/package/talpir-programmer_${version}_$(dpkg --print-architecture).deb}
[ -f "$deb" ] || { echo "package_test: no package at $deb (run scripts/package-deb.sh)" >&2; exit 2; }

passed=0
failed=0
# check NAME COMMAND...: one verdict line per check, the reason above a failure.
check() {
  local name=$1
  shift
  if "$@"; then
    passed=$((passed + 1))
    echo "ok   $name"
  else
    failed=$((failed + 1))
    echo "FAIL $name"
  fi
}

scratch=$(mktemp -d)
xvfb_pid=""
cleanup() {
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null
  rm -rf "$scratch"
}
trap cleanup EXIT
# Others (nobody, man's own user) must reach the unpacked files.
chmod 0755 "$scratch"
root=$scratch/root
dpkg-deb -x "$deb" "$root" || exit 2
bin=$root/usr/bin

# --- the control fields ------------------------------------------------------------------
control=$(dpkg-deb -I "$deb")
field() { sed -n "s/^ $1: //p" <<<"$control"; }
depends_on() {
  local lib names
  names=$(field Depends | tr ',|' '\n\n' | sed 's/^ *//; s/[ :].*//')
  for lib in libqt6core6 libqt6gui6 libqt6widgets6 libc6 libstdc++6; do
    grep -qxF "$lib" <<<"$names" || { echo "  Depends lacks $lib: $(field Depends)"; return 1; }
  done
}
# The window needs Qt; the command line and the simulated device, for servers without a
# desktop, need none.
links_no_qt() {
  local program needed
  for program in talpir-flash talpir-devsim; do
    needed=$(readelf -d "$bin/$program" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p') &&
      grep -q 'libc\.so' <<<"$needed" || { echo "  cannot read what $program links"; return 1; }
    ! grep -i 'qt' <<<"$needed" || { echo "  $program links Qt"; return 1; }
  done
}
fields_are_set() {
  [ "$(field Package)" = talpir-programmer ] && [ "$(field Version)" = "$version" ] &&
    [ "$(field Section)" = electronics ] && [ "$(field Architecture)" = "$(dpkg --print-architecture)" ] &&
    grep -qE '^.+ <[^ ]+@[^ ]+>$' <<<"$(field Maintainer)" && [ -n "$(field Description)" ] ||
    { echo "$control" | sed 's/^/  /'; return 1; }
}
check "the package depends on Qt 6, the C and the C++ libraries" depends_on
check "talpir-flash and talpir-devsim link no Qt" links_no_qt
check "the package's name, version, section, maintainer and description" fields_are_set
check "the package is named talpir-programmer_${version}_<arch>.deb" \
  test "$(basename "$deb")" = "$(field Package)_$(field Version)_$(field Architecture).deb"
# Debian's own checks: no error and no warning (copyright, changelog, manual pages, the
# description's line lengths, ...).
lintian_is_clean() {
  local report
  report=$(lintian --fail-on none "$deb" 2>&1)
  ! grep -E '^[EW]: ' <<<"$report" || return 1
}
check "lintian reports no error and no warning" lintian_is_clean

# --- the programs, run from the scratch root ----------------------------------------------
# expect_run NAME STATUS PATTERN... -- COMMAND...: the exit status and lines matching each
# extended regular expression.
expect_run() {
  local status=$1 patterns=() output rc
  shift
  while [ "$1" != "--" ]; do
    patterns+=("$1")
    shift
  done
  shift
  output=$("$@" 2>&1)
  rc=$?
  [ "$rc" -eq "$status" ] || { echo "  exit $rc, not $status: $output" | head -5; return 1; }
  local p
  for p in "${patterns[@]}"; do
    grep -qE -- "$p" <<<"$output" || { echo "  no line matching '$p' in:"; sed 's/^/    /' <<<"$output"; return 1; }
  done
}
check "talpir-flash --help" expect_run 0 '^Usage: talpir-flash COMMAND' '^  write --port PORT' -- \
  "$bin/talpir-flash" --help
check "talpir-flash info on a well-formed file" expect_run 0 '^Image: +24 bytes$' '^Blocks: +3$' \
  '^ +10 +12 +14$' '^Verdict: well-formed$' -- "$bin/talpir-flash" info examples/hello.fwx
check "talpir-flash info on a damaged file" expect_run 2 '^Verdict: damaged' -- \
  "$bin/talpir-flash" info examples/damaged.fwx
check "talpir-devsim --help" expect_run 0 '^Usage: talpir-devsim' -- "$bin/talpir-devsim" --help
# The window's executable is checked below, where it is run.

# --- the manual pages ---------------------------------------------------------------------
man1=$root/usr/share/man/man1
# Plain text: no escapes, no overstriking, long lines, and ASCII hyphens for U+2010/U+2212.
# -k: the pages are UTF-8 (the window's quotes its Russian texts), as man reads them.
render() {
  zcat "$1" | groff -k -man -Tutf8 -ww -P-cbou -rLL=300n 2>"$scratch/groff.err" |
    sed 's/\xe2\x80\x90/-/g; s/\xe2\x88\x92/-/g'
}
renders_cleanly() {
  [ -f "$1" ] || { echo "  missing: $1"; return 1; }
  render "$1" >"$scratch/page.txt" && [ ! -s "$scratch/groff.err" ] && [ -s "$scratch/page.txt" ] ||
    { sed 's/^/  groff: /' "$scratch/groff.err"; return 1; }
  if command -v man >/dev/null; then
    MANWIDTH=100 man -l "$1" >/dev/null 2>"$scratch/man.err" && [ ! -s "$scratch/man.err" ] ||
      { sed 's/^/  man: /' "$scratch/man.err"; return 1; }
  fi
}
# mentions PAGE WORD...: the rendered page names every word (an option or a command).
mentions() {
  local page=$1 word missing=()
  shift
  render "$page" >"$scratch/page.txt"
  for word in "$@"; do
    grep -qE -- "(^|[^a-z-])$word([^a-z-]|$)" "$scratch/page.txt" || missing+=("$word")
  done
  [ ${#missing[@]} -eq 0 ] || { echo "  $(basename "$page") does not mention: ${missing[*]}"; return 1; }
}
long_options() { grep -oE -- '(^|[ ,[])--[a-z][a-z-]*' | grep -oE -- '--[a-z-]+' | sort -u; }

flash_commands=$("$bin/talpir-flash" --help | sed -n '/^Commands:/,/^$/s/^  \([a-z][a-z-]*\) .*/\1/p')
flash_options=$(for c in "" $flash_commands; do "$bin/talpir-flash" $c --help; done | long_options)
devsim_options=$("$bin/talpir-devsim" --help | long_options)

check "talpir-flash(1) renders without a warning" renders_cleanly "$man1/talpir-flash.1.gz"
check "talpir-devsim(1) renders without a warning" renders_cleanly "$man1/talpir-devsim.1.gz"
check "talpir-programmer(1) renders without a warning" renders_cleanly "$man1/talpir-programmer.1.gz"
check "talpir-flash(1) names every command and option of --help" \
  mentions "$man1/talpir-flash.1.gz" $flash_commands $flash_options
check "talpir-devsim(1) names every option of --help" \
  mentions "$man1/talpir-devsim.1.gz" $devsim_options

# --- the menu entry and the icons ---------------------------------------------------------
desktop=$root/usr/share/applications/talpir-programmer.desktop
# entry KEY: the key's value in the [Desktop Entry] group, as a desktop reads it.
entry() { ENTRY_KEY=$1 awk -F= 'BEGIN { key = ENVIRON["ENTRY_KEY"] }
  /^\[/ { in_group = ($0 == "[Desktop Entry]") }
  in_group && $1 == key { sub(/^[^=]*=/, ""); print; exit }' "$desktop"; }
entry_is() { [ "$(entry "$1")" = "$2" ] || { echo "  $1=$(entry "$1"), not $2"; return 1; }; }
check "desktop-file-validate passes on the menu entry" desktop-file-validate "$desktop"
check "the menu entry's English name" entry_is Name "TALPIR Programmer"
check "the menu entry's Russian name" entry_is "Name[ru]" "Программатор ТАЛПИР"
exec_is_installed() { entry_is Exec talpir-programmer && [ -x "$bin/$(entry Exec)" ]; }
check "the menu entry starts the installed window" exec_is_installed
check "the menu entry's categories" entry_is Categories "Development;Electronics;"
icons_exist() {
  local icons=$root/usr/share/icons/hicolor name size
  name=$(entry Icon)
  [ -f "$icons/scalable/apps/$name.svg" ] || { echo "  no scalable/apps/$name.svg"; return 1; }
  for size in 16 32 48 64 128 256; do
    file -b "$icons/${size}x$size/apps/$name.png" 2>&1 | grep -q "^PNG image data, $size x $size," ||
      { echo "  ${size}x$size/apps/$name.png: $(file -b "$icons/${size}x$size/apps/$name.png")"; return 1; }
  done
}
check "the icon: scalable, and PNG at 16, 32, 48, 64, 128 and 256 pixels" icons_exist

# --- where the installed window keeps its settings ----------------------------------------
# /usr/bin is not the user's, so the file must land in $XDG_CONFIG_HOME. Root owns and may write
# /usr/bin, yet it is no portable install either: as root the window runs once as root itself
# (with the folder left writable, as installed) and once as nobody. It is closed as a desktop
# closes it (a WM_DELETE_WINDOW request under Xvfb; the offscreen platform cannot be closed from
# outside and SIGTERM ends it without writing anything), and writes the file on its way out.
display=""
start_display() {
  [ -n "$display" ] && return 0
  g++ -std=c++20 -O1 -Wall -Wextra -Werror -o "$scratch/close_window" tests/package/close_window.cpp -lX11 ||
    return 1
  local xvfb_out
  exec {xvfb_out}< <(exec Xvfb -displayfd 1 -nolisten tcp -screen 0 1024x768x24 2>"$scratch/xvfb.log")
  xvfb_pid=$!
  read -r -t 20 display <&"$xvfb_out" || { echo "  Xvfb did not start:"; cat "$scratch/xvfb.log"; return 1; }
}
# settings_go_to_config_home [root]: as the user running the tests (nobody when that is root),
# or as root itself.
settings_go_to_config_home() {
  start_display || return 1
  local user=() home=$scratch/home-${1:-user}
  mkdir -p "$home/config" "$home/runtime"
  chmod 0700 "$home/runtime"
  if [ "${1:-}" != root ]; then
    chmod a-w "$bin"
    if [ "$(id -u)" -eq 0 ]; then
      chown -R nobody:nogroup "$home"
      user=(setpriv --reuid=nobody --regid=nogroup --clear-groups)
    fi
  fi
  timeout 30 "${user[@]}" env -i PATH=/usr/bin:/bin HOME="$home" XDG_CONFIG_HOME="$home/config" \
    XDG_RUNTIME_DIR="$home/runtime" DISPLAY=":$display" QT_QPA_PLATFORM=xcb LANG=C.UTF-8 \
    "$bin/talpir-programmer" >"$scratch/window.log" 2>&1 &
  local window=$!
  DISPLAY=":$display" "$scratch/close_window" talpir-programmer 20
  local closed=$?
  wait "$window"
  local rc=$?
  chmod u+w "$bin"
  [ "$closed" -eq 0 ] && [ "$rc" -eq 0 ] ||
    { echo "  close request: $closed, window's exit: $rc"; sed 's/^/  window: /' "$scratch/window.log"; return 1; }
  local ini=$home/config/talpir-programmer/talpir-programmer.INI
  local beside=("$bin"/*.INI)
  [ -f "$ini" ] || { echo "  no $ini"; find "$home" "$bin" | sed 's/^/  /'; return 1; }
  grep -qx '\[Main\]' "$ini" && grep -qx '\[USER\]' "$ini" || { sed 's/^/  ini: /' "$ini"; return 1; }
  [ ! -e "${beside[0]}" ] || { echo "  written beside the executable: ${beside[*]}"; return 1; }
}
check "the installed window keeps its settings in \$XDG_CONFIG_HOME, not in /usr/bin" \
  settings_go_to_config_home
if [ "$(id -u)" -eq 0 ]; then
  check "run by root, the installed window keeps its settings in \$XDG_CONFIG_HOME too" \
    settings_go_to_config_home root
fi

echo "package: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
