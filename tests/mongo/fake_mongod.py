#!/usr/bin/python3
"""A small MongoDB server for the tests: it speaks the wire protocol (OP_MSG,
and OP_QUERY/OP_REPLY for the first handshake) with python3-bson, and keeps its
collections in python3-mongomock. Debian packages no MongoDB server.

Usage: fake_mongod.py [--seed FILE] [--dump FILE]
It listens on a free loopback port and prints that port on its first line.
--seed names a JSON file {"db.collection": {"indexes": [["field", ...] or
{"fields": [...], "unique": true}, ...],
"documents": [extended JSON documents]}}; --dump names a file that receives every
collection (extended JSON) after each write.
It ends when its standard input closes."""
import argparse
import datetime
import os
import socket
import socketserver
import struct
import sys
import threading

import bson
import mongomock
import json

from bson.decimal128 import Decimal128
from bson.int64 import Int64
from bson.objectid import ObjectId
from bson.codec_options import CodecOptions

OP_REPLY, OP_QUERY, OP_MSG = 1, 2004, 2013
CODEC = CodecOptions(tz_aware=True, tzinfo=datetime.timezone.utc)

client = mongomock.MongoClient(tz_aware=True)
lock = threading.Lock()
cursors = {}
next_cursor = [1000]
dump_path = None


def hello():
    return {"ismaster": True, "isWritablePrimary": True, "helloOk": True, "maxBsonObjectSize": 16 * 1024 * 1024,
            "maxMessageSizeBytes": 48000000, "maxWriteBatchSize": 100000,
            "localTime": datetime.datetime.now(datetime.timezone.utc), "minWireVersion": 0, "maxWireVersion": 13,
            "readOnly": False, "ok": 1.0}


def error(code, message):
    return {"ok": 0.0, "errmsg": message, "code": code, "codeName": "Error"}


def batch(ns, docs, first):
    key = "firstBatch" if first else "nextBatch"
    return {"cursor": {"id": bson.int64.Int64(0), "ns": ns, key: docs}, "ok": 1.0}


def from_extended(obj):
    """The extended-JSON wrappers the seed files use, as BSON values."""
    if len(obj) == 1:
        (key, value), = obj.items()
        if key == "$date":
            return datetime.datetime.fromisoformat(value.replace("Z", "+00:00"))
        if key == "$numberDecimal":
            return Decimal128(value)
        if key == "$numberLong":
            return Int64(int(value))
        if key == "$oid":
            return ObjectId(value)
    return obj


def to_extended(value):
    if isinstance(value, datetime.datetime):
        return {"$date": value.astimezone(datetime.timezone.utc).isoformat().replace("+00:00", "Z")}
    if isinstance(value, Decimal128):
        return {"$numberDecimal": str(value)}
    if isinstance(value, ObjectId):
        return {"$oid": str(value)}
    if isinstance(value, Int64):
        return {"$numberLong": str(int(value))}
    if isinstance(value, bytes):
        return {"$binary": value.hex()}
    raise TypeError(type(value).__name__)


def typed(value):
    """Int64 values keep their type in the dump (json would write them as plain numbers)."""
    if isinstance(value, Int64):
        return to_extended(value)
    if isinstance(value, dict):
        return {k: typed(v) for k, v in value.items()}
    if isinstance(value, list):
        return [typed(v) for v in value]
    return value


def write_dump():
    if not dump_path:
        return
    out = {}
    for db_name in client.list_database_names():
        db = client[db_name]
        for name in db.list_collection_names():
            out[db_name + "." + name] = [typed(d) for d in db[name].find({})]
    tmp = dump_path + ".tmp"
    with open(tmp, "w") as f:
        json.dump(out, f, default=to_extended, sort_keys=True)
    os.replace(tmp, dump_path)


