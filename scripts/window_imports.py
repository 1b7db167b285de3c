#!/usr/bin/env python3
"""The symbols of our own libraries that the loadable window shell takes from tv4gl.

window_imports.py NM MODULE OUT_DIR ARCHIVE... writes two inputs of tv4gl's link:
  window_imports.ld    EXTERN() of every symbol the shell leaves undefined and one
                       of the archives defines, so that the executable holds the
                       objects the shell calls even where tv4gl itself calls none;
  window_exports.list  the dynamic list of those and of the shell's own copies of
                       inline functions, inline variables, vtables and type
                       information the archives define too, so that the shell binds
                       to the executable's one copy (one singleton, one type
                       identity) instead of keeping its own.
A file is rewritten only when its text changes, so an unchanged set relinks nothing.
"""
import os
import subprocess
import sys


def symbols(nm, args):
    """(name, type) of each symbol nm lists in POSIX form; versions dropped."""
    out = subprocess.run([nm, *args], check=True, capture_output=True, text=True).stdout
    for line in out.splitlines():
        parts = line.split()
        if len(parts) < 2 or line.endswith(":"):
            continue  # an archive member's heading
        yield parts[0].split("@", 1)[0], parts[1]


def write_if_changed(path, text):
    try:
        with open(path, encoding="utf-8") as f:
            if f.read() == text:
                return
    except FileNotFoundError:
        pass
    with open(path, "w", encoding="utf-8") as f:
        f.write(text)


def main():
    nm, module, out_dir, archives = sys.argv[1], sys.argv[2], sys.argv[3], sys.argv[4:]
    defined = set()
    for archive in archives:
        defined.update(n for n, _ in symbols(nm, ["-g", "--defined-only", "--format=posix", archive]))
    imports, exports = set(), set()
    for name, kind in symbols(nm, ["-D", "--format=posix", module]):
        if name not in defined:
            continue
        exports.add(name)
        if kind == "U":
            imports.add(name)
    write_if_changed(os.path.join(out_dir, "window_imports.ld"),
                     "EXTERN(\n" + "".join(f"  {n}\n" for n in sorted(imports)) + ")\n")
    write_if_changed(os.path.join(out_dir, "window_exports.list"),
                     "{\n" + "".join(f"  {n};\n" for n in sorted(exports)) + "};\n")


if __name__ == "__main__":
    main()
