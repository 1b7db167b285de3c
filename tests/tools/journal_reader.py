#!/usr/bin/env python3
"""An independent reader of record-journal records.

Input: a dump of the journal's records in the order written, each as a 4-byte
little-endian byte count followed by the record. Every record is checked
against the layout of its type (header, lengths, fixed fields, names,
contexts opened before use and closed once); the counts of each type per
process are printed as "pid TYPE count" lines, then "ok".

usage: journal_reader.py DUMP [EXPECTED_FILE_PATH]
"""
import struct
import sys

TYPES = {1: "FILE_OPEN", 2: "RECORD_ADD", 3: "RECORD_READ_RECPTR", 4: "EXTRACT_INIT",
         5: "EXTRACT_READ", 6: "RECORD_UPDATE", 7: "FLUSH_DATA_FULL", 8: "FILE_UNLOCK",
         9: "REC_UNLOCK", 10: "REC_UNLOCKALL", 11: "FILE_CLOSE", 12: "RECORD_DELETE"}
FIXED = {3: 68, 5: 64, 7: 32, 8: 32, 9: 40, 10: 32, 11: 32, 12: 48}


def up4(n):
    return (n + 3) & ~3


def u32(b, off):
    return struct.unpack_from("<I", b, off)[0]


def expected_length(t, r):
    if t in FIXED:
        return FIXED[t]
    if t == 1:
        return (u32(r, 44) + 52) & ~3
    if t == 2:
        return up4(u32(r, 40) + 44)
    if t == 4:
        return up4(u32(r, 44) + u32(r, 48) + 54)
    if t == 6:
        return up4(u32(r, 40) + 52)
    raise ValueError(t)


def check(records, expected_path):
    open_contexts = set()
    counts = {}
    for i, r in enumerate(records):
        where = "record %d" % (i + 1)
        if len(r) < 32:
            return "%s: %d bytes, shorter than a header" % (where, len(r))
        length, t, ctx, pid, tick, zero = struct.unpack_from("<IIQIQI", r, 0)
        if length != len(r) or length % 4:
            return "%s: length field %d for %d bytes" % (where, length, len(r))
        if t not in TYPES:
            return "%s: type %d" % (where, t)
        if zero != 0 or tick >> 32:
            return "%s: zero field %d, tick %#x" % (where, zero, tick)
        if length != expected_length(t, r):
            return "%s: %s of %d bytes, its fields say %d" % (where, TYPES[t], length, expected_length(t, r))
        key = (ctx, pid)
        if t == 1:
            n = u32(r, 44)
            name = r[48:48 + n]
            if r[48 + n] != 0 or b"\0" in name:
                return "%s: name not terminated" % where
            if not r[40] & 0x40:
                return "%s: open flags %#x lack the journal flag" % (where, r[40])
            if any(r[41:44]):
                return "%s: bytes 41-43 not zero" % where
            if expected_path and name.decode() != expected_path:
                return "%s: opens %r" % (where, name.decode())
            if key in open_contexts:
                return "%s: context opened twice" % where
            open_contexts.add(key)
        elif key not in open_contexts:
            return "%s: %s for a context never opened" % (where, TYPES[t])
        if t == 4:
            lo, hi = u32(r, 44), u32(r, 48)
            if r[52 + lo] != 0 or r[53 + lo + hi] != 0 or any(r[34:36]):
                return "%s: extract keys not terminated" % where
            if r[33] == 0 or r[33] > 2:
                return "%s: key number %d" % (where, r[33])
        if t == 5 and any(r[33:36]):
            return "%s: extract read padding not zero" % where
        if t in (2, 6) and u32(r, 40) != 40:
            return "%s: record of %d bytes" % (where, u32(r, 40))
        if t == 11:
            open_contexts.discard(key)
        counts[(pid, TYPES[t])] = counts.get((pid, TYPES[t]), 0) + 1
    if open_contexts:
        return "%d contexts never closed" % len(open_contexts)
    for (pid, name), n in sorted(counts.items()):
        print(pid, name, n)
    return None


def main():
    data = open(sys.argv[1], "rb").read()
    expected_path = sys.argv[2] if len(sys.argv) > 2 else None
    records, off = [], 0
    while off < len(data):
        n = u32(data, off)
        records.append(data[off + 4:off + 4 + n])
        off += 4 + n
    problem = check(records, expected_path)
    if problem:
        print("journal fault:", problem)
        return 1
    print("ok")
    return 0


if __name__ == "__main__":
    sys.exit(main())