def run(cmd, sequences):
    name = next(iter(cmd))
    lname = name.lower()
    db = client[cmd.get("$db", "test")]
    if lname in ("hello", "ismaster"):
        return hello()
    if lname in ("ping", "endsessions", "getlasterror"):
        return {"ok": 1.0}
    if lname == "buildinfo":
        return {"version": "5.0.0", "versionArray": [5, 0, 0, 0], "ok": 1.0}
    coll_name = cmd[name]
    if lname == "find":
        coll = db[coll_name]
        kwargs = {}
        if cmd.get("projection"):
            kwargs["projection"] = cmd["projection"]
        if cmd.get("sort"):
            kwargs["sort"] = list(cmd["sort"].items())
        docs = list(coll.find(cmd.get("filter", {}), **kwargs))
        if cmd.get("limit"):
            docs = docs[:abs(int(cmd["limit"]))]
        size = int(cmd.get("batchSize", 101) or 101)
        ns = db.name + "." + coll_name
        if len(docs) <= size:
            return batch(ns, docs, True)
        next_cursor[0] += 1
        cursors[next_cursor[0]] = (ns, docs[size:])
        reply = batch(ns, docs[:size], True)
        reply["cursor"]["id"] = bson.int64.Int64(next_cursor[0])
        return reply
    if lname == "getmore":
        ident = int(coll_name)
        ns, rest = cursors.pop(ident, ("", []))
        size = int(cmd.get("batchSize", 0) or 0) or len(rest)
        reply = batch(ns, rest[:size], False)
        if len(rest) > size:
            cursors[ident] = (ns, rest[size:])
            reply["cursor"]["id"] = bson.int64.Int64(ident)
        return reply
    if lname == "killcursors":
        for c in cmd.get("cursors", []):
            cursors.pop(int(c), None)
        return {"cursorsKilled": cmd.get("cursors", []), "ok": 1.0}
    if lname == "insert":
        coll = db[coll_name]
        docs = list(cmd.get("documents", [])) + sequences.get("documents", [])
        try:
            for d in docs:
                coll.insert_one(d)
        except mongomock.DuplicateKeyError as e:
            return {"n": 0, "writeErrors": [{"index": 0, "code": 11000, "errmsg": str(e)}], "ok": 1.0}
        write_dump()
        return {"n": len(docs), "ok": 1.0}
    if lname == "update":
        coll = db[coll_name]
        matched = modified = 0
        for u in list(cmd.get("updates", [])) + sequences.get("updates", []):
            spec = u["u"]
            is_ops = any(k.startswith("$") for k in spec)
            if u.get("multi"):
                r = coll.update_many(u["q"], spec, upsert=u.get("upsert", False))
            elif is_ops:
                r = coll.update_one(u["q"], spec, upsert=u.get("upsert", False))
            else:
                r = coll.replace_one(u["q"], spec, upsert=u.get("upsert", False))
            matched += r.matched_count
            modified += r.modified_count
        write_dump()
        return {"n": matched, "nModified": modified, "ok": 1.0}
    if lname == "delete":
        coll = db[coll_name]
        n = 0
        for d in list(cmd.get("deletes", [])) + sequences.get("deletes", []):
            if d.get("limit", 0) == 1:
                n += coll.delete_one(d["q"]).deleted_count
            else:
                n += coll.delete_many(d["q"]).deleted_count
        write_dump()
        return {"n": n, "ok": 1.0}
    if lname == "count":
        return {"n": db[coll_name].count_documents(cmd.get("query") or {}), "ok": 1.0}
    if lname == "aggregate":
        docs = list(db[coll_name].aggregate(cmd.get("pipeline", [])))
        return batch(db.name + "." + coll_name, docs, True)
    if lname == "listindexes":
        if coll_name not in db.list_collection_names():
            return error(26, "ns does not exist")
        docs = []
        for index_name, info in db[coll_name].index_information().items():
            docs.append({"v": 2, "key": dict(info["key"]), "name": index_name})
        return batch(db.name + "." + coll_name, docs, True)
    if lname == "createindexes":
        for spec in cmd.get("indexes", []):
            db[coll_name].create_index(list(spec["key"].items()), unique=spec.get("unique", False))
        return {"ok": 1.0}
    if lname == "drop":
        db.drop_collection(coll_name)
        return {"ok": 1.0}
    return error(59, "no such command: '%s'" % name)


