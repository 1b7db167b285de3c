#!/usr/bin/env python3
"""Differential test of cluster lookups against a Python model.

Generates a program that adds rows to a cluster, assigns, deletes and resets
rows, and after each step searches with FINDROW (values, occurrences and
case sensitivities chosen at random); the same steps run on a list of rows
searched by a plain dict of values, and the two sets of answers must agree
line for line.

    differential.py TV4GL [SEED] [STEPS]

The seed is printed; pass it back to replay a failure.
"""
import os
import random
import subprocess
import sys
import tempfile

WORDS = ["ab", "AB", "Ab", "a@", "a`", "A@", "[x", "{x", "{X", "", "x y", "X Y", "smith", "Smith", "SMITH", "q"]


def fold(text):
    # Case-blind lookups fold a..z only, as the record-file keys do.
    return "".join(chr(ord(c) - 32) if "a" <= c <= "z" else c for c in text)


class Model:
    def __init__(self):
        self.rows = []          # [text, number] per row
        self.exact = False      # the text column's case mode (starts case-blind)

    def find(self, column, value, occurrence, sensitivity):
        if not self.rows:
            return 0, 0  # an empty cluster answers at once: the mode stays as it was
        if column == 0:
            if sensitivity != -1:
                self.exact = sensitivity == 1
            key = (lambda v: v) if self.exact else fold
        else:
            key = lambda v: v
        index = {}
        for number, row in enumerate(self.rows, start=1):
            index.setdefault(key(row[column]), []).append(number)
        hits = index.get(key(value), [])
        k = max(occurrence, 1)
        if k > len(hits):
            return 0, 0
        return hits[k - 1], (len(hits) if k == 1 else 1)


def quote(text):
    return '"' + text + '"'


def generate(seed, steps):
    rnd = random.Random(seed)
    model = Model()
    lines = ["CLUSTER c: k$, INTEGER n"]
    expected = []

    def probe():
        for _ in range(3):
            value = rnd.choice(WORDS)
            occurrence = rnd.choice([0, 1, 1, 2, 3])
            sensitivity = rnd.choice([-1, -1, 0, 1])
            args = f"c->k$, {quote(value)}, {occurrence}%"
            if sensitivity != -1:
                args += f", {sensitivity}%"
            lines.append(f"PRINT FINDROW({args}); _EXTRACTED")
            row, count = model.find(0, value, occurrence, sensitivity)
            expected.append(f" {row}  {count} ")
        number = rnd.randrange(0, 6)
        lines.append(f"PRINT FINDROW(c->n, {number}%); _EXTRACTED")
        row, count = model.find(1, number, 1, 1)
        expected.append(f" {row}  {count} ")
        lines.append("ASK CLUSTER c: COUNT rows%")
        lines.append("PRINT rows%")
        expected.append(f" {len(model.rows)} ")

    for _ in range(steps):
        op = rnd.choices(["add", "assign", "delete", "reset"], weights=[50, 25, 20, 2])[0]
        if op != "add" and not model.rows and op != "reset":
            op = "add"
        if op == "add":
            text, number = rnd.choice(WORDS), rnd.randrange(0, 6)
            lines += ["SET CLUSTER c: NEW", f"c->k$ = {quote(text)}", f"c->n = {number}%"]
            model.rows.append([text, number])
        elif op == "assign":
            row = rnd.randrange(1, len(model.rows) + 1)
            text = rnd.choice(WORDS)
            lines += [f"SET CLUSTER c: ROW {row}%", f"c->k$ = {quote(text)}"]
            model.rows[row - 1][0] = text
        elif op == "delete":
            row = rnd.randrange(1, len(model.rows) + 1)
            lines += [f"SET CLUSTER c: ROW {row}%", "DELETE FROM CLUSTER c"]
            last = model.rows.pop()
            if row <= len(model.rows):
                model.rows[row - 1] = last
        else:
            lines.append("RESET CLUSTER c: ALL")
            model.rows.clear()
        probe()
    return "\n".join(lines) + "\n", expected


def main():
    tv4gl = sys.argv[1]
    seed = int(sys.argv[2]) if len(sys.argv) > 2 else random.SystemRandom().randrange(1 << 31)
    steps = int(sys.argv[3]) if len(sys.argv) > 3 else 400
    print(f"seed {seed}")
    program, expected = generate(seed, steps)
    with tempfile.TemporaryDirectory() as work:
        path = os.path.join(work, "differential.tvsrc")
        with open(path, "w") as f:
            f.write(program)
        run = subprocess.run([tv4gl, "-headless", path], capture_output=True, text=True, timeout=600)
    got = run.stdout.split("\n")
    if got and got[-1] == "":
        got.pop()
    if run.returncode != 0:
        print(f"tv4gl ended with {run.returncode}\n{run.stderr}")
        return 1
    for i, want in enumerate(expected):
        have = got[i] if i < len(got) else "<missing>"
        if have != want:
            print(f"answer {i + 1} differs: expected {want!r}, got {have!r}")
            print(f"replay with: {sys.argv[0]} {tv4gl} {seed} {steps}")
            return 1
    if len(got) != len(expected):
        print(f"{len(got)} lines of output, expected {len(expected)}")
        return 1
    print(f"{len(expected)} answers agree")
    return 0


if __name__ == "__main__":
    sys.exit(main())
