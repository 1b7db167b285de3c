#!/usr/bin/env python3
"""STATS$SUM and STATS$MEAN of long columns against exact decimal sums.

Writes seeded columns of REAL values (whole parts up to eighteen digits,
sixteen-place fractions, both signs) and INTEGER values to delimited files,
reads each into a cluster with CLUSTER INPUT and compares STATS$SUM with the
sum Python's integers give of the same text: exact, digit for digit, or error
205 when the total's whole part leaves 64 bits. The row counts stand on both
sides of the sum loop's steps (4 rows), of the stretch at the end it reads
without asking ahead (1,024 rows) and of the columns kept in huge pages
(262,144 REALs); the columns include totals that pass 2^63 and come back,
and totals that leave the range only when the last rows are added. MEAN must
be the exact mean to twelve places (within the double's rounding).

    sum_oracle.py TV4GL [SEED]

The seed is printed; pass it back to replay a failure.
"""
import math
import os
import random
import subprocess
import sys
import tempfile
from decimal import Decimal, getcontext

getcontext().prec = 60
UNIT = 10 ** 16
INT64 = 2 ** 63


def text(units):
    """A REAL of `units` 10^-16 steps as the text the import reads."""
    sign = "-" if units < 0 else ""
    whole, fraction = divmod(abs(units), UNIT)
    return "%s%d.%016d" % (sign, whole, fraction)


def real_column(rnd, n, kind):
    """Values in 10^-16 steps."""
    # Whole parts as large as keep the total of n random signs inside 64 bits.
    big = min(10 ** 18 - 1, INT64 // (8 * math.isqrt(n) + 8))
    if kind == "cents":
        return [rnd.randrange(-10 ** 7, 10 ** 7) * 10 ** 14 for _ in range(n)]
    if kind == "mixed":      # whole parts past 2^32, both signs, full fractions
        return [rnd.choice((-1, 1)) * rnd.randrange(0, big * UNIT) // rnd.choice((1, 10 ** 3, 10 ** 9)) for _ in range(n)]
    if kind == "negative":
        return [-rnd.randrange(1, (2 ** 40) * UNIT) for _ in range(n)]
    if kind == "fractions":  # .9999999999999999 and near it, one sign
        return [UNIT - rnd.randrange(1, 1000) for _ in range(n)]
    if kind == "over_and_back":  # the running sum passes 2^63 and returns
        per = 3 * INT64 // n
        half = n // 2
        return [per * UNIT + rnd.randrange(UNIT) for _ in range(half)] + \
               [-per * UNIT - rnd.randrange(UNIT) for _ in range(n - half)]
    if kind in ("overflow_last", "underflow_last"):  # only the whole column's total leaves the range
        sign = 1 if kind == "overflow_last" else -1
        per = (INT64 - 1) // n
        values = [sign * per * UNIT for _ in range(n)]
        room = (INT64 - 1 if sign > 0 else INT64) - per * n  # what the total may still take
        values[-1] += sign * (room + 1) * UNIT              # one whole past the edge
        if values[-1] // UNIT >= 10 ** 18 or -values[-1] // UNIT >= 10 ** 18:
            raise ValueError("row too large for the import")
        return values
    if kind == "edge":       # the total exactly at the largest whole part, with a fraction
        per = (INT64 - 1) // n
        values = [per * UNIT for _ in range(n)]
        values[-1] += (INT64 - 1 - per * n) * UNIT + UNIT - 1
        return values
    raise ValueError(kind)


def expected_sum(units):
    total = sum(units)
    whole = abs(total) // UNIT * (1 if total >= 0 else -1)
    if whole >= INT64 or whole < -INT64:
        return None
    return Decimal(total) / UNIT


def cases(rnd):
    counts = [1, 2, 3, 4, 5, 7, 8, 1023, 1024, 1027, 1028, 1029, 2051, 2052, 4099]
    out = []
    for n in counts:
        out.append(("REAL", "mixed", n))
    for kind in ("cents", "negative", "fractions"):
        for n in (1031, 4099, 262145):
            out.append(("REAL", kind, n))
    for kind in ("mixed", "over_and_back", "overflow_last", "underflow_last", "edge"):
        for n in (1031, 262143, 262145):
            out.append(("REAL", kind, n))
    for n in (5, 1029, 262145):
        out.append(("INTEGER", "integers", n))
    return out


def main():
    tv4gl = sys.argv[1]
    seed = int(sys.argv[2]) if len(sys.argv) > 2 and sys.argv[2] else random.randrange(10 ** 9)
    print("sum_oracle: seed", seed)
    rnd = random.Random(seed)
    want = {}
    with tempfile.TemporaryDirectory() as work:
        lines = ["CLUSTER s: REAL v", "CLUSTER q: INTEGER n"]
        for i, (dtype, kind, n) in enumerate(cases(rnd)):
            name = "c%d_%s_%d" % (i, kind, n)
            path = os.path.join(work, name + ".csv")
            if dtype == "INTEGER":
                values = [rnd.randrange(-2 ** 31, 2 ** 31) for _ in range(n)]
                values[0] = 2 ** 31 - 1
                body = "\n".join(str(v) for v in values)
                want[name] = (Decimal(sum(values)), Decimal(sum(values)) / n)
                column, cluster = "q->n", "q"
            else:
                units = real_column(rnd, n, kind)
                body = "\n".join(text(u) for u in units)
                total = expected_sum(units)
                want[name] = (total, None if total is None else Decimal(sum(units)) / UNIT / n)
                column, cluster = "s->v", "s"
            with open(path, "w") as f:
                f.write(body + "\n")
            lines += [
                "DELETE FROM CLUSTER %s: ALL" % cluster,
                'CLUSTER INPUT NAME "%s": %s' % (path, cluster),
                'IF SIZE(%s) <> %d%% THEN PRINT "%s rows="; SIZE(%s)' % (column, n, name, column),
                "WHEN EXCEPTION IN",
                "  total = STATS$SUM(%s)" % column,
                '  PRINT "%s="; total' % name,
                '  PRINT "%s mean="; STATS$MEAN(%s)' % (name, column),
                "USE",
                '  PRINT "%s=error"; EXTYPE' % name,
                "END WHEN",
            ]
        program = os.path.join(work, "sums.tvsrc")
        with open(program, "w") as f:
            f.write("\n".join(lines) + "\n")
        run = subprocess.run([tv4gl, "-headless", program], capture_output=True, text=True, timeout=600)
    got = {}
    for line in run.stdout.splitlines():
        key, sep, value = line.partition("=")
        if sep:
            got[key.strip()] = value.strip()
    failures = []
    for name, (total, mean) in want.items():
        answer = got.get(name)
        if total is None:
            if answer is None or not answer.startswith("error") or answer.split()[-1] != "1002":
                failures.append("%s: expected the overflow error, got %r" % (name, answer))
            continue
        if answer is None or answer.startswith("error") or Decimal(answer) != total:
            failures.append("%s: sum %r, expected %s" % (name, answer, total))
            continue
        m = got.get(name + " mean")
        if m is None or abs(Decimal(m) - mean) > Decimal("1e-12") + abs(mean) * Decimal("1e-15"):
            failures.append("%s: mean %r, expected %s" % (name, m, round(mean, 12)))
    if run.returncode != 0 or failures:
        print(run.stderr[-2000:])
        print("\n".join(failures[:40]))
        print("sum_oracle: %d of %d cases wrong (seed %d)" % (len(failures), len(want), seed))
        return 1
    print("sum_oracle: %d cases exact" % len(want))
    return 0


if __name__ == "__main__":
    sys.exit(main())