def read_exact(sock, n):
    data = b""
    while len(data) < n:
        chunk = sock.recv(n - len(data))
        if not chunk:
            raise EOFError
        data += chunk
    return data


class Handler(socketserver.BaseRequestHandler):
    def handle(self):
        sock = self.request
        ident = 0
        try:
            while True:
                header = read_exact(sock, 16)
                length, request_id, _, opcode = struct.unpack("<iiii", header)
                body = read_exact(sock, length - 16)
                ident += 1
                if opcode == OP_QUERY:
                    # flags, full collection name (cstring), skip, return, query
                    at = 4
                    end = body.index(b"\0", at)
                    at = end + 1 + 8
                    size = struct.unpack("<i", body[at:at + 4])[0]
                    query = bson.decode(body[at:at + size], CODEC)
                    with lock:
                        reply = run(query, {})
                    doc = bson.encode(reply)
                    payload = struct.pack("<iqii", 0, 0, 0, 1) + doc
                    sock.sendall(struct.pack("<iiii", 16 + len(payload), ident, request_id, OP_REPLY) + payload)
                elif opcode == OP_MSG:
                    flags = struct.unpack("<I", body[:4])[0]
                    at = 4
                    end = len(body) - (4 if flags & 1 else 0)
                    cmd = None
                    sequences = {}
                    while at < end:
                        kind = body[at]
                        at += 1
                        size = struct.unpack("<i", body[at:at + 4])[0]
                        if kind == 0:
                            cmd = bson.decode(body[at:at + size], CODEC)
                            at += size
                        else:
                            section = body[at + 4:at + size]
                            at += size
                            name_end = section.index(b"\0")
                            name = section[:name_end].decode()
                            docs = bson.decode_all(section[name_end + 1:], CODEC)
                            sequences.setdefault(name, []).extend(docs)
                    with lock:
                        try:
                            reply = run(cmd, sequences)
                        except Exception as e:  # the client sees a failed command, not a closed socket
                            reply = error(1, "%s: %s" % (type(e).__name__, e))
                    doc = bson.encode(reply)
                    payload = struct.pack("<I", 0) + b"\0" + doc
                    if not (flags & 2):  # moreToCome: no reply
                        sock.sendall(struct.pack("<iiii", 16 + len(payload), ident, request_id, OP_MSG) + payload)
                else:
                    return
        except (EOFError, ConnectionError):
            return


class Server(socketserver.ThreadingTCPServer):
    daemon_threads = True
    allow_reuse_address = True


def seed(path):
    with open(path) as f:
        spec = json.load(f, object_hook=from_extended)
    for ns, content in spec.items():
        db_name, coll_name = ns.split(".", 1)
        coll = client[db_name][coll_name]
        for index in content.get("indexes", []):
            if isinstance(index, dict):   # {"fields": [...], "unique": true}
                coll.create_index([(field, 1) for field in index["fields"]], unique=index.get("unique", False))
            else:
                coll.create_index([(field, 1) for field in index])
        for doc in content.get("documents", []):
            doc.setdefault("_id", ObjectId())   # mongomock would make its own kind without pymongo
            coll.insert_one(doc)


def main():
    global dump_path
    parser = argparse.ArgumentParser()
    parser.add_argument("--seed")
    parser.add_argument("--dump")
    args = parser.parse_args()
    dump_path = args.dump
    if args.seed:
        seed(args.seed)
    server = Server(("127.0.0.1", 0), Handler)
    print(server.server_address[1], flush=True)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    sys.stdin.read()   # ends when the test closes the pipe (or dies)
    server.shutdown()


if __name__ == "__main__":
    main()
