#!/usr/bin/env bash
# Counts the system calls a program makes on the port a block, under strace, as key=value lines.
# Usage: bench/syscalls.sh LABEL PORT TRACE_FILE COMMAND...
# Counted: the calls on the port's descriptor (read, write, poll, ioctl: tcflush is
# ioctl TCFLSH) and the sleeps of the thread that opened it, from its open to its close. A
# block is a write on the port: each block is handed over in one write on an unpaced line.
set -euo pipefail
label=$1
port=$2
trace=$3
shift 3
if ! strace -f -qq -o "$trace" "$@" >/dev/null 2>"$trace.err"; then
  echo "bench/syscalls.sh: $label failed under strace:" >&2
  cat "$trace.err" >&2
  exit 1
fi
# The port's path and the label reach awk through its environment: -v would take backslashes
# as escapes.
SYSCALLS_PORT=$port SYSCALLS_LABEL=$label awk '
  BEGIN { port = ENVIRON["SYSCALLS_PORT"]; label = ENVIRON["SYSCALLS_LABEL"] }
  # Each line: TID call(arguments) = result; "<... call resumed>" lines end an earlier one.
  # strace pads the thread id to a width of its own.
  { tid = $1; call = substr($0, length($1) + 2); sub(/^ +/, "", call) }
  call ~ /^<\.\.\./ { next }
  fd == "" {
    if (call ~ /^open(at)?\(/ && index(call, "\"" port "\"")) {
      fd = call; sub(/.*= /, "", fd); owner = tid
    }
    next
  }
  closed { next }
  {
    name = call; sub(/\(.*/, "", name)
    on_port = index(call, name "(" fd ",") == 1 || index(call, "{fd=" fd ",") > 0
    if (name == "close" && on_port) { closed = 1; next }
    if (name == "ioctl" && index(call, "TCFLSH")) name = "tcflush"
    if (!on_port && !(tid == owner && name ~ /nanosleep$/)) next
    count[name]++
    total++
    if (name == "write") blocks++
  }
  END {
    if (!blocks) { print "bench/syscalls.sh: no write on " port > "/dev/stderr"; exit 1 }
    printf "unpaced_%s_blocks=%d\n", label, blocks
    printf "unpaced_%s_calls_block=%.2f\n", label, total / blocks
    detail = ""
    n = split("tcflush write poll ppoll select pselect6 read nanosleep clock_nanosleep ioctl", order, " ")
    for (i = 1; i <= n; i++) {
      if (order[i] in count) {
        detail = detail (detail == "" ? "" : ", ") order[i] " " sprintf("%.2f", count[order[i]] / blocks)
        delete count[order[i]]
      }
    }
    for (name in count) detail = detail ", " name " " sprintf("%.2f", count[name] / blocks)
    printf "unpaced_%s_calls_detail=%s\n", label, detail
  }
' "$trace"
