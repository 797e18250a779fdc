#!/usr/bin/env python3
"""Builds the same image with quillmark-cli, xorriso and genisoimage, and reads
the same tree with cat, tar and md5sum, in interleaved rounds of one run;
prints every figure as a ratio to the plain read of the same run, with its
range and peak memory, and the bytes the image tree costs per entry.

Usage: bench/mkiso_compare.py [--rounds N] [--work DIR] [--only plain,mixed,tiny] [--cli PATH]
The trees come from bench/make_trees.py (made on first use, then reused).
"""
import argparse
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
sys.path.insert(0, HERE)
import make_trees  # noqa: E402
from bench_run import free_pages_held, interleave, report, run_once  # noqa: E402


def count_entries(path):
    n = 0
    for _, dirs, files in os.walk(path):
        n += len(dirs) + len(files)
    return n


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--rounds", type=int, default=3)
    ap.add_argument("--work", default=make_trees.default_work())
    ap.add_argument("--only", default="plain,mixed,tiny")
    ap.add_argument("--cli", default=os.path.join(ROOT, "build-rel", "bin", "quillmark-cli"))
    ap.add_argument("--base", help="another quillmark-cli (an older build) measured in the same rounds")
    ap.add_argument("--hold-free-pages", type=float, default=0, metavar="SECONDS",
                    help="on a guest that hands free memory back to its host, keep it this long first "
                         "(needs root; the old setting comes back at the end)")
    args = ap.parse_args()
    with free_pages_held(args.hold_free_pages):
        run(args)


def run(args):
    os.makedirs(args.work, exist_ok=True)
    out = os.path.join(args.work, "out.iso")

    def qmk(src, cli=None):
        return [cli or args.cli, "--quiet", "mkiso", "-o", out, src]

    def ours(src):
        tools = [("quillmark", qmk(src))]
        if args.base:
            tools.append(("qmk-base", qmk(src, args.base)))
        return tools

    # The previous image goes just before the next tool that writes one, not
    # before the readers: pages freed while a reader runs may go back to the
    # host of a virtual machine, and the next writer then pays a fault for
    # each one it touches (see README). Interleaving keeps the tools' order,
    # so without this the writer after the readers would pay it every round.
    readers = ("cat", "md5sum", "tar|cat")

    def unlink_out(name):
        if name in readers:
            return
        if os.path.exists(out):
            os.unlink(out)

    def read_all(tool, src):
        return "find '%s' -type f -print0 | xargs -0 %s >/dev/null" % (src, tool)

    def peers(src):
        return [("xorriso", ["xorriso", "-as", "mkisofs", "-quiet", "-J", "-joliet-long", "-o", out, src]),
                # Names outside the BMP stop genisoimage's UTF-8 Joliet; read as
                # 8-bit text every name passes.
                ("genisoimage", ["genisoimage", "-quiet", "-input-charset", "iso8859-1", "-J", "-joliet-long", "-o", out, src])]

    only = args.only.split(",")
    if "plain" in only:
        # Files renamed so that nothing looks like audio: the image pipeline alone.
        src = make_trees.make_plain(args.work)
        tools = [("cat", read_all("cat", src)), ("md5sum", read_all("md5sum", src)),
                 ("tar|cat", "tar -cf - -C '%s' . | cat >/dev/null" % src)] + ours(src) + peers(src)
        report("mixed tree, nothing named like audio (1.6 GB, 20,006 files)",
               interleave(tools, args.rounds, unlink_out), "cat", "quillmark")
    if "mixed" in only:
        # The same files with about 10 % named like audio: a data job must not
        # open them as audio.
        src = make_trees.make_mixed(args.work)
        tools = [("cat", read_all("cat", src))] + ours(src) + peers(src)
        report("mixed tree as is (about 10 % named like audio)",
               interleave(tools, args.rounds, unlink_out), "cat", "quillmark")
    if "tiny" in only:
        src = make_trees.make_tiny(args.work)
        entries = count_entries(src)
        # tar into a file pays the page-cache writes an image build pays too.
        tools = [("tar|cat", "tar -cf - -C '%s' . | cat >/dev/null" % src),
                 ("tar>file", "tar -cf '%s' -C '%s' ." % (out, src))] + ours(src) + peers(src)
        results = interleave(tools, args.rounds, unlink_out)
        # The process's own floor (libraries, cache, one file) apart from the tree.
        one = os.path.join(args.work, "one")
        os.makedirs(one, exist_ok=True)
        with open(os.path.join(one, "f.txt"), "w") as f:
            f.write("x")
        floor = run_once(qmk(one)).peak_kib
        unlink_out(None)
        peak = max(m.peak_kib for m in results["quillmark"])
        report("197,901 tiny files in 2,000 folders (199,901 entries)", results, "tar|cat", "quillmark", [
            "quillmark peak %.1f MiB, floor with one file %.1f MiB: %.0f bytes per entry (%d entries)" % (
                peak / 1024, floor / 1024, (peak - floor) * 1024 / entries, entries)])


if __name__ == "__main__":
    main()
