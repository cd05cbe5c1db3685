#!/usr/bin/env bash
# Drives talpir-programmer.exe under Wine on a private Xvfb against the simulated device: the
# window's layout, a whole transfer, an abort, and every text whole; then times the window's
# start.
# Usage: tests/wine/window_wine_test.sh [BUILD_DIR]   (the cross build, default build-win)
# DEVSIM may name a native talpir-devsim; otherwise one is built in NATIVE_BUILD_DIR (default
# build-devsim). STARTUP_RUNS (default 5) start-ups are timed; 0 skips that. SCENARIOS may
# name the scenarios to run (default: all).
set -uo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build_dir=$(realpath -m "${1:-${BUILD_DIR:-$root/build-win}}")
native_dir=$(realpath -m "${NATIVE_BUILD_DIR:-$root/build-devsim}")
startup_runs=${STARTUP_RUNS:-5}
exe=$build_dir/src/window/win32/talpir-programmer.exe
probe=$build_dir/tests/wine/talpir-window-probe.exe
texts_test=$build_dir/tests/wine/window_texts_test.exe

readonly title="Программатор ТАЛПИР версия 1.2"
readonly start="СТАРТ" abort="Прервать" done_text="Передача файла завершена."
readonly aborted_text="Передача прервана." no_com12="Порт COM12 не найден."
readonly question="Выдествительно хотите прервать процесс програмирования?"
readonly question_caption="Предупреждение"
readonly error_caption="Ошибка" port_error="Невозможно открыть последовательный порт."
readonly dialog_caption="Открыть" dialog_file_types=1136  # Wine's caption, cmb1
# Control identifiers (src/window/win32/control_ids.h).
readonly id_port=102 id_file_label=103 id_file=104 id_browse=105 id_gauge=106 id_run=107
# Deadlines, ms for the probe, s for the shell.
readonly window_ms=30000 control_ms=10000 transfer_ms=60000 exit_s=30
# With no window manager on the test's display, Wine waits 2 s for one each time a window goes
# (the question box, once answered, before the window hears of it): room for a few such waits.
readonly after_box_ms=30000

fail() {
  echo "window_wine_test: FAIL: $*" >&2
  exit 1
}
note() { echo "window_wine_test: $*"; }

[ -f "$exe" ] || fail "$exe is missing: build the target talpir-programmer first"
[ -f "$probe" ] || fail "$probe is missing: build the target talpir-window-probe first"
[ -f "$texts_test" ] || fail "$texts_test is missing: build the target window_texts_test first"

# What the test drives the window with; Wine's own fonts give it MS Sans Serif.
"$root/scripts/install-packages.sh" wine64 wine locales xvfb xdotool fonts-wine perl >/dev/null ||
  fail "cannot install what the test needs"

devsim=${DEVSIM:-$native_dir/tools/devsim/talpir-devsim}
if [ ! -x "$devsim" ]; then
  note "building talpir-devsim in $native_dir"
  { cmake -S "$root" -B "$native_dir" -DTALPIR_WITH_QT=OFF -DTALPIR_BENCH=OFF -DBUILD_TESTING=OFF &&
    cmake --build "$native_dir" --target talpir-devsim -j "${JOBS:-2}"; } >/dev/null ||
    fail "cannot build talpir-devsim"
fi

# The cross build's prefix and code page 1251, as scripts/cross-windows.sh makes them.
locale_dir=$build_dir/locale
if [ ! -d "$locale_dir/ru_RU.UTF-8" ]; then
  mkdir -p "$locale_dir"
  localedef -i ru_RU -f UTF-8 "$locale_dir/ru_RU.UTF-8" || fail "cannot make the ru_RU locale"
fi
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" WINEPREFIX=$build_dir/wineprefix
wine_env=(env LOCPATH="$locale_dir" LANG=ru_RU.UTF-8 LC_ALL=ru_RU.UTF-8)
wine=$(command -v wine64 || command -v wine)
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  note "creating the Wine prefix"
  timeout 300 "${wine_env[@]}" "$wine" wineboot --init >/dev/null 2>&1 || fail "wineboot failed"
