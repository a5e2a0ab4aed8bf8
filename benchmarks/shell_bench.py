#!/usr/bin/env python3
"""Start-up, memory and idle figures of the engine shell.

Usage: benchmarks/shell_bench.py [ENGINE] [--runs N] [--idle SECONDS]

- start to "ucciok": the time from starting the process to reading "ucciok"
  in answer to "ucci", over several runs (median, min, max);
- resident memory: VmRSS right after "ucciok" and once the idle engine has
  made its transposition table resident (default "Hash" 128);
- idle processor use: the engine's user + system time over an idle stretch,
  as a share of one core.
"""
import argparse
import os
import statistics
import subprocess
import time


def start(engine):
    return subprocess.Popen([engine], stdin=subprocess.PIPE, stdout=subprocess.PIPE, bufsize=0)


def read_until(proc, word):
    buf = b""
    while True:
        chunk = os.read(proc.stdout.fileno(), 4096)
        if not chunk:
            raise RuntimeError("engine output ended before " + word)
        buf += chunk
        if (word + "\r\n").encode() in buf:
            return


def quit_engine(proc):
    proc.stdin.write(b"quit\n")
    proc.wait(timeout=30)


def rss_kib(pid):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    return 0


def cpu_seconds(pid):
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    # utime and stime are fields 14 and 15 of the whole line.
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    parser = argparse.ArgumentParser()
    parser.add_argument("engine", nargs="?", default=os.path.join(here, "..", "build", "tavrin"))
    parser.add_argument("--runs", type=int, default=15)
    parser.add_argument("--idle", type=float, default=10.0)
    args = parser.parse_args()

    times = []
    for _ in range(args.runs):
        t0 = time.perf_counter()
        proc = start(args.engine)
        proc.stdin.write(b"ucci\n")
        read_until(proc, "ucciok")
        times.append((time.perf_counter() - t0) * 1000.0)
        quit_engine(proc)
    print(f"start to ucciok: median {statistics.median(times):.1f} ms, "
          f"min {min(times):.1f} ms, max {max(times):.1f} ms over {args.runs} runs")

    proc = start(args.engine)
    proc.stdin.write(b"ucci\n")
    read_until(proc, "ucciok")
    print(f"resident at ucciok: {rss_kib(proc.pid) / 1024:.1f} MiB")
    # Wait until the table is resident: the size stops growing.
    last, steady_since = -1, time.time()
    while time.time() - steady_since < 1.0:
        now = rss_kib(proc.pid)
        if now != last:
            last, steady_since = now, time.time()
        time.sleep(0.1)
    print(f"resident when idle (Hash 128): {last / 1024:.1f} MiB")

    c0, t0 = cpu_seconds(proc.pid), time.time()
    time.sleep(args.idle)
    c1, t1 = cpu_seconds(proc.pid), time.time()
    print(f"idle processor use: {100.0 * (c1 - c0) / (t1 - t0):.2f}% of one core over {t1 - t0:.0f} s")
    quit_engine(proc)


if __name__ == "__main__":
    main()
