#!/usr/bin/env python3
"""Decode a Tarvex run file (.tvrun) and print the program's source lines.

An independent reader of the container format (written from the format's
description, sharing no code with tv4gl): it checks the required-section
seal, decodes the header blocks and the data blocks, and prints one source
line per line. Exit status 0 when the file decodes, 1 when it does not
(the reason on standard error).

    scripts/tvrun_reader.py prog.tvrun [--password WORD] [--header]
"""
import argparse
import struct
import sys
import zlib

FOLD = 16777619          # fold multiplier of the required hashes and block checks
SEED_STEP = 0x9E3779B9   # seed step before each data block
SEED_OFFSET = 17         # symbol-table offset of the 6-character seed
SYMBOLS = ("!\"#$%&'()*+,-./0123456789:;<>?@ABCDEFGHIJKLMNOPQRSTUVWXYZ[\\]"
           "^_`abcdefghijklmnopqrstuvwxyz{|}~")
M32 = 0xFFFFFFFF


class FormatInvalid(Exception):
    pass


def symbol(i):
    return SYMBOLS[(i * 29) % 93]


def window(offset):
    return {symbol(offset + v): v for v in range(64)}


def trim(b):
    """Bytes <= 32 or >= 128 (as signed bytes, <= 32) leave both ends."""
    def cut(c):
        return c <= 32 or c >= 128
    s, e = 0, len(b)
    while s < e and cut(b[s]):
        s += 1
    while e > s and cut(b[e - 1]):
        e -= 1
    return b[s:e]


