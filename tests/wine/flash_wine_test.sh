#!/usr/bin/env bash
# talpir-flash.exe under Wine against the simulated device, through a COM link in the prefix.
# Usage: tests/wine/flash_wine_test.sh FLASH_EXE DEVSIM EXAMPLES_DIR CONSOLE_PROBE
# Wine's environment (WINEPREFIX, locale) comes from the caller, with a wineserver running.
# Prints one line per case and, for a failure, what the program said; exits 1 when any failed.
set -uo pipefail
flash_exe=$1
devsim=$2
console_probe=$4
wine=$(command -v wine64 || command -v wine)
work=$(mktemp -d)
# The examples in a folder of the test's own: the clone's path is not what this test is about.
examples=$work/examples
mkdir "$examples" && cp "$3"/*.fwx "$examples/" || exit 1
devsim_pid=""
xvfb_pid=""
failures=0
trap 'stop_devsim; [ -z "$xvfb_pid" ] || kill "$xvfb_pid" 2>/dev/null; rm -rf "$work"' EXIT

com=com5  # a port name no Wine prefix maps by itself
link=$WINEPREFIX/dosdevices/$com

stop_devsim() {
  if [ -n "$devsim_pid" ]; then
    kill "$devsim_pid" 2>/dev/null || true
    wait "$devsim_pid" 2>/dev/null || true
    devsim_pid=""
  fi
  rm -f "$link"
}

# start_devsim ARGS...: a simulated device; COM5 is made to lead to its terminal.
start_devsim() {
  local fd pty=""
  exec {fd}< <(exec "$devsim" --quiet "$@")
  devsim_pid=$!
  read -r -t 10 pty <&"$fd" || true
  if [ -z "$pty" ]; then
    echo "FAIL: talpir-devsim did not start ($*)"
    exit 1
  fi
  ln -sfn "$pty" "$link"
}

# flash DEADLINE ARGS...: talpir-flash.exe with a deadline; sets status, out and err.
flash() {
  local deadline=$1
  shift
  status=0
  timeout --kill-after=5 "$deadline" "$wine" "$flash_exe" "$@" >"$work/out" 2>"$work/err" ||
    status=$?
  out=$(tr -d '\r' <"$work/out")
  err=$(tr -d '\r' <"$work/err")
}

# check NAME CONDITION-RESULT WHAT: reports a case.
check() {
  local name=$1 ok=$2 what=$3
  if [ "$ok" = 0 ]; then
    echo "ok   $name"
  else
    failures=$((failures + 1))
    echo "FAIL $name: $what"
    echo "  exit status $status (124: the deadline ran out)"
    sed 's/^/  stdout: /' <<<"$out"
    sed 's/^/  stderr: /' <<<"$err" | tail -n 5
  fi
}

expect() {  # expect NAME STATUS STDOUT-TEXT
  local ok=0
  [ "$status" = "$2" ] && [ "$out" = "$3" ] || ok=1
  check "$1" "$ok" "wanted exit $2 and \"$3\" on stdout"
}

winpath() { printf 'Z:%s' "${1//\//\\}"; }

# Names the ANSI code page (1251) cannot hold all of, passed in UTF-16.
cyrillic="$work/Журнал über"
mkdir -p "$cyrillic"
image=$cyrillic/демо.fwx  # 16 blocks of 1024 bytes
cp "$examples/demo.fwx" "$image"
"$wine" "$flash_exe" dump "$(winpath "$image")" >"$work/image.bin"

flash 30 info "$(winpath "$image")"
ok=0
[ "$status" = 0 ] && grep -qxF "File:    $(winpath "$image")" <<<"$out" || ok=1
check "info: a Cyrillic path" "$ok" "wanted exit 0 and the path as given"

# Success: what the device accepted is the image, byte for byte; the status comes out as
# UTF-8 (compared as bytes: the text is Russian). The log and the trace lie in a Cyrillic folder.
start_devsim --save "$work/saved.bin"
flash 60 write --port COM5 --log "$(winpath "$cyrillic/журнал.jsonl")" \
  --trace "$(winpath "$cyrillic/трасса.txt")" "$(winpath "$image")"
expect "write: done" 0 "Передача файла завершена."
printf 'Передача файла завершена.\r\n' >"$work/want"
cmp -s "$work/want" "$work/out"
check "write: status bytes are UTF-8 with CRLF" $? "stdout is not the UTF-8 text"
cmp -s "$work/image.bin" "$work/saved.bin"
check "write: the device holds the image" $? "the saved blocks differ from the image"
ok=0
grep -q '"outcome":"done"' "$cyrillic/журнал.jsonl" && grep -q '^[0-9.]* COM5 > ' \
  "$cyrillic/трасса.txt" || ok=1
check "write: --log and --trace in a Cyrillic folder" "$ok" "the log or the trace is missing"
stop_devsim

# In a console of 80 columns: the texts read right whatever its code page, which stays as it
# was; the bar stays on one line; the board of several ports shows no escape sequence as text.
# Wine's console needs a display: one of our own, named by Xvfb once it accepts clients.
exec {xvfb_out}< <(Xvfb -displayfd 1 -screen 0 640x480x24 -nolisten tcp 2>/dev/null & echo $!)
read -r -t 10 -u "$xvfb_out" xvfb_pid && read -r -t 30 -u "$xvfb_out" display || {
  echo "FAIL: Xvfb did not start"
  exit 1
}
console() {  # console ARGS...: sets status, out (the console's lines) and err
  status=0
  DISPLAY=:$display timeout --kill-after=5 60 "$wine" "$console_probe" 80 "$flash_exe" "$@" \
    >"$work/out" 2>"$work/err" || status=$?
  out=$(tr -d '\r' <"$work/out")
  err=$(tr -d '\r' <"$work/err")
}
console_ok() {  # console_ok EXIT: the probe ran, the program ended with EXIT, code page kept
  [ "$status" = 0 ] && grep -qx "exit $1" <<<"$out" &&
    grep -qx 'code page \([0-9]*\) \1' <<<"$out"
}
console info "$(winpath "$image")"
ok=0
console_ok 0 && grep -qxF "File:    $(winpath "$image")" <<<"$out" || ok=1
check "console: a Cyrillic path reads right" "$ok" "wanted the path on the console"
start_devsim
console write --port COM5 "$(winpath "$examples/hello.fwx")"
ok=0
console_ok 0 && grep -qx "Передача файла завершена." <<<"$out" &&
  [ "$(grep -c '^\[' <<<"$out")" = 1 ] && ! grep -q '.\{80\}' <<<"$out" || ok=1
check "console: one bar line and the status" "$ok" "wanted one bar line, the status, no wrap"
console write --port COM5 --port COM6 "$(winpath "$examples/hello.fwx")"
ok=0
console_ok 3 && grep -q "^COM5: Передача файла завершена." <<<"$out" &&
  ! grep -q '\[[0-9]*[AJK]' <<<"$out" || ok=1
check "console: the board of two ports" "$ok" "wanted the board without escape text"
stop_devsim
kill "$xvfb_pid"

# A full device path works as well as a name.
start_devsim
flash 60 write --port '\\.\COM5' "$examples/hello.fwx"
expect "write: \\\\.\\COM5 as a path" 0 "Передача файла завершена."
stop_devsim

start_devsim --refuse-block 2
flash 60 write --port COM5 "$image"
expect "write: block refused four times" 4 "default error. File damaged."
stop_devsim

start_devsim --version-error 1
flash 60 write --port COM5 "$image"
expect "write: version error" 4 "Ошибка версии."
stop_devsim

# --json: stdout holds the events alone, each line whole; the status text goes to stderr.
start_devsim
flash 60 write --port COM5 --json "$examples/hello.fwx"
ok=0
[ "$status" = 0 ] && grep -q '^{"event":"started",' <<<"$out" &&
  tail -n 1 <<<"$out" | grep -q '^{"event":"result",.*"outcome":"done",' &&
  ! grep -qv '^{"event":"[a-z]*",.*}$' <<<"$out" &&
  grep -qx "Передача файла завершена." <<<"$err" || ok=1
check "write: --json gives events alone on stdout" "$ok" "wanted JSON lines, the status on stderr"
stop_devsim

# A port that is not there; Wine lets a second program open a port already open, so "busy"
# cannot be shown here.
flash 30 write --port COM5 "$image"
ok=0
[ "$status" = 3 ] && grep -q "COM5" <<<"$err" || ok=1
check "write: missing port ends with exit 3" "$ok" "wanted exit 3 and the port named on stderr"

# flash_started ARGS...: talpir-flash.exe in the background (the timeout's pid in flash_pid);
# returns once its stderr matches the pattern in started, within 10 s.
flash_started() {
  : >"$work/err"  # emptied here: the background start may come after the first look
  timeout --kill-after=5 60 "$wine" "$flash_exe" "$@" >"$work/out" 2>"$work/err" &
  flash_pid=$!
  for _ in $(seq 200); do
    grep -q "$started" "$work/err" 2>/dev/null && return 0
    sleep 0.05
  done
  echo "  (talpir-flash.exe never printed \"$started\")"
}

flash_ended() {
  status=0
  wait "$flash_pid" || status=$?
  out=$(tr -d '\r' <"$work/out")
  err=$(tr -d '\r' <"$work/err")
}

# The device dies once the transfer is under way.
start_devsim --baud 38400
started="progress: [1-9]"
flash_started write --port COM5 --timeout 3 "$image"
kill "$devsim_pid"
flash_ended
# Wine reports the broken line itself, well before --timeout would end the wait.
expect "write: device dies mid-transfer" 5 "Связь с устройством потеряна."
stop_devsim

# The device goes silent: only --timeout ends the wait.
start_devsim --silent 1
flash 60 write --port COM5 --timeout 1 "$image"
expect "write: silent device and --timeout" 5 "Устройство не отвечает."
stop_devsim

# Ctrl+C: Wine turns a SIGINT into the console's Ctrl+C. Sent to the program itself: timeout
# would send it twice (to its child and to its group), and a second Ctrl+C ends a program at
# once, as on Windows.
start_devsim --silent 0
started="progress: 0%"
flash_started write --port COM5 "$image"
kill -INT "$(pgrep -P "$flash_pid")"
flash_ended
ok=0
[ "$status" = 130 ] && grep -q "interrupted, the port is closed" <<<"$err" || ok=1
check "write: Ctrl+C stops the transfer" "$ok" "wanted exit 130 and the interruption told"
stop_devsim

if [ "$failures" -gt 0 ]; then
  echo "$failures case(s) failed"
  exit 1
fi
echo "all cases passed"
