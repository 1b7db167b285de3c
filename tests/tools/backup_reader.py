#!/usr/bin/env python3
"""An independent reader and writer of record-file backups (".KDX_BACKUP").

The file is a run of 512-byte blocks written in chunks (the chunk size stands
at byte 112 of block 1, in the header segment). A chunk holds pieces: a 40-byte
header (u32 piece length, 4-byte tag, u32 carried bytes, u32 stored length of
the segment, u32 plain length, u32 piece number, u32 flags: 1 split, 2 encoded;
12 zero bytes) and the carried payload bytes. A piece never crosses a chunk; a
split segment goes on at the start of the next chunk. Encoded payloads under
method 'S' start with a byte 0 (plain bytes follow) or 1..3 (the text coder's
table, not decoded here); under any other method they are zlib streams.

  backup_reader.py parse BACKUP DUMP   checks BACKUP against DUMP, the segments
                                       as another reader decoded them
  backup_reader.py write-z DUMP OUT    writes the segments of DUMP as a backup
                                       whose payloads are zlib streams

A dump is a run of segments: 4-byte tag, u32 length, the plain bytes.
"""
import struct
import sys
import zlib

PIECE = 40
ABSORB = 71
SPLIT, ENCODED = 1, 2


class Bad(Exception):
    pass


def read_backup(data):
    """The segments of a backup: (tag, plain bytes or None when not decodable)."""
    if len(data) < 512 or data[4:8] != b"BHDR":
        raise Bad("no header segment at the start")
    chunk_size = struct.unpack_from("<I", data, 112)[0]
    if chunk_size < 512 or chunk_size % 512:
        raise Bad("chunk size %d" % chunk_size)
    method = None
    segments = []
    pos = 0

    def piece(at):
        if at + PIECE > len(data):
            raise Bad("piece header past the end at %d" % at)
        length, tag, carried, stored, plain, number, flags = struct.unpack_from("<I4sIIIII", data, at)
        chunk_end = (at // chunk_size + 1) * chunk_size
        if length < PIECE + carried or at + length > chunk_end or length - PIECE - carried > ABSORB:
            raise Bad("piece at %d: length %d carried %d" % (at, length, carried))
        return length, tag, carried, stored, plain, number, flags

    while True:
        if pos % chunk_size == 0 and pos >= len(data):
            raise Bad("the file ends without an EOF segment")
        length, tag, carried, stored, plain, number, flags = piece(pos)
        if number != 0:
            raise Bad("segment %r starts with piece %d" % (tag, number))
        body = bytearray(data[pos + PIECE:pos + PIECE + carried])
        pos += length
        while len(body) < stored:
            if not flags & SPLIT or pos % chunk_size:
                raise Bad("segment %r at %d is short of its stored length" % (tag, pos))
            l2, t2, c2, s2, p2, n2, f2 = piece(pos)
            if (t2, s2, p2) != (tag, stored, plain) or n2 != number + 1 or c2 == 0:
                raise Bad("continuation at %d does not belong to %r" % (pos, tag))
            number = n2
            body += data[pos + PIECE:pos + PIECE + c2]
            pos += l2
        if len(body) != stored:
            raise Bad("segment %r holds %d of %d bytes" % (tag, len(body), stored))
        if not flags & ENCODED:
            if stored != plain:
                raise Bad("plain segment %r with lengths %d and %d" % (tag, stored, plain))
            value = bytes(body)
        elif method == ord("S"):
            value = bytes(body[1:]) if body[:1] == b"\0" else None
        else:
            value = zlib.decompress(bytes(body))
        if value is not None and len(value) != plain:
            raise Bad("segment %r decodes to %d bytes, not %d" % (tag, len(value), plain))
        if tag == b"BHDR":
            if len(value) < 124:
                raise Bad("short header segment")
            method = value[92]
        segments.append((tag, plain, value))
        if tag == b"EOF ":
            return segments
        # The zeros behind a chunk's last piece: on to the next chunk.
        if pos % chunk_size and data[pos:pos + PIECE] == bytes(PIECE) and pos + PIECE <= len(data):
            pos = (pos // chunk_size + 1) * chunk_size


def read_dump(data):
    out, at = [], 0
    while at < len(data):
        tag, n = struct.unpack_from("<4sI", data, at)
        out.append((tag, data[at + 8:at + 8 + n]))
        at += 8 + n
    return out


class Writer:
    CHUNK = 65024

    def __init__(self):
        self.out = bytearray()
        self.chunk = bytearray()

    def flush(self):
        if self.chunk:
            self.chunk += bytes(-len(self.chunk) % 512)
            self.out += self.chunk
            self.chunk = bytearray()

    def segment(self, tag, plain):
        encoded = tag != b"BHDR" and len(plain) > 0
        stored = zlib.compress(plain) if encoded else plain
        flags = ENCODED if encoded else 0
        number, left = 0, stored
        while True:
            space = self.CHUNK - len(self.chunk)
            if len(left) + PIECE > space:
                carried = space - PIECE
                flags |= SPLIT
            else:
                carried = len(left)
            spare = space - PIECE - carried
            length = PIECE + carried + (spare if spare <= ABSORB else 0)
            self.chunk += struct.pack("<I4sIIIII12x", length, tag, carried, len(stored), len(plain), number, flags)
            self.chunk += left[:carried] + bytes(length - PIECE - carried)
            left = left[carried:]
            if spare <= ABSORB:
                self.flush()
            if not left:
                return
            number += 1


def main(argv):
    if len(argv) == 4 and argv[1] == "parse":
        with open(argv[2], "rb") as f:
            backup = f.read()
        with open(argv[3], "rb") as f:
            dump = read_dump(f.read())
        try:
            segments = read_backup(backup)
        except (Bad, zlib.error, struct.error) as e:
            print("bad backup:", e)
            return 1
        if [(t, len(d)) for t, d in dump] != [(t, p) for t, p, _ in segments]:
            print("segments differ: %d read, %d in the dump" % (len(segments), len(dump)))
            return 1
        decoded = 0
        for (tag, plain, value), (_, want) in zip(segments, dump):
            if value is not None:
                decoded += 1
                if value != want:
                    print("segment %r decodes otherwise" % tag)
                    return 1
        print("ok %d segments, %d records, %d decoded here" %
              (len(segments), sum(t == b"REC " for t, _, _ in segments), decoded))
        return 0
    if len(argv) == 4 and argv[1] == "write-z":
        with open(argv[2], "rb") as f:
            dump = read_dump(f.read())
        w = Writer()
        for tag, plain in dump:
            if tag == b"BHDR":
                plain = bytearray(plain)
                plain[92] = ord("Z")
                plain = bytes(plain)
            w.segment(tag, plain)
        w.flush()
        with open(argv[3], "wb") as f:
            f.write(w.out)
        # The writer's output must read back by the rules above.
        segments = read_backup(bytes(w.out))
        print("wrote %d segments" % len(segments))
        return 0
    print(__doc__)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
