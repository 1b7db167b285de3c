#!/usr/bin/env python3
"""The failures of CLUSTER INPUT, WRITE CLUSTER, PRINT CLUSTER and JSON$.

A table of small programs, each run through tv4gl -headless in a scratch
folder: the exit status, a piece of the error report (standard error) and,
where the program catches the error, a piece of its output.

    transfer_errors.py TV4GL
"""
import os
import subprocess
import sys
import tempfile

# (name, program lines, exit status, piece of standard error, piece of standard output)
CASES = [
    ("include list ending in a dash", ['CLUSTER c: a$', 'CLUSTER INPUT DATA "1", INCLUDE "3-": c'],
     1, "Lower bound index out of range", None),
    ("include list with a semicolon", ['CLUSTER c: a$', 'CLUSTER INPUT DATA "1", INCLUDE "1;2": c'],
     1, "Expression poorly formed", None),
    ("empty include list", ['CLUSTER c: a$', 'CLUSTER INPUT DATA "1", INCLUDE "": c'],
     1, "Lower bound index out of range", None),
    ("position above 8191", ['CLUSTER c: a$', 'CLUSTER INPUT DATA "1", EXCLUDE "8192": c'],
     1, "Upper bound index out of range", None),
    ("field too long",
     ['CLUSTER c: a$, b$', 'CLUSTER INPUT DATA "x," + REPEAT$("y", 41472%): c'],
     1, "Row 1, column 2 -- field too long", None),
    ("longest field taken",
     ['CLUSTER c: a$, b$', 'CLUSTER INPUT DATA "x," + REPEAT$("y", 41471%): c', 'PRINT LEN(c->b$)'],
     0, None, "41471"),
    ("quoted field never closed: its row kept and reported",
     ['CLUSTER c: INTEGER a, STRING b$', 'WHEN EXCEPTION IN',
      '  CLUSTER INPUT DATA "1,ok" + CHR$(10) + \'2,"open\' + CHR$(10) + "3,more": c',
      'USE', '  ASK CLUSTER c: COUNT n%', '  PRINT "rows"; n%; _INTEGER; " ["; c->b$; "]"', 'END WHEN',
      'CLUSTER INPUT DATA \'1,"open\': c'],
     1, "Row 1, column 2 -- quoted field not closed", "rows 2  3  [open\r\n3,more"),
    ("decimal into an INTEGER column", ['CLUSTER c: INTEGER n', 'CLUSTER INPUT DATA "7" + CHR$(10) + "1.5": c'],
     1, "Data conversion error, details: Row 2, column 1", None),
    ("number text of 64 bytes", ['CLUSTER c: REAL r', 'CLUSTER INPUT DATA REPEAT$("1", 64%): c'],
     1, "Data conversion error, details: Row 1, column 1", None),
    ("63 digits kept", ['CLUSTER c: REAL r', 'CLUSTER INPUT DATA REPEAT$("1", 63%): c'],
     1, "String too long, details: Row 1, column 1", None),
    ("whole part beyond a REAL", ['CLUSTER c: REAL r', 'CLUSTER INPUT DATA REPEAT$("9", 19%): c'],
     1, "Data conversion error", None),
    ("INTEGER beyond 32 bits", ['CLUSTER c: INTEGER n', 'CLUSTER INPUT DATA "2147483648": c'],
     1, "Data conversion error", None),
    ("JSON decimal into an INTEGER column",
     ['CLUSTER q: INTEGER n', "CLUSTER INPUT DATA '{\"q\":[{\"n\":7},{\"n\":1.5}]}', JSON: q"],
     1, "Data conversion error, details: Line 1  Name n", None),
    ("JSON closing brace too many",
     ['CLUSTER q: INTEGER n', "CLUSTER INPUT DATA '{\"q\":[{\"n\":1}}]}', JSON: q"],
     1, "Format is invalid, details: Too many '}', JSON line 1: {\"q\":[{\"n\":1}}]}", None),
    ("JSON closing bracket too many",
     ['CLUSTER q: INTEGER n', "CLUSTER INPUT DATA '{\"q\":[{\"n\":1}]]}', JSON: q"],
     1, "Too many ']', JSON line 1", None),
    ("JSON brace never closed", ['CLUSTER q: INTEGER n', "CLUSTER INPUT DATA '{\"q\":[{\"n\":1}]', JSON: q"],
     1, "Too many '{' in JSON file.", None),
    ("JSON bracket never closed", ['CLUSTER q: INTEGER n', "CLUSTER INPUT DATA '{\"q\":[{\"n\":1}}', JSON: q"],
     1, "Too many '[', in JSON file.", None),
    ("JSON name too long",
     ['CLUSTER q: INTEGER n', "CLUSTER INPUT DATA '{\"q\":[{\"' + REPEAT$(\"n\", 8191%) + '\":1}]}', JSON: q"],
     1, "String too long, details: Line 1  Name nnn", None),
    ("JSON quoted value too long",
     ['CLUSTER q: s$', "CLUSTER INPUT DATA '{\"q\":[{\"s\":\"' + REPEAT$(\"v\", 102397%) + '\"}]}', JSON: q"],
     1, "String too long, details: Line 1  Name s", None),
    ("JSON longest quoted value taken",
     ['CLUSTER q: s$', "CLUSTER INPUT DATA '{\"q\":[{\"s\":\"' + REPEAT$(\"v\", 102396%) + '\"}]}', JSON: q",
      'PRINT LEN(q->s$)'],
     0, None, "102396"),
    ("MATCH names a column that does not exist",
     ['CLUSTER q: a$', "CLUSTER INPUT DATA '{}', JSON, MATCH \"zz=a\": q"],
     1, "Match option error.  Cluster variable 'zz' does not exist", None),
    ("MATCH names a value twice",
     ['CLUSTER q: a$, b$', "CLUSTER INPUT DATA '{}', JSON, MATCH \"a=x, b$=x\": q"],
     1, "Match option error.  Duplicate value-name 'x'", None),
    ("INCLUDE with EXCLUDE", ['CLUSTER c: a$', 'CLUSTER INPUT DATA "1", INCLUDE "1", EXCLUDE "2": c'],
     1, "Cannot both INCLUDE and EXCLUDE columns", None),
    ("CLUSTER INPUT without a source", ['CLUSTER c: a$', 'CLUSTER INPUT c'],
     1, "CLUSTER INPUT expects NAME, DATA or '#'", None),
    ("WRITE CLUSTER of DATA", ['CLUSTER c: a$', 'WRITE CLUSTER DATA "x": c'],
     1, "WRITE CLUSTER expects NAME or '#'", None),
    ("CLUSTER INPUT without the colon", ['CLUSTER c: a$', 'INPUT CLUSTER DATA "x" c'],
     1, "Expected ',' or ':'", None),
    ("PRINT CLUSTER with an unknown word", ['CLUSTER c: a$', 'PRINT CLUSTER c: EVERY'],
     1, "PRINT CLUSTER has an unknown option: EVERY", None),
    ("channel 0", ['CLUSTER c: a$', 'CLUSTER INPUT #0%: c'], 1, "Bad channel number", None),
    ("channel above 239", ['CLUSTER c: a$', 'CLUSTER INPUT #240%: c'], 1, "Bad channel number", None),
    ("channel not open", ['CLUSTER c: a$', 'PRINT CLUSTER c #5%: ALL'], 1, "File not open", None),
    ("missing file", ['CLUSTER c: a$', 'CLUSTER INPUT NAME "no_such_file.csv": c'],
     1, "no_such_file.csv", None),
    ("print row beyond the last", ['CLUSTER c: a$', 'SET CLUSTER c: NEW', 'PRINT CLUSTER c: ROW 2%'],
     1, "Upper bound index out of range", None),
    ("JSON$ of an array", ['DIM a(3)', 'PRINT JSON$(a)'], 1, "Expected a named cluster", None),
    ("SAFE mode refuses a file outside its folder",
     ['OPTION SAFE', 'CLUSTER c: a$', 'CLUSTER INPUT NAME "/etc/hostname": c'],
     1, "Accessing this file is not allowed in SAFE mode", None),
    ("SAFE mode writes no file",
     ['OPTION SAFE', 'CLUSTER c: a$', 'PRINT CLUSTER c NAME "@..\\safe\\x.txt": ALL'],
     1, "Only read or input access is allowed in SAFE mode", None),
    ("a line longer than the reader's room",
     ['CLUSTER c: a$', 'CLUSTER INPUT NAME "long_line.csv": c'],
     1, "Row 2 -- line too long", None),
]


def main():
    tv4gl = os.path.abspath(sys.argv[1])
    failures = 0
    with tempfile.TemporaryDirectory() as work:
        with open(os.path.join(work, "long_line.csv"), "w") as f:
            f.write("short\n" + ",".join(["x" * 1000] * 1100) + "\n")
        for name, lines, status, err_piece, out_piece in CASES:
            path = os.path.join(work, "case.tvsrc")
            with open(path, "w", newline="") as f:
                f.write("\n".join(lines) + "\n")
            run = subprocess.run([tv4gl, "-headless", path], cwd=work, capture_output=True,
                                 stdin=subprocess.DEVNULL)
            out = run.stdout.decode("latin-1")
            err = run.stderr.decode("latin-1")
            problems = []
            if run.returncode != status:
                problems.append("exit status %d, expected %d" % (run.returncode, status))
            if err_piece is not None and err_piece not in err + out:
                problems.append("error report lacks %r" % err_piece)
            if out_piece is not None and out_piece not in out:
                problems.append("output lacks %r" % out_piece)
            if problems:
                failures += 1
                print("FAIL %s: %s\n--- stdout:\n%s--- stderr:\n%s" % (name, "; ".join(problems), out, err))
    print("%d of %d cases failed" % (failures, len(CASES)))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
