"""Reads a lock monitor JSON document with Python's json module and prints what
it holds, one fact per line, for the C++ test to compare:
    <file name> error <errormsg>
    <file name> locks <count>
      <rfa_block> <record_number> <state> <process_id> source=<source>
The document must parse, and every member the monitor writes must be there
with its type."""
import json
import os
import sys


def main():
    with open(sys.argv[1], encoding="utf-8") as f:
        doc = json.load(f)
    assert doc["version"] == "11.024"
    assert isinstance(doc["datetime"], str)
    for entry in doc["files"]:
        name = os.path.basename(entry["file"])
        if "errormsg" in entry:
            print(name, "error", entry["errormsg"])
            continue
        for k in ("filectx_spinlock", "filectx_cmb_spinlock", "filectx_filelock_spinlock"):
            assert isinstance(entry[k]["maxwaittime"], int)
            assert isinstance(entry[k]["maxgranttime"], int)
        locks = []
        for bucket in entry["reclock_buckets"]:
            assert bucket["bucket"] in (0, 1)
            assert isinstance(bucket["spinlock"]["maxwaittime"], int)
            for lock in bucket["entries"]:
                assert isinstance(lock["filelock"], bool)
                assert isinstance(lock["seq_number"], int)
                for q in lock["queue"]:
                    assert q["filectx"].startswith("0x")
                    assert isinstance(q["thread_id"], int)
                    assert isinstance(q["lockticks"], int)
                    assert isinstance(q["routine"], int)
                    locks.append((lock["rfa_block"], lock["record_number"], q["state"], q["process_id"],
                                  q["source"]))
        print(name, "locks", len(locks))
        for lock in sorted(locks):
            print(" ", lock[0], lock[1], lock[2], lock[3], "source=" + lock[4])


if __name__ == "__main__":
    main()
