#!/usr/bin/env bash
# The port list under Wine: a COM port the prefix maps to the simulated device's terminal is
# listed. Wine makes its COM ports (and the registry's SERIALCOMM map) from its port map,
# HKLM\Software\Wine\Ports, when its services start; so this restarts the prefix's server:
# run it when no other Wine program of the prefix runs.
# Usage: tests/wine/ports_wine_test.sh PORTS_PROBE_EXE DEVSIM
# Wine's environment (WINEPREFIX, locale) comes from the caller. Exits 1 when a case failed.
set -uo pipefail
probe=$1
devsim=$2
wine=$(command -v wine64 || command -v wine)
work=$(mktemp -d)
devsim_pid=""
port_key='HKLM\Software\Wine\Ports'
com=COM5  # a port name no Wine prefix maps by itself

# The server's own messages and the services' output go to a log: services started by a
# command whose output is read would hold it open as long as the server lives.
restart_wine() {
  timeout 60 wineserver -k 2>/dev/null
  timeout 60 wineserver -w
  wineserver -p 2>>"$work/wine.log"
  timeout 120 "$wine" wineboot >>"$work/wine.log" 2>&1
}

cleanup() {
  timeout 60 "$wine" reg delete "$port_key" /v "$com" /f >>"$work/wine.log" 2>&1
  timeout 60 wineserver -k 2>/dev/null
  timeout 60 wineserver -w
  rm -f "$WINEPREFIX/dosdevices/${com,,}"
  if [ -n "$devsim_pid" ]; then
    kill "$devsim_pid" 2>/dev/null
    wait "$devsim_pid" 2>/dev/null
  fi
  rm -rf "$work"
}
trap cleanup EXIT

exec {devsim_out}< <(exec "$devsim" --quiet)
devsim_pid=$!
pty=""
read -r -t 10 -u "$devsim_out" pty || true
if [ -z "$pty" ]; then
  echo "FAIL: talpir-devsim did not start"
  exit 1
fi

timeout 60 "$wine" reg add "$port_key" /v "$com" /d "$pty" /f >>"$work/wine.log" 2>&1
restart_wine
timeout 60 "$wine" "$probe" >"$work/out" 2>"$work/err"
status=$?
tr -d '\r' <"$work/out" >"$work/ports"

failures=0
check() {  # check NAME OK WHAT
  if [ "$2" = 0 ]; then
    echo "ok   $1"
  else
    failures=$((failures + 1))
    echo "FAIL $1: $3"
    echo "  exit status $status"
    sed 's/^/  listed: /' "$work/ports"
    sed 's/^/  stderr: /' "$work/err" | tail -n 5
    tail -n 5 "$work/wine.log" | sed 's/^/  wine: /'
  fi
}

ok=0
# Its name, and the device path it is opened by.
[ "$status" = 0 ] && cut -f1,2 "$work/ports" | grep -qxF "$com"$'\t''\\.\'"$com" || ok=1
check "ports: $com, the simulated device's terminal, is listed" "$ok" "wanted a line for $com"
ok=0
[ -z "$(cut -f1 "$work/ports" | tr '[:lower:]' '[:upper:]' | sort | uniq -d)" ] || ok=1
check "ports: each port once" "$ok" "a port is listed twice"

[ "$failures" = 0 ]
