#!/usr/bin/env python3
# SPDX-License-Identifier: Zlib
"""Side-by-side benchmark of build/parade and the bare C reference
(bench/reference.c), under one Xvfb, in alternation, from the same pictures.

    bench/run.py [--rounds 5] [--seconds 10] [--bin build/parade]

Per run: time from exec to the first present, CPU time (user + system)
over a run of --seconds ended by SIGTERM, peak resident memory, and the
median work of one frame (first poll to the return of present), measured
inside the process by a preloaded probe (bench/frame_probe.c). Prints the
medians of each and parade's ratio to the reference; asserts nothing.
"""

import argparse
import os
import signal
import statistics
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, ROOT)
sys.dont_write_bytecode = True  # nothing written into the source tree
from tests.e2e.displays import Display  # noqa: E402


def build(out):
    flags = subprocess.run(["pkg-config", "--cflags", "--libs", "sdl2", "SDL2_image"], check=True,
                           capture_output=True, text=True).stdout.split()
    reference = os.path.join(out, "reference")
    probe = os.path.join(out, "frame_probe.so")
    subprocess.run(["cc", "-O2", "-o", reference, os.path.join(ROOT, "bench", "reference.c"), *flags], check=True)
    subprocess.run(["cc", "-O2", "-shared", "-fPIC", "-o", probe, os.path.join(ROOT, "bench", "frame_probe.c"),
                    *[f for f in flags if f.startswith("-I") or f.startswith("-D")], "-ldl"], check=True)
    return reference, probe


def read_probe(out_file):
    first, frames = None, []
    with open(out_file) as f:
        for line in f:
            key, *values = line.split()
            if key == "first_present_ns":
                first = int(values[0])
            else:
                frames.append((int(values[0]), int(values[1])))
    return first, frames


def one_run(program, probe, display, seconds, out_file):
    env = display.env(LD_PRELOAD=probe, PARADE_PROBE_OUT=out_file)
    start = time.time_ns()
    proc = subprocess.Popen([program], cwd=os.path.join(ROOT, "assets"), env=env)
    time.sleep(seconds)
    proc.send_signal(signal.SIGTERM)
    _, status, usage = os.wait4(proc.pid, 0)
    proc.returncode = os.waitstatus_to_exitcode(status)
    if proc.returncode != 0:
        raise RuntimeError(f"{program} ended with {proc.returncode}")
    first, frames = read_probe(out_file)
    frames = [duration for duration, _ in frames]
    return {
        "first present (ms)": (first - start) / 1e6,
        "CPU time (ms)": (usage.ru_utime + usage.ru_stime) * 1e3,
        "peak RSS (KiB)": float(usage.ru_maxrss),
        "frame work (us)": statistics.median(frames[3:] or frames) / 1e3,
    }


def frame_instructions(program, toggle, probe, display, work, frames):
    """Instructions per frame, counted by callgrind inside the frame loop
    function: a dump is taken as each frame's pause begins, so each dump
    holds exactly one frame's work. A frame's cost depends on where the
    figures stand, so the probe's fixed clock makes both programs show the
    same scene in their n-th frame; the total over frames 4 to `frames`
    (the first three compile shaders and upload) is compared."""
    out = os.path.join(work, os.path.basename(program) + ".callgrind")
    env = display.env(LD_PRELOAD=probe, PARADE_PROBE_FIXED_TICKS="1")
    proc = subprocess.Popen(["valgrind", "--tool=callgrind", "--collect-atstart=no", f"--toggle-collect={toggle}",
                             "--dump-before=nanosleep", f"--callgrind-out-file={out}", program],
                            cwd=os.path.join(ROOT, "assets"), env=env, stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL)
    prefix = os.path.basename(out) + "."
    while not os.path.exists(f"{out}.{frames + 1}"):
        time.sleep(0.5)
    proc.send_signal(signal.SIGTERM)
    proc.wait(timeout=120)
    parts = sorted((f for f in os.listdir(work) if f.startswith(prefix) and f[len(prefix):].isdigit()),
                   key=lambda f: int(f[len(prefix):]))
    per_frame = []
    for name in parts:
        with open(os.path.join(work, name)) as f:
            per_frame += [int(line.split()[1]) for line in f if line.startswith(("totals:", "summary:"))][:1]
        os.remove(os.path.join(work, name))
    steady = per_frame[3:frames]
    return sum(steady) / len(steady), per_frame


