#!/usr/bin/env python3
"""Several paced devices at once against one alone: talpir-flash write's wall time and its
processor share (user + system over wall), 64 KiB in 1 KiB blocks at 38400 baud a device.

Usage: bench/several_ports.py BUILD_DIR [--ports N] [--runs N]
Prints one line a figure, as name=value (the results format of bench/run.sh).
"""
import argparse
import os
import resource
import subprocess
import sys
import tempfile
import time

BLOCKS = 64
PAYLOAD = 1024


def write_image(path):
    lines = []
    for block in range(BLOCKS):
        data = PAYLOAD.to_bytes(2, "big") + bytes(
            (block * 37 + i * 13 + (i >> 8)) & 0xFF for i in range(PAYLOAD))
        lines += [" ".join(f"{b:02X}" for b in data[s:s + 16]) for s in range(0, len(data), 16)]
    with open(path, "w") as f:
        f.write("\n".join(lines) + "\n")


def start_device(devsim):
    proc = subprocess.Popen([devsim, "--quiet", "--baud", "38400"], stdout=subprocess.PIPE,
                            text=True)
    path = proc.stdout.readline().strip()
    if not path:
        sys.exit("several_ports: talpir-devsim gave no terminal")
    return proc, path


def run_flash(flash, ports, image):
    """One write over ports: wall seconds and processor seconds of talpir-flash."""
    args = [flash, "write"]
    for port in ports:
        args += ["--port", port]
    args.append(image)
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    start = time.monotonic()
    result = subprocess.run(args, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    wall = time.monotonic() - start
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    if result.returncode != 0:
        sys.exit(f"several_ports: talpir-flash ended with {result.returncode}")
    cpu = (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)
    return wall, cpu


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build")
    parser.add_argument("--ports", type=int, default=4)
    parser.add_argument("--runs", type=int, default=3)
    options = parser.parse_args()
    flash = os.path.join(options.build, "src/cli/talpir-flash")
    devsim = os.path.join(options.build, "tools/devsim/talpir-devsim")
    with tempfile.TemporaryDirectory() as work:
        image = os.path.join(work, "image.fwx")
        write_image(image)
        devices = [start_device(devsim) for _ in range(options.ports)]
        try:
            paths = [path for _, path in devices]
            single, several = [], []
            # Alternated, so that a change in the machine's load touches both alike.
            for _ in range(options.runs):
                single.append(run_flash(flash, paths[:1], image))
                several.append(run_flash(flash, paths, image))
        finally:
            for proc, _ in devices:
                proc.terminate()
                proc.wait()
    best = lambda runs: min(wall for wall, _ in runs)
    share = lambda runs: sum(cpu for _, cpu in runs) / sum(wall for wall, _ in runs)
    print(f"ports_one_wall_s={best(single):.3f}")
    print(f"ports_several_wall_s={best(several):.3f}")
    print(f"ports_several_count={options.ports}")
    print(f"ports_wall_ratio={best(several) / best(single):.4f}")
    print(f"ports_one_cpu_pct={share(single) * 100:.2f}")
    print(f"ports_several_cpu_pct={share(several) * 100:.2f}")


if __name__ == "__main__":
    main()