fi
# Nothing else may run in the prefix: the probe finds windows by their title.
timeout 120 wineserver -w || fail "other Wine programs still run in $WINEPREFIX"
# A prefix made before fonts-wine was there has no MS Sans Serif; Wine reads the prefix's folder.
fonts=$WINEPREFIX/drive_c/windows/Fonts
if [ ! -e "$fonts/sserifer.fon" ]; then
  mkdir -p "$fonts"
  ln -sf /usr/share/wine/fonts/* "$fonts/"
fi

work=$(mktemp -d /tmp/window-wine-test.XXXXXX)
xvfb_pid=""
cleanup() {
  timeout 60 wineserver -w || wineserver -k
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

# A display of our own; Xvfb names it once it accepts clients.
exec {xvfb_out}< <(Xvfb -displayfd 1 -screen 0 1024x768x24 -nolisten tcp 2>"$work/xvfb.log" &
  echo $!)
read -r -t 10 -u "$xvfb_out" xvfb_pid || fail "Xvfb did not start"
read -r -t 30 -u "$xvfb_out" display || fail "Xvfb gave no display: $(cat "$work/xvfb.log")"
export DISPLAY=:$display

# The program in a folder of its own, where its settings file lies beside it.
cp "$exe" "$work/talpir-programmer.exe" || fail "cannot copy $exe"
ini=$work/talpir-programmer.INI
# The update files too: the clone's own path may hold letters the settings file's code page
# lacks, and this test is about the window, not about where the clone lies.
cp "$root/examples/demo.fwx" "$root/examples/hello.fwx" "$work/" || fail "cannot copy the examples"
image=$work/demo.fwx
winpath() { printf 'Z:%s' "${1//\//\\}"; }

# Wine's messages go to a log; so do the server's, which lists its objects whenever a device's
# terminal hangs up on it.
probe() { "${wine_env[@]}" "$wine" "$probe" "$@" 2>>"$work/wine.log"; }

# The scenarios run in subshells; these are theirs.
device_pid=""
window_pid=""
end_scenario() {
  if [ -n "$window_pid" ] && kill -0 "$window_pid" 2>/dev/null; then
    probe close 5000 >/dev/null || kill "$window_pid"
    timeout "$exit_s" tail --pid="$window_pid" -f /dev/null
  fi
  [ -n "$device_pid" ] && kill "$device_pid" 2>/dev/null
  [ -n "$device_pid" ] && timeout "$exit_s" tail --pid="$device_pid" -f /dev/null
}

# start_device SAVE BAUD: the simulated device behind COM5, saving what it accepts.
start_device() {
  exec {device_out}< <("$devsim" --baud "$2" --save "$1" --quiet \
    --link "$WINEPREFIX/dosdevices/com5" & echo $!)
  read -r -t 10 -u "$device_out" device_pid || fail "talpir-devsim did not start"
  read -r -t 10 -u "$device_out" pty || fail "talpir-devsim gave no terminal"
  [ -L "$WINEPREFIX/dosdevices/com5" ] || fail "COM5 is not linked to $pty"
}

# start_window [PORT [FILE]]: a fresh settings file naming the port (COM5) and the file (the
# example), then the window.
start_window() {
  rm -f "$ini"
  "$root/scripts/ini-set.sh" "$ini" USER comPortName "${1:-COM5}" &&
    "$root/scripts/ini-set.sh" "$ini" USER FileName "${2-$(winpath "$image")}" ||
    fail "cannot write $ini"
  (cd "$work" && exec "${wine_env[@]}" "$wine" talpir-programmer.exe >"$work/window.log" 2>&1) &
  window_pid=$!
  probe wait-window "$window_ms" || fail "the window did not show within ${window_ms} ms"
}

window_id() {
  timeout 10 xdotool search --sync --onlyvisible --name "^${title//./\\.}\$" | head -n 1
}

# click_control ID: a click on a control, in the window found by its title, at the control's
# client coordinates.
click_control() {
  local window id left top width height rest
  window=$(window_id)
  [ -n "$window" ] || fail "xdotool finds no window titled $title"
  read -r id left top width height rest < <(probe layout | grep "^$1 ")
  [ "$id" = "$1" ] || fail "the probe finds no control $1"
  xdotool mousemove --window "$window" $((left + width / 2)) $((top + height / 2)) click 1 ||
    fail "xdotool cannot click control $1"
}
click_run() { click_control "$id_run"; }

# click_box_button CAPTION ID: a click on a button of a box of the window (1 OK, 6 Yes).
click_box_button() {
  local box x y
  box=$(timeout 10 xdotool search --sync --onlyvisible --name "^$1\$" | head -n 1)
  [ -n "$box" ] || fail "xdotool finds no box titled $1"
  read -r x y < <(probe box-button "$1" "$2") || fail "the probe finds no button $2 in $1"
  xdotool mousemove --window "$box" "$x" "$y" click 1 || fail "xdotool cannot click button $2"
}

expect_control() {  # ID TEXT STATE what
  probe wait-control "$1" "$2" "$3" "$control_ms" >"$work/probe.out" ||
    fail "$4: expected '$2' ($3), $(cat "$work/probe.out")"
}

image_bytes() { perl -ne 'print pack("H*", join("", /([0-9A-Fa-f]{2})/g))' "$image"; }

# check_layout [PERCENT]: the controls' places at 96 DPI, or at PERCENT of them, rounded as
# the window rounds.
check_layout() {
  # id left top width height enabled text, as the window's table gives them.
  local expected scale=${1:-100}
  expected=$(
    SCALE=$scale perl -pe 'if (/^(\d+|client) /) { chomp; my @f = split / /, $_, -1;
      $_ = int($_ * $ENV{SCALE} / 100 + 0.5) for @f[1 .. ($f[0] eq "client" ? 2 : 4)];
      $_ = join(" ", @f) . "\n" }' <<EOF
101 8 17 132 17 enabled Последовательный порт:
102 144 15 137 21 enabled COM5
103 8 43 159 13 enabled Выберите файл для смены ПО:
104 8 59 385 21 enabled $(winpath "$image")
105 392 57 25 25 enabled ...
106 8 96 273 25 enabled 0%
107 288 96 89 25 enabled СТАРТ
108 0 126 425 19 enabled 
client 425 145
EOF
  )
  probe layout | sort >"$work/layout.seen" || fail "the probe cannot read the layout"
  # A label grows to the right as far as its text needs in the font drawn (the scaled font's
  # extent need not scale exactly): wider than its place is right while it stays clear of the
  # port selector (the port label) or inside the client area (the file label).
  SCALE=$scale perl -ne 'my @f = split / /, $_, -1;
    my %room = (101 => 144, 103 => 425); my %width = (101 => 132, 103 => 159);
    if (exists $room{$f[0]}) {
      my ($w, $r) = map { int($_ * $ENV{SCALE} / 100 + 0.5) } $width{$f[0]}, $room{$f[0]};
      $f[3] = $w if $f[3] > $w && $f[1] + $f[3] <= $r;
    }
    print join(" ", @f)' "$work/layout.seen" >"$work/layout"
  diff <(echo "$expected" | sort) "$work/layout" >"$work/layout.diff" ||
    fail "the layout differs (< expected, > seen):
$(cat "$work/layout.diff")"
}

# The focus starts on the run button, and Tab walks the inputs in their order and back.
check_tab_order() {
  local window
  window=$(window_id)
  [ -n "$window" ] || fail "xdotool finds no window titled $title"
  # The pointer over the window's bare corner, so that the keys go to it.
  xdotool mousemove --window "$window" 2 2 || fail "xdotool cannot move the pointer"
  probe wait-focus "$id_run" "$control_ms" >"$work/probe.out" ||
    fail "at start $(cat "$work/probe.out"), not in the run button"
  for id in $id_port $id_file $id_browse $id_run; do
    xdotool key Tab || fail "xdotool cannot press Tab"
    probe wait-focus "$id" "$control_ms" >"$work/probe.out" ||
      fail "after Tab $(cat "$work/probe.out"), not in control $id"
  done
}

scenario_transfer() {
  trap end_scenario EXIT
  local saved=$work/transfer.bin
  start_device "$saved" 38400
  start_window
  check_layout
  check_tab_order
  [ "$(probe status)" = "" ] || fail "the status line is not empty at start"
  # The list as it drops down: COM1 to COM9 in order, the typed name kept.
  probe ports >"$work/ports" || fail "the probe cannot read the port list"
  [ "$(grep -x 'COM[1-9]' "$work/ports" | tr '\n' ' ')" = "COM1 COM2 COM3 COM4 COM5 COM6 COM7 COM8 COM9 " ] ||
    fail "the port list reads: $(tr '\n' ' ' <"$work/ports")"
  expect_control "$id_port" COM5 enabled "the port after the list dropped down"
  click_run
  probe wait-status "$done_text" "$transfer_ms" >"$work/probe.out" ||
    fail "no '$done_text' within ${transfer_ms} ms: $(cat "$work/probe.out")"
  expect_control "$id_run" "$start" enabled "after the transfer"
  expect_control "$id_gauge" "100%" any "the gauge after the transfer"
  # Back to idle in one step with the caption: the inputs are enabled by now.
  for id in $id_port $id_file_label $id_file $id_browse; do
    [[ "$(probe control "$id")" == "enabled "* ]] || fail "control $id is still greyed when idle"
  done
  cmp -s <(image_bytes) "$saved" ||
    fail "the device saved $(stat -c %s "$saved") bytes that differ from the image"
  probe close 10000 >/dev/null || fail "the window did not close"
  timeout "$exit_s" tail --pid="$window_pid" -f /dev/null || fail "the program did not end"
  grep -q '^comPortName=COM5' "$ini" || fail "the settings file lost the port: $(cat "$ini")"
  grep -qF "FileName=$(winpath "$image")" "$ini" ||
    fail "the settings file lost the file: $(cat "$ini")"
}

scenario_abort() {
  trap end_scenario EXIT
  local saved=$work/abort.bin
  # A slow line, so that the transfer is far from its end when the abort comes.
  start_device "$saved" 9600
  start_window
  click_run
  expect_control "$id_run" "$abort" enabled "once started"
  click_run
  probe wait-box "$question_caption" "$control_ms" >"$work/probe.out" ||
    fail "no question after Прервать: $(cat "$work/probe.out")"
  [ "$(cat "$work/probe.out")" = "$question" ] ||
    fail "the question reads '$(cat "$work/probe.out")'"
  xdotool key Return || fail "xdotool cannot press Return"
  if ! probe wait-control "$id_run" "$start" enabled "$after_box_ms" >"$work/probe.out"; then
    # What the window shows and whether it comes back later tell a slow stop from a lost one.
    local seen status_seen later
    seen=$(cat "$work/probe.out") status_seen=$(probe status)
    probe wait-control "$id_run" "$start" enabled 60000 >/dev/null && later="came back later" ||
      later="still not back after 60 s more"
    fail "after the abort: expected '$start' (enabled), $seen; status line '$status_seen'," \
      "gauge $(probe control "$id_gauge"), device took $(stat -c %s "$saved") bytes; $later;" \
      "Wine said: $(tail -n 20 "$work/wine.log" | tr '\n' ' ')"
  fi
  [ "$(probe status)" = "$aborted_text" ] || fail "after the abort the status line reads '$(probe status)'"
  local gauge
  gauge=$(probe control "$id_gauge")
  [ "$gauge" != "enabled 100%" ] || fail "the gauge reached 100% although aborted"
  local size full
  size=$(stat -c %s "$saved")
  full=$(image_bytes | wc -c)
  [ "$size" -lt "$full" ] || fail "the device took the whole image although aborted"
  cmp -s -n "$size" <(image_bytes) "$saved" || fail "what the device took is not the image's start"
  note "abort: the device took $size of $full bytes, gauge $gauge"
}

scenario_port_error() {
  trap end_scenario EXIT
  # A name that is not in the list and that no device stands behind.
  [ ! -e "$WINEPREFIX/dosdevices/com12" ] || fail "COM12 exists in the Wine prefix"
  start_window COM12
  click_run
  probe wait-box "$error_caption" "$control_ms" >"$work/probe.out" ||
    fail "no error box for COM12: $(cat "$work/probe.out")"
  [ "$(cat "$work/probe.out")" = "$port_error" ] ||
    fail "the error box reads '$(cat "$work/probe.out")'"
  # The box holds the transfer, not the window.
  [ "$(probe window)" = "enabled" ] || fail "the error box disabled the window"
  # Beside the box, the status line says which port and why.
  [ "$(probe status)" = "$no_com12" ] || fail "with the box open the status line reads '$(probe status)'"
  [ "$(probe control "$id_run")" = "enabled $abort" ] ||
    fail "with the box open the run button reads '$(probe control "$id_run")'"
  # OK clicked, as the operator would: the box is not the window that has the keyboard.
  click_box_button "$error_caption" 1
  expect_control "$id_run" "$start" enabled "after the error box"
  [ "$(probe status)" = "$no_com12" ] || fail "after the error box the status line reads '$(probe status)'"
  # Closing while a box holds the transfer: the question, then the box goes with the window.
  click_run
  probe wait-box "$error_caption" "$control_ms" >/dev/null || fail "no error box the second time"
  probe close 0 || fail "cannot ask the window to close"
  probe wait-box "$question_caption" "$control_ms" >/dev/null ||
    fail "no question when closing during a transfer"
  # Two boxes stand: which one has the keyboard is the system's choice, so Yes is clicked.
  click_box_button "$question_caption" 6
  timeout "$exit_s" tail --pid="$window_pid" -f /dev/null ||
    fail "the program did not end with its error box open"
  grep -q '^comPortName=COM12' "$ini" || fail "the settings file lost the port: $(cat "$ini")"
}

scenario_file_dialog() {
  trap end_scenario EXIT
  local chosen
  chosen=$(winpath "$work/hello.fwx")
  start_window COM12 ""
  # СТАРТ with no file asks for one; cancelled, nothing runs.
  click_run
  probe wait-box "$dialog_caption" "$control_ms" >/dev/null || fail "no file dialog at СТАРТ"
  [ "$(probe control "$id_browse")" = "disabled ..." ] || fail "the inputs are not greyed"
  xdotool key Escape || fail "xdotool cannot press Escape"
  expect_control "$id_run" "$start" enabled "after the dialog was cancelled"
  [ "$(probe status)" = "" ] || fail "a cancelled dialog changed the status line"
  [ "$(probe control "$id_file")" = "enabled " ] || fail "a cancelled dialog filled the file field"
  # The browse button offers update files, and the path chosen lands in the field.
  click_control "$id_browse"
  probe wait-box "$dialog_caption" "$control_ms" >/dev/null || fail "no file dialog at ..."
  probe box-control "$dialog_caption" "$dialog_file_types" >"$work/probe.out"
  [ "$(cat "$work/probe.out")" = "File update (*.fwx)" ] ||
    fail "the dialog offers '$(cat "$work/probe.out")'"
  xdotool type --delay 20 "$chosen" && xdotool key Return || fail "xdotool cannot type a name"
  expect_control "$id_file" "$chosen" enabled "the file field after the dialog"
}

# Every text whole, each measured in its control's font inside the window's own process: with
# Wine's MS Sans Serif, then with that face gone from the prefix, so that a wider one stands in.
scenario_texts() {
  local hidden=$work/hidden-fonts
  "${wine_env[@]}" "$wine" "$texts_test" >"$work/texts.log" 2>&1 ||
    fail "with MS Sans Serif: $(grep -E 'Failure|needs|reaches|exception' "$work/texts.log")"
  mkdir -p "$hidden" || fail "cannot make $hidden"
  trap "mv $(printf %q "$hidden")/* $(printf %q "$fonts")/" EXIT
  mv "$fonts"/sserif*.fon "$fonts"/ms_sans_serif.ttf "$hidden"/ || fail "cannot hide MS Sans Serif"
  "${wine_env[@]}" "$wine" "$texts_test" >"$work/texts.log" 2>&1 ||
    fail "without MS Sans Serif: $(grep -E 'Failure|needs|reaches|exception' "$work/texts.log")"
}

# set_dpi DPI: the prefix's display scaling, as Windows' settings and winecfg keep it.
set_dpi() {
  local key
  for key in 'HKCU\Control Panel\Desktop' 'HKCC\Software\Fonts'; do
    "${wine_env[@]}" "$wine" reg add "$key" /v LogPixels /t REG_DWORD /d "$1" /f \
      >/dev/null 2>>"$work/wine.log" || fail "cannot set the DPI to $1"
  done
}

# At 144 DPI (150 %) the window draws itself 1.5 times as large instead of being stretched.
scenario_dpi() {
  trap 'end_scenario; set_dpi 96' EXIT
  set_dpi 144
  start_window
  check_layout 150
}

# A file dragged onto the window lands in the file field, a path in quotes (Explorer's "Copy as
# path") is taken without them: the transfer of a Cyrillic file is done.
scenario_drop_and_quotes() {
  trap end_scenario EXIT
  local dropped="$work/Новая папка/демо.fwx"
  mkdir -p "${dropped%/*}" && cp "$root/examples/hello.fwx" "$dropped" || fail "cannot copy"
  start_device "$work/drop.bin" 38400
  start_window COM5 ""
  probe drop "$(winpath "$dropped")" || fail "the probe cannot drop a file"
  expect_control "$id_file" "$(winpath "$dropped")" enabled "the file field after a drop"
  probe close 10000 >/dev/null || fail "the window did not close"
  timeout "$exit_s" tail --pid="$window_pid" -f /dev/null || fail "the program did not end"
  # The settings file is in the ANSI code page, 1251.
  start_window COM5 "$(printf '"%s"' "$(winpath "$dropped")" | iconv -f UTF-8 -t CP1251)"
  click_run
  probe wait-status "$done_text" "$transfer_ms" >"$work/probe.out" ||
    fail "a quoted path: no '$done_text' within ${transfer_ms} ms: $(cat "$work/probe.out")"
}

# Start-up: from the process being made to its window shown, in ms; the median of the runs.
measure_startup() {
  local runs=() ms
  rm -f "$ini"
  for ((i = 0; i < startup_runs; i++)); do
    ms=$(probe startup "$(winpath "$work/talpir-programmer.exe")" "$window_ms") ||
      fail "start-up run $i: $ms"
    runs+=("${ms%%.*}")
  done
  local sorted
  sorted=$(printf '%s\n' "${runs[@]}" | sort -n | tr '\n' ' ')
  note "start-up under Wine, ms: $sorted(median $(printf '%s\n' "${runs[@]}" | sort -n |
    sed -n "$(((startup_runs + 1) / 2))p"))"
  x86_64-w64-mingw32-strip -o "$work/stripped.exe" "$exe" || fail "cannot strip $exe"
  note "talpir-programmer.exe: $(stat -c %s "$exe") bytes, $(stat -c %s "$work/stripped.exe")" \
    "stripped"
}

passed=0
failed=0
for scenario in ${SCENARIOS:-scenario_transfer scenario_abort scenario_port_error \
  scenario_file_dialog scenario_texts scenario_dpi scenario_drop_and_quotes}; do
  if (set -uo pipefail && "$scenario"); then
    note "$scenario passed"
    passed=$((passed + 1))
  else
    note "$scenario FAILED"
    failed=$((failed + 1))
  fi
done
if [ "$startup_runs" -gt 0 ]; then
  (measure_startup) || failed=$((failed + 1))
fi
echo "window_wine_test: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
