#!/usr/bin/env python3
"""`vestra pack` against `tar cf - | zstd -3 -T<cores>`, both run as whole processes, side by side.

    bench/tools/packer/pack_vs_tar.py build-release/tools/vestra [--files 2000] [--size 65536]
        [--cores 4] [--rounds 5] [--content random|text|mixed] [--limit 1.2] [--version-limit 1.5]

Makes a resource folder of FILES files of SIZE bytes (100 files a directory, so one bundle per 100
files), warms the page cache, then runs the three commands in turn ROUNDS times, so a change of
the machine's load falls on all of them alike:

    tar cf - -C SRC . | zstd -3 -T<cores> -q -f -o OUT.tar.zst
    vestra pack SRC OUT -j <cores>
    vestra pack SRC OUT -j <cores> --version 1

and compares the medians of the wall times. Content: "random" (does not compress: the textures,
audio and archives of a game), "text" (words, compresses about 3:1) or "mixed" (every fourth file
text). Prints one line per figure and TARGET lines as the C++ benches do:

    REPORT pack tar|zstd 2000x64KiB 0.081 s
    TARGET pack 2000x64KiB vs tar|zstd -3 -T4 ratio 1.103 target <= 1.20 ok

Exits 1 when a target is missed, 2 when a command fails. Another bench may run it and collect
its TARGET lines.
"""
import argparse
import os
import random
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

WORDS = [b"gold", b"card", b"deck", b"hero", b"rune", b"mana", b"fire", b"moon", b"quest", b"shield"]


def content(kind, index, size, rng):
    if kind == "text" or (kind == "mixed" and index % 4 == 0):
        out = bytearray()
        while len(out) < size:
            out += rng.choice(WORDS) + b" "
        return bytes(out[:size])
    return rng.randbytes(size)


def make_fixture(src, files, size, kind):
    rng = random.Random(42)
    for i in range(files):
        directory = os.path.join(src, "Assets", "D%02d" % (i // 100))
        os.makedirs(directory, exist_ok=True)
        with open(os.path.join(directory, "f%04d.bin" % i), "wb") as f:
            f.write(content(kind, i, size, rng))


def timed(command, shell=False):
    start = time.perf_counter()
    done = subprocess.run(command, shell=shell, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    seconds = time.perf_counter() - start
    if done.returncode != 0:
        sys.stderr.write("failed (exit %d): %s\n%s" % (done.returncode, command, done.stderr.decode(errors="replace")))
        sys.exit(2)
    return seconds


def target(name, ratio, limit):
    ok = ratio <= limit
    print("TARGET %s ratio %.3f target <= %.2f %s" % (name, ratio, limit, "ok" if ok else "MISSED"))
    return ok


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("vestra")
    parser.add_argument("--files", type=int, default=2000)
    parser.add_argument("--size", type=int, default=64 * 1024)
    parser.add_argument("--cores", type=int, default=4)
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--content", choices=["random", "text", "mixed"], default="random")
    parser.add_argument("--limit", type=float, default=1.2)
    parser.add_argument("--version-limit", type=float, default=1.5)
    args = parser.parse_args()
    vestra = os.path.abspath(args.vestra)

    root = tempfile.mkdtemp(prefix="vestra-bench-pack-")
    try:
        src = os.path.join(root, "src")
        make_fixture(src, args.files, args.size, args.content)
        tar = "tar cf - -C %s . | zstd -3 -T%d -q -f -o %s" % (src, args.cores, os.path.join(root, "out.tar.zst"))
        pack = [vestra, "pack", src, os.path.join(root, "out"), "-j", str(args.cores)]
        version = pack[:2] + [src, os.path.join(root, "out-version")] + pack[4:] + ["--version", "1"]
        runs = {"tar": [], "pack": [], "version": []}
        for _ in range(args.rounds + 1):  # the first round warms the page cache and is not counted
            times = {"tar": timed(tar, shell=True), "pack": timed(pack), "version": timed(version)}
            for key, seconds in times.items():
                runs[key].append(seconds)
        median = {key: statistics.median(values[1:]) for key, values in runs.items()}
        label = "%dx%dKiB" % (args.files, args.size // 1024) + ("" if args.content == "random" else " " + args.content)
        reference = "tar|zstd -3 -T%d" % args.cores
        print("REPORT pack %s %s %.3f s" % (reference, label, median["tar"]))
        print("REPORT pack vestra -j %d %s %.3f s" % (args.cores, label, median["pack"]))
        print("REPORT pack vestra -j %d --version %s %.3f s" % (args.cores, label, median["version"]))
        ok = target("pack %s vs %s" % (label, reference), median["pack"] / median["tar"], args.limit)
        ok = target("pack --version %s vs %s" % (label, reference), median["version"] / median["tar"],
                    args.version_limit) and ok
        return 0 if ok else 1
    finally:
        shutil.rmtree(root, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
