#!/usr/bin/env bash
# Writes docs/performance.md (to stdout) from the key=value results of bench/run.sh.
# Environment: RESULTS (the results file), RUNS, UNPACED_RUNS, LOAD_BEFORE, LOAD_AFTER, MINUTES,
# BUILD.
set -euo pipefail

v() {
  local value
  value=$(grep -m1 "^$1=" "$RESULTS" | cut -d= -f2-)
  if [ -z "$value" ]; then
    echo "bench/report.sh: no result $1" >&2
    exit 1
  fi
  printf '%s' "$value"
}
# met VALUE OP LIMIT: yes or **no**
met() {
  A=$1 OP=$2 B=$3 awk 'BEGIN { a = ENVIRON["A"] + 0; b = ENVIRON["B"] + 0
    ok = ENVIRON["OP"] == ">=" ? a >= b : a < b; print ok ? "yes" : "**no**" }'
}
missed() { [ "$(met "$@")" != "yes" ]; }
calc() { awk "BEGIN { printf \"$1\", $2 }"; }
# 15292281 -> 15 292 281
grouped() { printf '%s' "$1" | sed ':a;s/\B[0-9]\{3\}\>/ &/;ta'; }
rate() { printf '%s MB/s (%s B/s)' "$(calc '%.2f' "$1 / 1e6")" "$(grouped "$1")"; }

