#!/usr/bin/env python3
"""Checks that the code of the fuzz targets still compiles with clang.

`make fuzz` builds every library and fuzz/*_fuzz.cpp with clang-14, which
refuses some constructs g++ accepts; the ordinary build never runs clang, so
a break would go unseen until the next fuzz run. This script takes every
translation unit of a configured build (its compile_commands.json) outside
tests/ and bench/ and runs clang's front end on it with -fsyntax-only and the
same include paths, defines and language level. It prints each failing file
with clang's messages and exits 1 when any fails.

Usage: check-fuzz-build.py BUILD_DIR [--clang clang++-14] [--jobs N]
"""
import argparse
import concurrent.futures
import json
import os
import shlex
import shutil
import subprocess
import sys

# Arguments of the build's own compiler that clang's front end is given too.
KEEP_PREFIXES = ("-I", "-D", "-U", "-std=", "-isystem", "-include", "-f", "-W")
# Options the fuzz build does not use or clang does not know.
DROP = {"-Wno-restrict", "-fno-sanitize-recover=undefined"}


def front_end_args(entry):
    args = entry.get("arguments") or shlex.split(entry["command"])
    out = []
    skip_next = False
    for i, a in enumerate(args[1:], 1):
        if skip_next:
            skip_next = False
            continue
        if a in ("-o", "-MF", "-MT", "-MQ"):
            skip_next = True
            continue
        if a in ("-isystem", "-include"):
            out += [a, args[i + 1]]
            skip_next = True
            continue
        if a in DROP or a.startswith("-fsanitize") or a.startswith("-M"):
            continue
        if a.startswith(KEEP_PREFIXES):
            out.append(a)
    return out


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("build_dir")
    ap.add_argument("--clang", default="clang++-14")
    ap.add_argument("--jobs", type=int, default=4)
    opts = ap.parse_args()

    top = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    clang = shutil.which(opts.clang)
    if not clang:
        print(f"{opts.clang} not found: scripts/install-deps.sh installs it", file=sys.stderr)
        return 1
    with open(os.path.join(opts.build_dir, "compile_commands.json")) as f:
        entries = json.load(f)

    units = []
    for e in entries:
        path = os.path.normpath(os.path.join(e["directory"], e["file"]))
        rel = os.path.relpath(path, top)
        if rel.startswith(("..", "tests" + os.sep, "bench" + os.sep)) or not rel.endswith(".cpp"):
            continue
        units.append((rel, [clang, "-fsyntax-only", "-Wno-unknown-warning-option"] + front_end_args(e)
                      + [path]))
    units.sort()
    if not any(rel.startswith("fuzz" + os.sep) for rel, _ in units):
        print("no fuzz target in the build's compile commands", file=sys.stderr)
        return 1

    def run(unit):
        rel, cmd = unit
        r = subprocess.run(cmd, cwd=top, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        return rel, r.returncode, r.stdout

    failed = 0
    with concurrent.futures.ThreadPoolExecutor(max_workers=max(1, opts.jobs)) as pool:
        for rel, rc, text in pool.map(run, units):
            if rc != 0:
                failed += 1
                print(f"FAIL {rel}\n{text}")
    print(f"{len(units) - failed} passed, {failed} failed")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
