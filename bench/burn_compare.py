#!/usr/bin/env python3
"""Burns the plain mixed tree and the tiny tree to the virtual recorder against building the
same image with mkiso, and measures verify throughput against md5sum over the
same files, in interleaved rounds of one run; prints medians, ranges, ratios
and peak memory.

Usage: bench/burn_compare.py [--rounds N] [--work DIR] [--bin DIR] [--base DIR] [--only plain,tiny]
The trees come from bench/make_trees.py (made on first use, then reused).
--base DIR measures the binaries of another build in the same rounds.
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
from bench_run import free_pages_held, interleave, report, run_once  # noqa: E402


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--rounds", type=int, default=3)
    ap.add_argument("--work", default=make_trees.default_work())
    ap.add_argument("--bin", default=os.path.join(ROOT, "build-rel", "bin"))
    ap.add_argument("--base", help="the binaries of another build (an older one) measured in the same rounds")
    ap.add_argument("--only", default="plain,tiny")
    ap.add_argument("--hold-free-pages", type=float, default=0, metavar="SECONDS",
                    help="on a guest that hands free memory back to its host, keep it this long first "
                         "(needs root; the old setting comes back at the end)")
    args = ap.parse_args()
    with free_pages_held(args.hold_free_pages):
        run(args)


def run(args):
    only = args.only.split(",")
    if "plain" in only:
        # Files renamed so that nothing looks like audio: the data path alone.
        measure(args, make_trees.make_plain(args.work), "the plain mixed tree (1.6 GB, 20,006 files)")
    if "tiny" in only:
        measure(args, make_trees.make_tiny(args.work), "the tiny tree (197,901 files of 1-900 bytes)")


def measure(args, src, title):
    src = os.path.realpath(src)  # the trees may be links to a shared copy
    out = os.path.join(args.work, "out.iso")
    builds = [("", args.bin)] + ([(" (base)", args.base)] if args.base else [])
    with tempfile.TemporaryDirectory(dir=args.work) as state:
        vdrive = os.path.join(args.bin, "quillmark-vdrive")
        # A blank medium before every burn; the previous image goes just before
        # the next build. Each writer so gets back the page-cache pages its own
        # previous run freed: on a virtual machine, pages freed a while ago may
        # have gone back to the host, and touching them again costs the
        # writer a fault per page (seconds of kernel time for 1.6 GB).
        insert = "QMK_VRECORDER_DIR='%s' '%s' insert --drive 0 --media dvd+r" % (state, vdrive)

        def before(name):
            if (name is None or name == "mkiso") and os.path.exists(out):
                os.unlink(out)
            if name and name.startswith("burn"):
                run_once(insert)

        env_burn = "env QMK_VRECORDER_DIR='%s' QUILLMARK_HOME='%s' " % (state, state)
        quote = lambda argv: " ".join("'%s'" % a for a in argv)  # noqa: E731
        tools = [("md5sum", "find '%s' -type f -print0 | xargs -0 md5sum >/dev/null" % src),
                 ("mkiso", [os.path.join(args.bin, "quillmark-cli"), "--quiet", "mkiso", "-o", out, src])]
        for suffix, folder in builds:
            cli = os.path.join(folder, "quillmark-cli")
            plugin = os.path.join(folder, "libquillmark-vrecorder.so")
            burn = [cli, "--quiet", "--external-first", "--aspi", plugin, "burn", src]
            verify = burn[:5] + ["burn", "--verify", src]
            tools += [("burn" + suffix, env_burn + quote(burn)), ("burn+verify" + suffix, env_burn + quote(verify))]
        results = interleave(tools, args.rounds, before)
        before(None)
    med = {k: statistics.median(m.wall for m in v) for k, v in results.items()}
    lines = []
    for suffix, _ in builds:
        verify_time = max(med["burn+verify" + suffix] - med["burn" + suffix], 1e-6)
        # Each round's own difference shows how far the figure moves between rounds.
        rounds = [v.wall - b.wall for v, b in zip(results["burn+verify" + suffix], results["burn" + suffix])]
        spread = [med["md5sum"] / max(t, 1e-6) for t in rounds]
        lines += ["burn%s/mkiso %.2fx (goal <= 1.2x)" % (suffix, med["burn" + suffix] / med["mkiso"]),
                  "verify%s %.2f s: throughput %.2fx of md5sum's over the same files (goal >= 1.2x), "
                  "rounds %.2fx-%.2fx" % (suffix, verify_time, med["md5sum"] / verify_time, min(spread), max(spread))]
    report("burn " + title + " to the virtual recorder", results, "mkiso", "burn", lines)


if __name__ == "__main__":
    main()
