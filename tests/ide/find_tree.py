#!/usr/bin/env python3
"""The Find in Files tree of the IDE tests and benchmarks: 20 folders, each
with a subfolder, 400 sources of 3,000 CR LF lines (20 a folder pair) and 80
version files ("-1"), built from the lines of the project's examples. One
line in 997 ends in "  ! marker_" and a tag, the rare word (1,600 hits of
"marker_t" in the sources, whole word); three lines a file end in
"  ! rare_u" (1,200 hits), a second rare word; "print" is the common one.

usage: find_tree.py EXAMPLES_FOLDER OUT_FOLDER   (the tree is OUT_FOLDER/tree)"""
import os
import sys


def corpus_of(src):
    lines = []
    for f in sorted(os.listdir(src)):
        if f.endswith(".tvsrc"):
            with open(os.path.join(src, f), encoding="latin-1") as fh:
                lines += [l.rstrip("\n").replace("\t", "  ") for l in fh]
    return [l for l in lines if l.strip()]


def lines(corpus, n, tag):
    out = []
    for i in range(n):
        line = corpus[(i * 7919) % len(corpus)]
        if i % 997 == 0:
            line = line + "  ! marker_" + tag
        if i % 991 == 500:
            line = line + "  ! rare_u"
        out.append(line)
    return out


def write(path, corpus, n, tag):
    with open(path, "w", encoding="latin-1", newline="") as f:
        f.write("\r\n".join(lines(corpus, n, tag)) + "\r\n")


def main():
    src, out = sys.argv[1], sys.argv[2]
    corpus = corpus_of(src)
    for d in range(20):
        sub = os.path.join(out, "tree/dir%02d/sub" % d)
        os.makedirs(sub, exist_ok=True)
        for k in range(20):
            base = os.path.join(os.path.dirname(sub) if k % 2 else sub, "prog%02d.tvsrc" % k)
            write(base, corpus, 3000, "t")
            if k % 5 == 0:
                write(base + "-1", corpus, 3000, "v")


if __name__ == "__main__":
    main()
