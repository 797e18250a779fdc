#!/usr/bin/env python3
"""Decodes twelve one-minute MP3 tracks into CD-quality WAV files with
`quillmark-cli decode` (the audio job's decoder) and with two ffmpeg
processes side by side (`xargs -P 2`), in interleaved rounds of one run;
prints each figure as a ratio to the two ffmpeg processes. A run counts only
when it exited with 0 and left twelve complete WAV files.

Usage: bench/decode_compare.py [--rounds N] [--work DIR] [--cli PATH] [--base PATH] [--tracks N]
                               [--hold-free-pages SECONDS]
Each tool writes about 127 MB of WAV files through the page cache: on a guest that hands free
memory back to its host, measure with --hold-free-pages (see README).
"""
import argparse
import hashlib
import os
import shutil
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
sys.path.insert(0, HERE)
import make_trees  # noqa: E402
from bench_run import free_pages_held, interleave, report  # noqa: E402

SECONDS = 60
CD_BYTES_PER_SECOND = 176400
WAV_HEADER = 44


def make_tracks(folder, count):
    os.makedirs(folder, exist_ok=True)
    tracks = []
    for i in range(count):
        path = os.path.join(folder, "track%02d.mp3" % (i + 1))
        tracks.append(path)
        if os.path.exists(path):
            continue
        # Two tones and some noise per channel: the encoder has real work, the
        # decoder a full 192 kbit/s stream.
        graph = ("sine=frequency=%d:sample_rate=44100:duration=%d[a];"
                 "sine=frequency=%d:sample_rate=44100:duration=%d[b];"
                 "anoisesrc=color=pink:amplitude=0.1:sample_rate=44100:duration=%d:seed=%d[c];"
                 "[a][b][c]amix=inputs=3,aformat=channel_layouts=stereo" %
                 (220 + 37 * i, SECONDS, 660 + 53 * i, SECONDS, SECONDS, i + 1))
        subprocess.run(["ffmpeg", "-nostdin", "-v", "error", "-y", "-filter_complex", graph,
                        "-c:a", "libmp3lame", "-b:a", "192k", "-f", "mp3", path + ".part"], check=True)
        os.replace(path + ".part", path)
    return tracks


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--rounds", type=int, default=3)
    ap.add_argument("--work", default=make_trees.default_work())
    ap.add_argument("--tracks", type=int, default=12)
    ap.add_argument("--cli", default=os.path.join(ROOT, "build-rel", "bin", "quillmark-cli"))
    ap.add_argument("--base", help="another quillmark-cli (an older build) measured in the same rounds")
    ap.add_argument("--hold-free-pages", type=float, default=0, metavar="SECONDS",
                    help="on a guest that hands free memory back to its host, keep it this long first "
                         "(needs root; the old setting comes back at the end)")
    args = ap.parse_args()
    with free_pages_held(args.hold_free_pages):
        run(args)


def run(args):

    work = os.path.join(args.work, "decode")
    tracks = make_tracks(os.path.join(work, "mp3"), args.tracks)
    outs = {}

    def out(name):
        outs[name] = os.path.join(work, "out-" + name.replace("|", "").replace(" ", ""))
        return outs[name]

    def ours(name, cli):
        return (name, [cli, "--quiet", "decode", "--out", out(name)] + tracks)

    tools = [("ffmpeg -P2", "cd '%s' && ls *.mp3 | xargs -P 2 -I{} ffmpeg -nostdin -v error -y -i {} "
                            "-ar 44100 -ac 2 -c:a pcm_s16le '%s'/{}.wav" % (os.path.dirname(tracks[0]),
                                                                           out("ffmpeg -P2"))),
             ours("quillmark", args.cli)]
    if args.base:
        tools.append(ours("qmk-base", args.base))

    def before(name):
        # Each tool writes into an empty folder of its own.
        shutil.rmtree(outs[name], ignore_errors=True)
        os.makedirs(outs[name])

    expected = SECONDS * CD_BYTES_PER_SECOND
    digests = {}

    def check(name):
        files = sorted(os.listdir(outs[name]))
        if len(files) != len(tracks):
            raise RuntimeError("%s left %d WAV files of %d" % (name, len(files), len(tracks)))
        for f in files:
            data = os.path.getsize(os.path.join(outs[name], f)) - WAV_HEADER
            # Within one MP3 frame of a minute: a complete decode.
            if abs(data - expected) > 1152 * 4:
                raise RuntimeError("%s: %s holds %d bytes of samples, not %d" % (name, f, data, expected))
        if name != "ffmpeg -P2":
            digest = hashlib.md5()
            for f in files:
                with open(os.path.join(outs[name], f), "rb") as h:
                    digest.update(h.read())
            digests.setdefault(name, set()).add(digest.hexdigest())

    results = interleave(tools, args.rounds, before, after_each=check)
    extra = ["every run exited with 0 and left %d complete WAV files" % len(tracks)]
    if len({d for ds in digests.values() for d in ds}) == 1:
        extra.append("quillmark's WAV files were the same bytes in every run%s" %
                     (" and the same as qmk-base's" if args.base else ""))
    else:
        extra.append("WAV files DIFFER between runs or builds: %s" % digests)
    report("%d one-minute MP3 tracks to CD-quality WAV files (%d cores)" % (len(tracks), os.cpu_count()),
           results, "ffmpeg -P2", "quillmark", extra)
    for name in outs:
        shutil.rmtree(outs[name], ignore_errors=True)


if __name__ == "__main__":
    main()
