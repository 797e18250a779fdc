#!/usr/bin/env python3
"""Burns the mixed tree to the virtual recorder at maximum speed against
building the same image with mkiso, and measures verify throughput against
md5sum over the same data, in one run; prints medians and ratios.

Usage: bench/burn_compare.py [--runs N] [--work DIR]   (after bench/mkiso_compare.py made the data)
"""
import argparse
import os
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
sys.path.insert(0, HERE)
from mkiso_compare import make_mixed, peak_rss_kb  # noqa: E402


def timed(cmd, env=None, shell=False):
    start = time.perf_counter()
    subprocess.run(cmd, env=env, shell=shell, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return time.perf_counter() - start


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--runs", type=int, default=3)
    ap.add_argument("--work", default=os.environ.get("QMK_BENCH_DIR", "/tmp/qmk-bench"))
    ap.add_argument("--mixed-mb", type=int, default=1536)
    ap.add_argument("--bin", default=os.path.join(ROOT, "build-release", "bin"))
    args = ap.parse_args()
    src = os.path.join(args.work, "mixed")
    make_mixed(src, args.mixed_mb)
    cli = os.path.join(args.bin, "quillmark-cli")
    vdrive = os.path.join(args.bin, "quillmark-vdrive")
    plugin = os.path.join(args.bin, "libquillmark-vrecorder.so")
    out = os.path.join(args.work, "out.iso")
    with tempfile.TemporaryDirectory(dir=args.work) as state:
        env = dict(os.environ, QMK_VRECORDER_DIR=state, QUILLMARK_HOME=state)
        burn = [cli, "--quiet", "--external-first", "--aspi", plugin, "burn", src]
        verify = burn[:5] + ["burn", "--verify", src]
        insert = [vdrive, "insert", "--drive", "0", "--media", "dvd+r"]
        times = {"mkiso": [], "burn": [], "burn+verify": [], "md5sum": []}
        for _ in range(args.runs):
            times["mkiso"].append(timed([cli, "--quiet", "mkiso", "-o", out, src]))
            os.unlink(out)
            subprocess.run(insert, env=env, check=True, stdout=subprocess.DEVNULL)
            times["burn"].append(timed(burn, env))
            subprocess.run(insert, env=env, check=True, stdout=subprocess.DEVNULL)
            times["burn+verify"].append(timed(verify, env))
            times["md5sum"].append(timed("find %s -type f -print0 | xargs -0 md5sum >/dev/null" % src, shell=True))
        subprocess.run(insert, env=env, check=True, stdout=subprocess.DEVNULL)
        code = ("import os,resource,subprocess,sys;"
                "subprocess.run(sys.argv[1:],stdout=subprocess.DEVNULL,stderr=subprocess.DEVNULL,check=True,env=dict(os.environ));"
                "print(resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss)")
        mem = int(subprocess.run([sys.executable, "-c", code] + burn, env=env, check=True, capture_output=True,
                                 text=True).stdout.strip())
    med = {k: statistics.median(v) for k, v in times.items()}
    verify_time = max(med["burn+verify"] - med["burn"], 1e-6)
    print("== burn %d MB to the virtual recorder (median of %d)" % (args.mixed_mb, args.runs))
    for k in times:
        print("  %-12s %7.2f s" % (k, med[k]))
    print("  burn/mkiso %.2f   verify throughput / md5sum throughput %.2f" %
          (med["burn"] / med["mkiso"], med["md5sum"] / verify_time))
    print("  peak memory of burn: %.1f MB" % (mem / 1024))


if __name__ == "__main__":
    main()