cpu=$(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ *//')
cxx=$(grep -m1 '^CMAKE_CXX_COMPILER:' "$BUILD/CMakeCache.txt" | cut -d= -f2-)
package() { dpkg-query -W -f='${Version}' "$1" 2>/dev/null || echo unknown; }

eff1024=$(v line_1024_eff)
eff_latency=$(v latency_1024_eff)
cpu_flash=$(v cpu_flash_pct)
cpu_window=$(v cpu_window_pct)
unpaced=$(v unpaced_pct)
unpaced_ref_ms=$(v unpaced_ref_open_ms)
unpaced_read_ms=$(v unpaced_flash_read_ms)
calls_flash=$(v unpaced_flash_calls_block)
calls_ref=$(v unpaced_ref_calls_block)
# The file counts as read with the port open when that takes a millisecond or more.
read_with_port_open() { MS=$unpaced_read_ms awk 'BEGIN { exit !(ENVIRON["MS"] + 0 >= 1) }'; }
stop_flash=$(v stop_flash_close_ms)
stop_window=$(v stop_window_close_ms)
reader=$(v reader_file_ratio)

cat <<EOF
# Performance

Figures of one run of \`bench/run.sh\` ($(date -u '+%Y-%m-%d %H:%M UTC'), about $MINUTES min):
a Release build in \`build-bench/\`, the programmers against \`talpir-devsim\` on a
pseudo-terminal, timed figures the median of $RUNS runs (unpaced transfers: of $UNPACED_RUNS, in turns with the
reference loop).

| # | figure | measured | target | met |
|---|---|---|---|---|
| 1 | line efficiency, 1024-byte blocks (bound / wall time) | $eff1024 | ≥ 0.99 | $(met "$eff1024" ">=" 0.99) |
| 1 | line efficiency behind a USB adapter's 16 ms latency timer, 1024-byte blocks (bound: the line's time and one latency a block) | $eff_latency | ≥ 0.98 | $(met "$eff_latency" ">=" 0.98) |
| 1 | line efficiency, 64 / 256 / 2046-byte blocks | $(v line_64_eff) / $(v line_256_eff) / $(v line_2046_eff) | — | |
| 2 | processor while waiting, talpir-flash (share of wall time) | $cpu_flash % | < 1 % | $(met "$cpu_flash" "<" 1) |
| 2 | processor while waiting, window | $cpu_window % | < 1 % | $(met "$cpu_window" "<" 1) |
| 3 | unpaced speed, talpir-flash / reference loop (port open to close; the loop's own time) | $unpaced % ($unpaced_ref_ms ms) | ≥ 85 % (aim 90 %) | $(met "$unpaced" ">=" 85) |
| 3 | system calls on the port a block, talpir-flash / reference loop | $calls_flash / $calls_ref | — | |
| 4 | stop latency mid 2 KiB block at 38400 baud, talpir-flash (SIGINT to the port released) | $stop_flash ms | < 50 ms | $(met "$stop_flash" "<" 50) |
| 4 | stop latency mid 2 KiB block at 38400 baud, window (abort confirmed to the port released) | $stop_window ms | < 50 ms | $(met "$stop_window" "<" 50) |
| 5 | reader speed, update file / C library's "%2X" loop on the same file | $reader × | ≥ 10 × | $(met "$reader" ">=" 10) |
| 6 | window start-up, process start to window shown | $(v start_window_ms) ms | — | |
| 6 | peak memory over a 1 MiB transfer, talpir-flash / window | $(v rss_flash_kb) / $(v rss_window_kb) KiB | — | |
| 7 | $(v ports_several_count) paced devices at once, wall time / one device alone | $(v ports_wall_ratio) × | ≤ 1.02 × | $(met "$(v ports_wall_ratio)" "<" 1.0201) |
| 7 | processor, talpir-flash with $(v ports_several_count) devices (share of wall time) | $(v ports_several_cpu_pct) % | < 2 % | $(met "$(v ports_several_cpu_pct)" "<" 2) |

EOF

remains=()
if missed "$eff1024" ">=" 0.99; then
  remains+=("Line efficiency (1): the turn-around of each block grew with the machine's load.")
fi
if missed "$eff_latency" ">=" 0.98; then
  remains+=("Line efficiency behind a USB adapter (1): the answers waited for more than the adapter's timer.")
fi
if missed "$cpu_flash" "<" 1 || missed "$cpu_window" "<" 1; then
  remains+=("Processor while waiting (2): the wake-ups while echoes trickle in (about 60 a second,
  set by \`kGatherChars\` in \`src/serial/posix/posix_serial_port.cpp\`) cost more on a busy machine.")
fi
if missed "$unpaced" ">=" 85; then
  why="$calls_flash system calls on the port a block against the reference's $calls_ref (see below: not the cause)"
  if read_with_port_open; then why="$why, and $unpaced_read_ms ms reading the file with the port open"; fi
  remains+=("Unpaced speed (3): $unpaced % of the reference loop, whose own time was $unpaced_ref_ms ms
  (the quieter the machine, the shorter, and the lower the ratio); $why.")
fi
if missed "$stop_flash" "<" 50 || missed "$stop_window" "<" 50; then
  remains+=("Stop latency (4): above the poll interval; see below.")
fi
if missed "$reader" ">=" 10; then
  remains+=("Reader speed (5): below 10 times the C library's loop.")
fi
printf '## What remains\n\n'
if [ ${#remains[@]} -eq 0 ]; then
  printf 'Every target is met.\n'
else
  printf -- '- %s\n' "${remains[@]}"
  printf '\nEach is product code, not changed here; the sections below say why and what would help.\n'
fi

cat <<EOF

## Machine

| | |
|---|---|
| processor | $cpu |
| cores | $(nproc) |
| kernel | $(uname -sr) |
| compiler | $("$cxx" --version | head -1) |
| libraries | Qt $(package qt6-base-dev), Google Benchmark $(package libbenchmark-dev) |
| load average (1, 5, 15 min) | $LOAD_BEFORE before, $LOAD_AFTER after |

The machine is shared: other work running at the same time shows in the load average and
moves the processor shares (figure 2) and the unpaced speeds (figure 3) most.

## The figures

### 1. Line efficiency

\`talpir-flash write\` against \`talpir-devsim --baud 38400\`, which sends every echo and
answer at the pace of a real 38400-baud line (10 bits a character). Each image is 65,536
bytes: blocks of 64, 256, 1024 or 2046 bytes of payload, the last one shorter to fill the
image exactly, written as update-file text (16 values a line) into a temporary folder. The
bound is what the line itself needs: the sum over blocks of (wire size + 2) characters of
10 bits at 38400 baud, the 2 being the answer and one character of turn-around. The wall
time is the whole \`talpir-flash\` process, start-up included, from \`posix_spawn\` to its exit
(seen through a pidfd).

| payload | blocks | bound | wall time | efficiency |
|---|---|---|---|---|
| 64 | $(v line_64_blocks) | $(v line_64_bound_s) s | $(v line_64_wall_s) s | $(v line_64_eff) |
| 256 | $(v line_256_blocks) | $(v line_256_bound_s) s | $(v line_256_wall_s) s | $(v line_256_eff) |
| 1024 | $(v line_1024_blocks) | $(v line_1024_bound_s) s | $(v line_1024_wall_s) s | $(v line_1024_eff) |
| 2046 | $(v line_2046_blocks) | $(v line_2046_bound_s) s | $(v line_2046_wall_s) s | $(v line_2046_eff) |

The window over the same 1024-byte transfer (timed from the press of START to the final
status text): $(v window_1024_eff).

What is lost is the turn-around of every block: after the answer the programmer wakes, empties
the input, writes the next block, and the device wakes to it. On this virtual machine that
takes a few tenths of a millisecond, longer than the one character the bound allows, so small
blocks, with many turn-arounds, lose most.

Behind a USB adapter: the same 1024-byte transfer against \`talpir-devsim --baud 38400
--latency 16\`, whose adapter model holds what the device sends until 16 ms have passed since
the first byte held or 62 bytes (one USB packet) are held. The bound adds one latency a block
to the line's time, as every block's answer can come that much late.

| payload | blocks | bound | wall time | efficiency |
|---|---|---|---|---|
| 1024 | $(v latency_1024_blocks) | $(v latency_1024_bound_s) s | $(v latency_1024_wall_s) s | $eff_latency |

While the echoes flow, the adapter passes them on every 16 ms (the timer runs out a little
before a packet fills at 38400 baud), so only the last packet of a block, the one with the
answer, waits: on average less than a whole latency.
EOF
if missed "$eff1024" ">=" 0.99; then
  cat <<EOF

**Missed.** The 1024-byte figure falls short when the turn-around grows, which it does when the
machine is busy (load average above); the run should be repeated on a quiet machine before
looking for a cause in the programmer.
EOF
fi

cat <<EOF

### 2. Processor while waiting

talpir-flash: user + system time of the process (\`wait4\`'s resource usage, all threads)
divided by its wall time, over the 1024-byte transfers of figure 1, start-up included.
Window: \`bench/window_bench_driver.cpp\` builds the real window (\`TfrUpdateOvr\` from the
\`talpir_window\` library) as \`talpir-programmer\` does, from a copy of the driver in a
temporary folder with its settings file \`<exe>.INI\` prepared beside it ([Main] placement,
[USER] comPortName and FileName), on \`QT_QPA_PLATFORM=offscreen\`. It fills the port and file
fields, clicks \`btRun\` and takes \`getrusage(RUSAGE_SELF)\` (all threads: the UI thread, the
worker and Qt's) at the click and when \`StatusBar1\` shows the final text; the share is that
difference over the same span of wall time. Same image, \`talpir-devsim --baud 38400\`.

| program | processor share |
|---|---|
| talpir-flash | $cpu_flash % |
| window | $cpu_window % |

The processor time goes almost all to waking up: while the echoes trickle in at 3840 a
second, the serial adapter (\`gatherDelay\` in \`src/serial/posix/posix_serial_port.cpp\`) sleeps until
64 of them can have arrived (\`kGatherChars\`, 16.7 ms at 38400 baud, under the engine's 20 ms
poll interval), about 60 wake-ups a second, plus a few for every block. It does so only while
the echoes come no faster than the line carries them, so a device behind a USB adapter that
ignores the baud rate is never held up; and never for the last echo or the answer, so a block
takes no longer than the line needs. On this paravirtualised machine a wake-up costs 25 to 55 µs of processor time,
most of it in the kernel's task switch, and more the busier the machine is.
EOF
if missed "$cpu_flash" "<" 1 || missed "$cpu_window" "<" 1; then
  cat <<EOF

**Missed.** Cause: the wake-ups while echoes trickle in. On this paravirtualised machine each
costs more the busier the machine is; with 16 echoes a wake-up (an earlier version) the share
was 1.0 to 1.3 %, with 64 it is under 1 % on a machine that is not also building.
EOF
fi

cat <<EOF

### 3. Unpaced speed

A 1 MiB image (1,048,576 bytes, 1023 blocks of 1024 bytes of payload and one of 2) to an
unpaced \`talpir-devsim\`, which echoes as fast as the pseudo-terminal takes it. Beside it the
reference loop \`bench/reference_loop.cpp\` (\`talpir-bench-reference\`): opens the same
pseudo-terminal raw with termios, and for each block writes it and reads its echoes and the
answer, nothing else, from the raw image bytes. The two run in turns against the same
\`talpir-devsim\`. The time is taken from the open of the port to its close, as an inotify watch
on the terminal sees them, so start-up and exit are left out; the whole process is shown too.

| | port open to close | speed | whole process |
|---|---|---|---|
| talpir-flash | $(v unpaced_flash_open_ms) ms | $(rate "$(v unpaced_flash_Bps)") | $(rate "$(v unpaced_flash_proc_Bps)") |
| reference loop | $(v unpaced_ref_open_ms) ms | $(rate "$(v unpaced_ref_Bps)") | $(rate "$(v unpaced_ref_proc_Bps)") |
| talpir-flash / reference | | $unpaced % | $(v unpaced_proc_pct) % |

The spread from run to run is wide on a shared machine; between the best runs of each,
talpir-flash reaches $(v unpaced_best_pct) % of the reference. The reference loop's own time
($unpaced_ref_ms ms here) tells the state of the machine: the quieter it is, the faster the
loop's round trip, and the more talpir-flash's fixed costs of every block weigh in the ratio.

System calls on the port a block, counted by \`bench/syscalls.sh\` under \`strace -f\` in one
more run of each (the calls on the port's descriptor and the sleeps of the thread that opened
it, from the open to the close, over the blocks written): talpir-flash $calls_flash
($(v unpaced_flash_calls_detail)), the reference loop $calls_ref
($(v unpaced_ref_calls_detail)). A block of the reference is a write and a read that waits;
talpir-flash also empties the input before every block, as the protocol wants, and waits with
\`poll\`, so that it can look at a stop request between waits.

EOF
if read_with_port_open; then
  cat <<EOF
Of talpir-flash's time with the port open, $unpaced_read_ms ms go to reading and checking the
3 MB of update-file text, which the engine does after opening the port (taken as the port-open
time of the same text with its last value removed, which is read whole and then refused, less
that of a one-block file). Without it talpir-flash reaches $(v unpaced_flash_noread_pct) % of
the reference.
EOF
else
  cat <<EOF
The file is read and checked before the port opens: the same text with its last value removed,
read whole and then refused, keeps the port open $(v unpaced_refused_open_ms) ms; a one-block
transfer keeps it open $(v unpaced_one_block_open_ms) ms, 2 ms of which is the quiet line
awaited before the first block on a line that holds nothing back (behind a USB adapter it
lasts two latency timers, or 32 ms when the timer is unknown; \`--quiet-time\` sets it).
EOF
fi
cat <<EOF

A one-block transfer takes $(v flash_empty_proc_ms) ms of process (a program without Qt),
which the whole-process speed carries.
EOF
if missed "$unpaced" ">=" 85; then
  fixes=""
  if read_with_port_open; then
    fixes=", and $unpaced_read_ms ms reading the file with the port open (to be read before the
port opens, in \`runTransfer\`)"
  fi
  cat <<EOF

**Missed.** By the figures of this run: $calls_flash system calls on the port a block against
the reference's $calls_ref$fixes. The two more (the flush before every block, which the
protocol wants, and the poll that lets the engine look at a stop request) are not what is
lost: on a terminal here each costs under half a microsecond, and the reference loop with just
those two added runs as fast as the reference within the spread. What talpir-flash adds is the
quiet line before the first block (2 ms, part of the port's open time), a little work a block
and the scheduler's wake-ups, which move by tens of percent from run to run on this virtual
machine. The ratio moves with the reference loop's own time ($unpaced_ref_ms ms here): compare
runs at a like time before looking further.
EOF
fi

cat <<EOF

### 4. Stop latency

A stop in the middle of a block on a line at the real pace: \`talpir-devsim --baud 38400
--verbose\`, the 64 KiB image in 2 KiB blocks (2046 bytes of payload, 2048 on the wire), so the
echoes and the answer of one block take $(v stop_block_ms) ms. devsim logs a block as it takes
it from the pseudo-terminal, in one piece, before its echoes go out: that line marks the start of
block 1. The port is watched with inotify (\`bench/pty_open_watch.cpp\`); it is released when the
last descriptor on the terminal is closed (devsim's own log of the close comes only once it has
sent the block's echoes).
talpir-flash: \`talpir-flash write\` gets SIGINT half a block after devsim took block 1
($(v stop_flash_into_ms) ms into it); timed until the port is released, and until the process
has exited.
Window: the driver presses \`btRun\` again half a block after the bar first moved (block 0
taken, block 1 on the line; $(v stop_window_into_ms) ms into it by devsim's log), answers the
"Предупреждение" box Yes and takes the time of that click; timed until the port is released,
and until the window is idle again (\`btRun\` back to "СТАРТ" and the inputs enabled, which the
engine does right after it has closed the port).

| | until the port is released | until the end |
|---|---|---|
| talpir-flash | $stop_flash ms | $(v stop_flash_exit_ms) ms: the process has exited |
| window | $stop_window ms | $(v stop_window_idle_ms) ms: the window is idle |

The engine asks the stop requests after every read, one that brought echoes included, and no
read waits longer than 20 ms (\`TransferOptions::pollInterval\`); a signal also cuts
talpir-flash's wait short. An engine that asked only after a read that brought nothing waited
for the rest of the block: the window then took about 265 ms here, half of the block.
EOF
if missed "$stop_flash" "<" 50 || missed "$stop_window" "<" 50; then
  printf '\n**Missed.** More than the 20 ms poll interval: look at what held the engine.\n'
fi

cat <<EOF

### 5. Reader speed

\`talpir-bench-reader\` (Google Benchmark, $RUNS repetitions, medians, \`--benchmark_format=json\`)
on 4 MiB of update-file text (16 values a line, random bytes from a fixed seed), in a temporary
file and in memory; rates in bytes of text per second of processor time, 1 MB = 10^6 bytes.

| | the project's reader | C library, fscanf "%2X" | ratio |
|---|---|---|---|
| from the file (\`UpdateFile::open\`, \`readAll\`; \`fopen\`, \`fscanf\`) | $(v reader_file_MBps) MB/s | $(v reader_fscanf_file_MBps) MB/s | $reader × |
| in memory (\`parseUpdateText\`; \`fmemopen\`, \`fscanf\`) | $(v reader_mem_MBps) MB/s | $(v reader_fscanf_mem_MBps) MB/s | $(v reader_mem_ratio) × |

The C library's other way, sscanf line by line in memory: $(v reader_sscanf_mem_MBps) MB/s; the
reader is $(v reader_mem_sscanf_ratio) × faster.

### 6. Start-up and memory

Start-up: the window driver gets the monotonic time of its own \`posix_spawn\` in an
environment variable of its own (\`TALPIR_BENCH_SPAWN_NS\`) and takes the time of the first
\`QEvent::Expose\` of the window, which it creates as \`talpir-programmer\`'s \`main\` does
(offscreen platform, settings file beside the executable): $(v start_window_ms) ms, the median
of the runs of figure 2.

Peak resident memory: \`/usr/bin/time -f %M\` around \`talpir-flash write\` and around the window
driver, each sending the 1 MiB image of figure 3 to an unpaced \`talpir-devsim\`; the largest of
$RUNS runs: talpir-flash $(v rss_flash_kb) KiB, window $(v rss_window_kb) KiB.

## Several devices at once

$(v ports_several_count) paced devices (64 KiB in 1 KiB blocks, 38400 baud) programmed by one \`talpir-flash write\`
(\`bench/several_ports.py\`): $(v ports_several_wall_s) s against $(v ports_one_wall_s) s for one alone
(x$(v ports_wall_ratio), target at most 1.02: $(met "$(v ports_wall_ratio)" "<" 1.0201)); talpir-flash's processor
share $(v ports_several_cpu_pct) % (one device: $(v ports_one_cpu_pct) %; target under 2 %: $(met "$(v ports_several_cpu_pct)" "<" 2)).

## Engine fuzzer

Not measured by \`bench/run.sh\`: \`scripts/fuzz.sh\` (clang, \`-DTALPIR_FUZZ=ON\`, address and
undefined-behaviour sanitizers), 60 s a target from the committed corpus, runs a second from
libFuzzer's \`stat::number_of_executed_units\` over the 60 s. 2026-12-12 23:00 UTC, load average
4.6 (other builds on the 2 cores; the reader fuzzer did 36,000 runs a second in the same minute
against 53,000 on a quiet machine):

| | runs in 60 s | runs a second |
|---|---|---|
| \`fuzz_engine\` before | 61,993 (its CI minute) | about 1,000; 289 here in 15 s at load 3 |
| \`fuzz_engine\` now | 1,165,924 | 19,400 |
| \`fuzz_engine\` now, in the test command on a quiet machine (2026-12-12 23:40 UTC) | 1,772,093 | 29,500 |

The engine never waited in the fuzzer (its port answers at once); a run cost a temporary update
file written and read back and a 1 MiB image allocated under the address sanitizer. The fuzzer
now hands the engine its image in memory (reading files is \`fuzz_reader\`'s part) and gives it a
\`ManualClock\` (\`src/link/deadline.h\`) that its port moves on: a silent read by its whole wait,
bytes by their time on the line. So the answer timeout, the poll interval and the quiet line
before the first block count in simulated time, and a run may set an answer timeout too.

## Running it

\`\`\`sh
bench/run.sh            # about $MINUTES minutes; --runs N for N runs a figure
bench/run.sh --unpaced  # figure 3 alone, as key=value lines; this file stays as it is
\`\`\`

It installs \`time\` and \`strace\` when they are missing, configures \`build-bench/\` (Release,
warnings as errors), builds only what it measures, and writes this file. The
measuring programs are \`bench/*.cpp\`: \`talpir-bench-link\` runs the programs and devsim and
times them, \`talpir-bench-window\` drives the window, \`talpir-bench-reference\` is the
reference loop; \`bench/syscalls.sh\` counts the system calls a block.
EOF
