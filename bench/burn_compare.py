#!/usr/bin/env python3
"""Burns the plain mixed tree to the virtual recorder against building the
same image with mkiso, and measures verify throughput against md5sum over the
same files, in interleaved rounds of one run; prints medians, ranges, ratios
and peak memory.

Usage: bench/burn_compare.py [--rounds N] [--work DIR] [--bin DIR]
The tree comes from bench/make_trees.py (made on first use, then reused).
Verify time is the time of a burn with --verify less the median plain burn.
"""
import argparse
import os
import statistics
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
sys.path.insert(0, HERE)
import make_trees  # noqa: E402
from bench_run import interleave, report, run_once  # noqa: E402


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--rounds", type=int, default=3)
    ap.add_argument("--work", default=make_trees.default_work())
    ap.add_argument("--bin", default=os.path.join(ROOT, "build-rel", "bin"))
    args = ap.parse_args()
    src = make_trees.make_plain(args.work)
    cli = os.path.join(args.bin, "quillmark-cli")
    vdrive = os.path.join(args.bin, "quillmark-vdrive")
    plugin = os.path.join(args.bin, "libquillmark-vrecorder.so")
    out = os.path.join(args.work, "out.iso")
    with tempfile.TemporaryDirectory(dir=args.work) as state:
        env = dict(os.environ, QMK_VRECORDER_DIR=state, QUILLMARK_HOME=state)
        burn = [cli, "--quiet", "--external-first", "--aspi", plugin, "burn", src]
        verify = burn[:5] + ["burn", "--verify", src]
        # A blank medium before every burn; the image goes after every build.
        insert = "QMK_VRECORDER_DIR='%s' '%s' insert --drive 0 --media dvd+r" % (state, vdrive)

        def before(name):
            if os.path.exists(out):
                os.unlink(out)
            if name and name.startswith("burn"):
                run_once(insert)

        env_burn = "env QMK_VRECORDER_DIR='%s' QUILLMARK_HOME='%s' " % (state, state)
        quote = lambda argv: " ".join("'%s'" % a for a in argv)  # noqa: E731
        tools = [("md5sum", "find '%s' -type f -print0 | xargs -0 md5sum >/dev/null" % src),
                 ("mkiso", [cli, "--quiet", "mkiso", "-o", out, src]),
                 ("burn", env_burn + quote(burn)),
                 ("burn+verify", env_burn + quote(verify))]
        results = interleave(tools, args.rounds, before)
        before(None)
    med = {k: statistics.median(m.wall for m in v) for k, v in results.items()}
    verify_time = max(med["burn+verify"] - med["burn"], 1e-6)
    report("burn the plain mixed tree to the virtual recorder", results, "mkiso", "burn", [
        "burn/mkiso %.2fx (goal <= 1.2x)" % (med["burn"] / med["mkiso"]),
        "verify %.2f s: throughput %.2fx of md5sum's over the same files (goal >= 0.95x)" % (
            verify_time, med["md5sum"] / verify_time)])


if __name__ == "__main__":
    main()
