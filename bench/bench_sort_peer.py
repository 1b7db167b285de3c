#!/usr/bin/env python3
"""The peer of bench_sort: Python 3's sorted() over the same data.

Usage: bench_sort_peer.py int|real|str FILE -- prints the median of 5 runs in ms.
"""
import sys
import time


def main():
    kind, path = sys.argv[1], sys.argv[2]
    with open(path) as f:
        lines = f.read().split("\n")[:-1]
    if kind == "int":
        data = [int(x) for x in lines]
    elif kind == "real":
        data = [tuple(int(p) for p in x.split()) for x in lines]
    else:
        data = lines
    times = []
    for _ in range(5):
        t0 = time.perf_counter()
        sorted(data)
        times.append((time.perf_counter() - t0) * 1000)
    times.sort()
    print("%.1f" % times[len(times) // 2])


if __name__ == "__main__":
    main()
