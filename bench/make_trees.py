#!/usr/bin/env python3
"""Deterministic benchmark trees, generated once and reused.

  mixed/   20,000 random files of 1 B-64 KiB in 400 folders up to 6 deep, about
           10 % named like audio (*.mp3, *.wav, *.flac, ...) without being
           audio, long names and names outside the Basic Multilingual Plane,
           plus 6 files of 100-200 MiB (about 1.6 GB).
  plain/   the same files as hard links under names that do not look like
           audio (no extra space), for runs that must not meet any probing.
  tiny/    197,901 files of 1-900 bytes in 2,000 folders (the tree's own and
           1,999 below it): 199,901 entries, near the 200,000 one image holds.

The same seed gives the same names, sizes and bytes on every machine. A tree
is built under NAME.tmp and renamed when complete, so an interrupted run is
redone, never reused half-made.

Usage: bench/make_trees.py [--work DIR] [mixed|plain|tiny ...]
The work folder defaults to $QMK_BENCH_DIR or /var/tmp/qmk-bench: keep it on a
real disk, not on a tmpfs, or the figures measure memory instead of files.
"""
import argparse
import os
import random
import shutil
import sys

SEED = 21
MIXED_FILES = 20000
MIXED_FOLDERS = 400
MAX_DEPTH = 6
BIG_FILES = 6
# The image holds at most 200,000 entries, folders included: the tree's own
# folder, 1,999 below it and 99 files in each (197,901) stay just within.
TINY_FOLDERS = 1999
TINY_FILES = TINY_FOLDERS * 99

AUDIO_EXTENSIONS = [".mp3", ".wav", ".flac", ".ogg", ".wma", ".ape", ".mpc", ".aiff", ".mp2", ".wv"]
DATA_EXTENSIONS = [".txt", ".bin", ".dat", ".jpg", ".pdf", ".doc", ".c", ".html", ".xml", ""]
WORDS = ["report", "Photo", "daten", "back up", "notes", "Ünïcödé", "résumé", "файл", "資料", "archive",
         "draft-final", "IMG", "song", "track", "x", "a.b.c", "Mixed Case", "dup"]
NON_BMP = ["\U0001F3B5", "\U0001F600", "\U00020000", "\U0001D11E", "\U0001F4BF"]


def default_work():
    return os.environ.get("QMK_BENCH_DIR", "/var/tmp/qmk-bench")


def _name(rng, audio):
    """A file name: mostly short, some long (up to ~180 characters), some with
    characters outside the BMP; audio extensions only when `audio`."""
    kind = rng.random()
    parts = [rng.choice(WORDS) for _ in range(rng.randint(1, 3))]
    if kind < 0.08:
        parts.append(rng.choice(NON_BMP))
    if kind > 0.92:
        parts += [rng.choice(WORDS) for _ in range(rng.randint(12, 22))]
    stem = " ".join(parts)
    while len(stem.encode()) > 200:  # Linux names end at 255 bytes
        stem = stem[:-1]
    ext = rng.choice(AUDIO_EXTENSIONS if audio else DATA_EXTENSIONS)
    return stem, ext


def _folders(rng, count, root):
    """`count` folders below root, at most MAX_DEPTH deep."""
    folders = [root]
    depth = {root: 0}
    made = []
    while len(made) < count:
        parent = rng.choice(folders)
        if depth[parent] >= MAX_DEPTH:
            continue
        name = "%s %03d" % (rng.choice(WORDS), len(made))
        if rng.random() < 0.05:
            name += " " + rng.choice(NON_BMP)
        path = os.path.join(parent, name)
        folders.append(path)
        depth[path] = depth[parent] + 1
        made.append(path)
    return made


class _Bytes:
    """Random bytes from a seeded pool: reproducible and fast."""

    def __init__(self, rng, pool_mib=8):
        self.pool = rng.randbytes(pool_mib << 20)
        self.rng = rng

    def write(self, f, size):
        while size > 0:
            start = self.rng.randrange(0, len(self.pool) - (1 << 20))
            piece = min(size, 1 << 20)
            f.write(self.pool[start:start + piece])
            size -= piece


def mixed_layout(rng):
    """(relative path, size, is_audio_named) of every file of the mixed tree."""
    folders = _folders(rng, MIXED_FOLDERS, "")
    files = []
    used = set()
    for i in range(MIXED_FILES):
        audio = rng.random() < 0.10
        stem, ext = _name(rng, audio)
        folder = rng.choice(folders)
        rel = os.path.join(folder, "%s %05d%s" % (stem, i, ext))
        used.add(rel)
        files.append((rel, rng.randint(1, 64 << 10), audio))
    for i in range(BIG_FILES):
        folder = folders[rng.randrange(len(folders))]
        files.append((os.path.join(folder, "large %d.bin" % i), rng.randint(100 << 20, 200 << 20), False))
    return folders, files


def _build(path, fill):
    if os.path.isdir(path):
        return path
    tmp = path + ".tmp"
    shutil.rmtree(tmp, ignore_errors=True)
    os.makedirs(tmp)
    fill(tmp)
    os.rename(tmp, path)
    return path


def make_mixed(work):
    def fill(tmp):
        rng = random.Random(SEED)
        folders, files = mixed_layout(rng)
        for folder in folders:
            os.makedirs(os.path.join(tmp, folder), exist_ok=True)
        data = _Bytes(rng)
        for rel, size, _ in files:
            with open(os.path.join(tmp, rel), "wb") as f:
                data.write(f, size)
    return _build(os.path.join(work, "mixed"), fill)


def plain_name(rel):
    """The file's name in the plain tree: an audio extension becomes data."""
    stem, ext = os.path.splitext(rel)
    if ext.lower() in AUDIO_EXTENSIONS:
        return stem + ext.replace(".", "_") + ".dat"
    return rel


def make_plain(work):
    mixed = make_mixed(work)

    def fill(tmp):
        folders, files = mixed_layout(random.Random(SEED))
        for folder in folders:
            os.makedirs(os.path.join(tmp, folder), exist_ok=True)
        for rel, _, _ in files:
            os.link(os.path.join(mixed, rel), os.path.join(tmp, plain_name(rel)))
    return _build(os.path.join(work, "plain"), fill)


def make_tiny(work):
    def fill(tmp):
        rng = random.Random(SEED + 1)
        per = TINY_FILES // TINY_FOLDERS
        pool = rng.randbytes(1 << 16)
        for d in range(TINY_FOLDERS):
            folder = os.path.join(tmp, "folder %04d" % d)
            os.makedirs(folder)
            for i in range(per):
                size = rng.randint(1, 900)
                start = rng.randrange(0, len(pool) - size)
                fd = os.open(os.path.join(folder, "tiny file %03d.txt" % i), os.O_WRONLY | os.O_CREAT, 0o644)
                os.write(fd, pool[start:start + size])
                os.close(fd)
    return _build(os.path.join(work, "tiny"), fill)


MAKERS = {"mixed": make_mixed, "plain": make_plain, "tiny": make_tiny}


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--work", default=default_work())
    ap.add_argument("trees", nargs="*", default=list(MAKERS))
    args = ap.parse_args()
    os.makedirs(args.work, exist_ok=True)
    for name in args.trees:
        if name not in MAKERS:
            sys.exit("unknown tree " + name)
        print(MAKERS[name](args.work))


if __name__ == "__main__":
    main()
