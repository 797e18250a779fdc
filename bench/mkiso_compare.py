#!/usr/bin/env python3
"""Builds the same image with quillmark-cli, xorriso and genisoimage, and
copies the tree with tar, in one run; prints medians, ratios and peak memory.

Usage: bench/mkiso_compare.py [--runs N] [--work DIR] [--only mixed|tiny] [--mixed-mb MB]
The data sets are generated once under the work folder and kept.
"""
import argparse
import os
import random
import resource
import shutil
import statistics
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)


def make_mixed(path, total_mb):
    """About total_mb of files from 1 byte to 200 MB in a few folders."""
    if os.path.isdir(path):
        return
    tmp = path + ".tmp"
    shutil.rmtree(tmp, ignore_errors=True)
    rng = random.Random(1)
    total = total_mb * 1024 * 1024
    sizes = [200 << 20, 120 << 20, 64 << 20, 20 << 20] + [rng.randint(1, 4 << 20) for _ in range(400)]
    sizes += [rng.randint(1, 40000) for _ in range(2000)]
    written = 0
    block = os.urandom(1 << 20)
    n = 0
    while written < total:
        size = sizes[n % len(sizes)]
        size = min(size, total - written)
        folder = os.path.join(tmp, "set%02d" % (n % 12), "sub%d" % (n % 5))
        os.makedirs(folder, exist_ok=True)
        with open(os.path.join(folder, "file%05d.bin" % n), "wb") as f:
            left = size
            while left > 0:
                chunk = block[: min(left, len(block))]
                f.write(chunk)
                left -= len(chunk)
        written += size
        n += 1
    os.rename(tmp, path)


def make_tiny(path, files=200000, folders=2000):
    if os.path.isdir(path):
        return
    tmp = path + ".tmp"
    shutil.rmtree(tmp, ignore_errors=True)
    per = files // folders
    for d in range(folders):
        folder = os.path.join(tmp, "d%02d" % (d % 40), "folder%04d" % d)
        os.makedirs(folder, exist_ok=True)
        for i in range(per):
            with open(os.path.join(folder, "tiny_file_%03d.txt" % i), "wb") as f:
                f.write(b"x" * (1 + (i * 37) % 900))
    os.rename(tmp, path)


def run(cmd, shell=False):
    """Wall time and the peak resident memory of the command's processes."""
    before = resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss
    start = time.perf_counter()
    subprocess.run(cmd, shell=shell, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    elapsed = time.perf_counter() - start
    after = resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss
    return elapsed, max(before, after)


def peak_rss_kb(cmd):
    """Peak memory of one process, measured in a fresh child so earlier runs do not mask it."""
    code = ("import resource,subprocess,sys;"
            "subprocess.run(sys.argv[1:],stdout=subprocess.DEVNULL,stderr=subprocess.DEVNULL,check=True);"
            "print(resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss)")
    out = subprocess.run([sys.executable, "-c", code] + cmd, check=True, capture_output=True, text=True)
    return int(out.stdout.strip())


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--runs", type=int, default=3)
    ap.add_argument("--work", default=os.environ.get("QMK_BENCH_DIR", "/tmp/qmk-bench"))
    ap.add_argument("--only", choices=["mixed", "tiny"])
    ap.add_argument("--mixed-mb", type=int, default=1536)
    ap.add_argument("--cli", default=os.path.join(ROOT, "build-release", "bin", "quillmark-cli"))
    args = ap.parse_args()

    os.makedirs(args.work, exist_ok=True)
    out = os.path.join(args.work, "out.iso")
    sets = []
    if args.only in (None, "mixed"):
        make_mixed(os.path.join(args.work, "mixed"), args.mixed_mb)
        sets.append(("mixed (%d MB)" % args.mixed_mb, os.path.join(args.work, "mixed")))
    if args.only in (None, "tiny"):
        make_tiny(os.path.join(args.work, "tiny"))
        sets.append(("200,000 tiny files", os.path.join(args.work, "tiny")))

    for label, src in sets:
        tools = {
            "quillmark": [args.cli, "--quiet", "mkiso", "-o", out, src],
            "xorriso": ["xorriso", "-as", "mkisofs", "-quiet", "-J", "-joliet-long", "-o", out, src],
            "genisoimage": ["genisoimage", "-quiet", "-J", "-joliet-long", "-o", out, src],
            "tar|cat": "tar -cf - -C %s . | cat >/dev/null" % src,
        }
        times = {name: [] for name in tools}
        for name, cmd in tools.items():  # warm the page cache once
            run(cmd, shell=isinstance(cmd, str))
        for _ in range(args.runs):
            for name, cmd in tools.items():
                t, _ = run(cmd, shell=isinstance(cmd, str))
                times[name].append(t)
                if os.path.exists(out):
                    os.unlink(out)
        mem = peak_rss_kb(tools["quillmark"])
        os.unlink(out)
        xmem = peak_rss_kb(tools["xorriso"])
        os.unlink(out)
        med = {n: statistics.median(v) for n, v in times.items()}
        print("== %s (median of %d)" % (label, args.runs))
        for name in tools:
            print("  %-12s %7.2f s   ratio to quillmark %.2f" % (name, med[name], med[name] / med["quillmark"]))
        print("  quillmark/xorriso %.2f   quillmark/tar %.2f" % (med["quillmark"] / med["xorriso"],
                                                                med["quillmark"] / med["tar|cat"]))
        print("  peak memory: quillmark %.1f MB, xorriso %.1f MB" % (mem / 1024, xmem / 1024))


if __name__ == "__main__":
    main()
