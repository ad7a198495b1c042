#!/usr/bin/env python3
# SPDX-License-Identifier: Zlib
"""Soak run: the real program under Xvfb for a long while, sampling its
resident memory and open file descriptors every few seconds.

    bench/soak.py [--minutes 10] [--every 5] [--bin build/parade]

Prints one line a sample and a summary; the figures should be flat after
the first frames. A benchmark, not a test: it asserts nothing.
"""

import argparse
import os
import signal
import subprocess
import sys
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, ROOT)
sys.dont_write_bytecode = True  # nothing written into the source tree
from tests.e2e.displays import Display  # noqa: E402


def sample(pid):
    rss_kib = None
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmRSS:"):
                rss_kib = int(line.split()[1])
    fds = len(os.listdir(f"/proc/{pid}/fd"))
    return rss_kib, fds


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--minutes", type=float, default=10)
    ap.add_argument("--every", type=float, default=5)
    ap.add_argument("--bin", default=os.path.join(ROOT, "build", "parade"))
    args = ap.parse_args()

    session = Display()
    env = session.env()
    program = subprocess.Popen([os.path.abspath(args.bin)], cwd=os.path.join(ROOT, "assets"), env=env)
    start = time.monotonic()
    samples = []
    try:
        time.sleep(1)
        while time.monotonic() - start < args.minutes * 60:
            if program.poll() is not None:
                print(f"the program ended early with status {program.returncode}", file=sys.stderr)
                return 1
            rss, fds = sample(program.pid)
            t = time.monotonic() - start
            samples.append((t, rss, fds))
            print(f"{t:8.1f} s  rss {rss:7d} KiB  fds {fds:3d}", flush=True)
            time.sleep(args.every)
        program.send_signal(signal.SIGTERM)
        status = program.wait(timeout=10)
    finally:
        if program.poll() is None:
            program.kill()
        session.close()
    after_start = [s for s in samples if s[0] >= 10] or samples
    rss = [s[1] for s in after_start]
    fds = [s[2] for s in after_start]
    print(f"samples {len(samples)} over {samples[-1][0]:.0f} s; exit status {status}")
    print(f"rss first {samples[0][1]} KiB, at 10 s {rss[0]} KiB, last {rss[-1]} KiB, "
          f"min {min(rss)} max {max(rss)} KiB (from 10 s on)")
    print(f"fds first {samples[0][2]}, last {fds[-1]}, min {min(fds)} max {max(fds)} (from 10 s on)")
    return 0


if __name__ == "__main__":
    sys.exit(main())