def words_of(b):
    b = b + b"\0" * (-len(b) % 4)
    return list(struct.unpack("<%dI" % (len(b) // 4), b))


def fold(words):
    v = 0
    for w in words:
        v = (v * FOLD + w) & M32
    return v


def password_keys(pw):
    if not pw:
        return 0, 0, 0
    a = b = c = 0
    for ch in pw.encode():
        a = (a * 31 + ch) & M32
        b = (b * 65599 + ch) & M32
        c = (c * 131 + ch) & 0xFFFF
    return a, b, c & 0x3FF


def filter_password(typed):
    out = []
    for ch in typed:
        if ch == "\x1a":
            break
        if ch.isascii() and ch.isalnum():
            out.append(ch.upper())
    return "".join(out)


def untransform(words, seed):
    op = (seed >> 7) & 3
    if op == 0:
        return [(~w) & M32 for w in words]
    if op == 1:
        return [(w - seed) & M32 for w in words]
    if op == 2:
        return [(w + seed) & M32 for w in words]
    return [w ^ seed for w in words]


class Reader:
    def __init__(self, data, password=""):
        self.lines = data.split(b"\n")
        self.pos = 0
        self.text = ""
        self.key1, self.key2, _ = password_keys(filter_password(password))
        self.password = password

    def line(self):
        if self.pos >= len(self.lines):
            raise FormatInvalid("the file ends early")
        raw = self.lines[self.pos]
        self.pos += 1
        return trim(raw)

    def fill(self, n):
        while len(self.text) < n:
            t = self.line()
            if not t:
                raise FormatInvalid("the code text ends early")
            self.text += t.decode("ascii")

    def value(self, text, chars, offset):
        w = window(offset)
        v = 0
        for i, c in enumerate(text[:chars]):
            if c not in w:
                raise FormatInvalid("a character outside the block's symbols")
            v |= w[c] << (6 * i)
        return v

    def block(self, seed):
        offset = seed & 63
        self.fill(8)
        length = self.value(self.text, 3, offset)
        check = self.value(self.text[3:], 4, offset)
        flag = self.value(self.text[7:], 1, offset)
        if length >= 3584 or length % 4:
            raise FormatInvalid("bad block length")
        self.fill(length + 8)
        enc = self.text[8:8 + length]
        self.text = self.text[8 + length:]
        w = window(offset)
        out = bytearray()
        for i in range(0, length, 4):
            grp, pad = 0, 0
            for c in enc[i:i + 4]:
                if c == "=":
                    pad += 1
                    grp <<= 6
                else:
                    if c not in w:
                        raise FormatInvalid("a character outside the block's symbols")
                    grp = grp << 6 | w[c]
            if (pad == 1 and grp & 0xFF) or (pad == 2 and grp & 0xFFFF):
                raise FormatInvalid("bits under the padding are not zero")
            out += bytes([grp >> 16 & 255, grp >> 8 & 255, grp & 255])[:3 - pad]
        words = untransform(words_of(bytes(out[:len(out) // 4 * 4])), seed)
        raw = struct.pack("<%dI" % len(words), *words)
        stored = raw[0] | raw[1] << 8
        if (stored + 5) // 4 != len(words):
            raise FormatInvalid("block length inconsistent")
        if any(raw[2 + stored:]):
            raise FormatInvalid("padding behind the block is not zero")
        if flag == 0:
            return raw[2:2 + stored]
        if fold(words) & 0xFFFFFF != check:
            raise FormatInvalid("block check failed")
        try:
            return zlib.decompress(raw[2:2 + stored])
        except zlib.error:
            raise FormatInvalid("block does not inflate")

    def read(self):
        while trim(self.line()) != b"$required":
            pass
        a = b = 0
        required = []
        while True:
            t = self.line()
            if t == b"$end_required":
                break
            required.append(t)
            ws = [len(t)] + words_of(t)
            for x in ws:
                a = (a * FOLD + x) & M32
            for x in reversed(ws):
                b = (b * FOLD + x) & M32
        while self.line() != b"$code":
            pass
        while self.line() != b"":
            pass
        self.fill(6)
        seed = self.value(self.text, 6, SEED_OFFSET)
        self.text = self.text[6:]
        first = self.block(seed)
        if len(first) != 128:
            raise FormatInvalid("first header block is not 128 bytes")
        kind = struct.unpack_from("<i", first, 52)[0]
        check = struct.unpack_from("<I", first, 120)[0]
        second = self.block(check if kind == 5 else a)
        header = first + second
        total = struct.unpack_from("<I", header, 0)[0]
        if total != len(header):
            raise FormatInvalid("header length inconsistent")
        hash_a, hash_b = struct.unpack_from("<II", header, 124)
        if (hash_a, hash_b) != (a, b):
            raise FormatInvalid("required section was changed")
        if kind == 5 and (password_keys(filter_password(self.password))[2] != check & 0x3FF
                          or not filter_password(self.password)):
            raise FormatInvalid("password protected: wrong or missing password")
        self.header = {
            "size": total,
            "version": first[4:12].split(b"\0")[0].decode(),
            "title": first[12:28].split(b"\0")[0].decode(),
            "kind": "keyed" if kind == 5 else "plain",
            "required_lines": len(required),
        }
        if kind == 5:
            slots = [self.key1, self.key2, check, hash_a, hash_b]
        else:
            slots = [hash_a, hash_b]
        run = seed
        items = []
        while True:
            try:
                self.fill(8)
            except FormatInvalid:
                if not self.text:
                    break
                raise
            run = (run + SEED_STEP) & M32
            signed = run - (1 << 32) if run & 0x80000000 else run
            value = slots[abs(signed) % len(slots)]
            blk = self.block((value + self.key1 + self.key2) & M32)
            i = 0
            while i < len(blk):
                n = blk[i] | blk[i + 1] << 8
                items.append(blk[i + 2:i + 2 + n])
                i += 2 + n
        return items


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("file")
    ap.add_argument("--password", default="")
    ap.add_argument("--header", action="store_true", help="print the header's facts first")
    args = ap.parse_args()
    with open(args.file, "rb") as f:
        data = f.read()
    r = Reader(data, args.password)
    try:
        items = r.read()
    except FormatInvalid as e:
        print("Format is invalid: %s" % e, file=sys.stderr)
        return 1
    out = sys.stdout.buffer
    if args.header:
        for k, v in r.header.items():
            out.write(("%s: %s\n" % (k, v)).encode())
    for it in items:
        out.write(it + b"\n")
    return 0


if __name__ == "__main__":
    sys.exit(main())