def start_up_instructions(program, display, work):
    """Instructions from exec to the first pause (loader, start-up, first
    frame), counted by callgrind: the first dump, taken as the first pause
    begins."""
    out = os.path.join(work, os.path.basename(program) + ".start.callgrind")
    env = display.env()
    proc = subprocess.Popen(["valgrind", "--tool=callgrind", "--dump-before=nanosleep",
                             f"--callgrind-out-file={out}", program], cwd=os.path.join(ROOT, "assets"), env=env,
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    first = out + ".1"
    while not os.path.exists(first):
        time.sleep(0.5)
    time.sleep(1)
    proc.send_signal(signal.SIGTERM)
    proc.wait(timeout=120)
    with open(first) as f:
        count = [int(line.split()[1]) for line in f if line.startswith(("totals:", "summary:"))][0]
    for name in os.listdir(work):
        if name.startswith(os.path.basename(out)):
            os.remove(os.path.join(work, name))
    return count


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--rounds", type=int, default=5)
    ap.add_argument("--seconds", type=float, default=10)
    ap.add_argument("--bin", default=os.path.join(ROOT, "build", "parade"))
    ap.add_argument("--callgrind", type=int, default=0,
                    help="also count instructions with callgrind, per frame over this many frames")
    args = ap.parse_args()
    with tempfile.TemporaryDirectory() as work:
        reference, probe = build(work)
        display = Display()
        results = {"parade": [], "reference": []}
        try:
            for r in range(args.rounds):
                for name, program in (("parade", os.path.abspath(args.bin)), ("reference", reference)):
                    results[name].append(one_run(program, probe, display, args.seconds,
                                                 os.path.join(work, f"{name}-{r}.txt")))
                    print(f"round {r + 1} {name}: " + ", ".join(f"{k} {v:.1f}" for k, v in results[name][-1].items()),
                          file=sys.stderr, flush=True)
            counted = {}
            if args.callgrind > 0:
                counted["parade"] = frame_instructions(os.path.abspath(args.bin), "parade::run_frame_loop*",
                                                       probe, display, work, args.callgrind)
                counted["reference"] = frame_instructions(reference, "frame_loop", probe, display, work,
                                                          args.callgrind)
                started = {name: start_up_instructions(program, display, work)
                           for name, program in (("parade", os.path.abspath(args.bin)), ("reference", reference))}
        finally:
            display.close()
    print(f"| measure (median of {args.rounds} runs of {args.seconds:g} s) | parade | reference | ratio |")
    print("|---|---|---|---|")
    for key in results["parade"][0]:
        p = statistics.median(run[key] for run in results["parade"])
        c = statistics.median(run[key] for run in results["reference"])
        print(f"| {key} | {p:.1f} | {c:.1f} | {p / c:.3f} |")
    if counted:
        (p, pf), (c, cf) = counted["parade"], counted["reference"]
        print("per-frame instructions, parade:    " + " ".join(map(str, pf)), file=sys.stderr)
        print("per-frame instructions, reference: " + " ".join(map(str, cf)), file=sys.stderr)
        p0, c0 = started["parade"], started["reference"]
        print(f"| instructions from exec to the first pause (callgrind) | {p0} | {c0} | {p0 / c0:.3f} |")
        print(f"| frame instructions (callgrind, mean of frames 4 to {args.callgrind}, same scenes) "
              f"| {p:.0f} | {c:.0f} | {p / c:.3f} |")
    return 0


if __name__ == "__main__":
    sys.exit(main())
