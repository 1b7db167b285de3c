#!/usr/bin/env python3
"""The status texts the documentation quotes and the exception table of
docs/exceptions.md, checked against the status list.

  check_status_texts.py check STATUS_LIST TSV
      Every line of TSV (error number, TAB, text) must name a row of
      STATUS_LIST (runtime/status_list.inc) whose message is exactly that
      text. Exit status 1 and one line per difference otherwise.

  check_status_texts.py table STATUS_LIST EXCEPTIONS_MD
      The table of docs/exceptions.md (error, mnemonic, exception, ...) must
      list every row of STATUS_LIST once, with its mnemonic and exception
      number.

  check_status_texts.py extract STATUS_LIST MARKDOWN...
      Lists the places in the markdown files where a status number (or a
      mnemonic of the list) stands beside a quoted text, before or after it: "=" when the text is
      the row's message, "!" when it differs. A number next to a quoted text
      is not always a status (key codes, record-engine codes, detail texts
      given to an error), so each "!" line is read in its context before the
      list or the TSV is changed.
"""
import re
import sys

ROW = re.compile(
    r'^TV_STATUS(?:_DUP)?\(\d+, ([A-Z0-9_$]+), "[^"]*", .*?, -?\d+, (-?\d+), \d+, "((?:[^"\\]|\\.)*)"\)$', re.M)
FULL_ROW = re.compile(r'^TV_STATUS(?:_DUP)?\(\d+, [A-Z0-9_$]+, "([^"]*)", .*?, (-?\d+), (-?\d+), \d+, "', re.M)


def read_rows(path):
    """Error number -> (mnemonic, message), first row of each number."""
    rows = {}
    with open(path, encoding="utf-8") as f:
        for m in ROW.finditer(f.read()):
            text = re.sub(r'\\(.)', r'\1', m.group(3))  # a C escape stands for its character
            rows.setdefault(int(m.group(2)), (m.group(1), text))
    return rows


def check(list_path, tsv_path):
    rows = read_rows(list_path)
    bad = 0
    count = 0
    with open(tsv_path, encoding="utf-8") as f:
        for line_no, line in enumerate(f, 1):
            line = line.rstrip("\n")
            if not line or line.startswith("#"):
                continue
            number, text = line.split("\t", 1)
            count += 1
            row = rows.get(int(number))
            if row is None:
                print(f"{tsv_path}:{line_no}: no row has error number {number}")
                bad += 1
            elif row[1] != text:
                print(f"{tsv_path}:{line_no}: {number} {row[0]} reads {row[1]!r}, expected {text!r}")
                bad += 1
    if count == 0:
        print(f"{tsv_path}: no texts")
        return 1
    print(f"{count} quoted texts checked, {bad} differ")
    return 1 if bad else 0


def check_table(list_path, doc_path):
    """Every row's (error, mnemonic, exception) appears in the document's table, in order."""
    with open(list_path, encoding="utf-8") as f:
        rows = [(int(m.group(3)), m.group(1), int(m.group(2))) for m in FULL_ROW.finditer(f.read())]
    listed = []
    with open(doc_path, encoding="utf-8") as f:
        for line in f:
            m = re.match(r'^\| (-?\d+) \| ([A-Z0-9_$]+) \| (-?\d+) \|', line)
            if m:
                listed.append((int(m.group(1)), m.group(2), int(m.group(3))))
    if listed == rows:
        print(f"{len(rows)} rows listed as they are")
        return 0
    for want, got in zip(rows, listed):
        if want != got:
            print(f"{doc_path}: first difference: the list has {want}, the document {got}")
            break
    else:
        print(f"{doc_path}: {len(listed)} rows listed, the list has {len(rows)}")
    return 1


# A number (optionally followed by its mnemonic, bare or in parentheses) or a
# mnemonic alone, then the quoted text.
BY_NUMBER = re.compile(
    r'(?<![\w.#$%/-])(\d{1,3})(?: \(?([A-Z][A-Z0-9_$]*[A-Z0-9_$])(?:,|\))?)?(?: \(|,)? ?"([^"\n]+)"')
BY_MNEMONIC = re.compile(r'(?<![\w$])([A-Z][A-Z0-9_$]{2,}[A-Z0-9_$])\)?,? \(?"([^"\n]+)"')
TEXT_FIRST = re.compile(r'"([^"\n]{3,})" \((?:error |status )?(\d{1,3})(?:,? [A-Z][A-Z0-9_$]+)?\)')
OWN_TEXT = re.compile(r'\b(\d{1,3})\b[^.]*?\("([^"\n]+)" is the status\'s own text\)')


def extract(list_path, docs):
    rows = read_rows(list_path)
    by_mnemonic = {}
    for number, (mnemonic, _) in rows.items():
        by_mnemonic.setdefault(mnemonic, number)
    for doc in docs:
        with open(doc, encoding="utf-8") as f:
            lines = f.read().split("\n")
        for line_no, line in enumerate(lines, 1):
            found = []
            for m in BY_NUMBER.finditer(line):
                number, mnemonic = int(m.group(1)), m.group(2)
                if number in rows and (not mnemonic or mnemonic == rows[number][0]):
                    found.append((number, m.group(3)))
            for m in BY_MNEMONIC.finditer(line):
                if m.group(1) in by_mnemonic:
                    found.append((by_mnemonic[m.group(1)], m.group(2)))
            for m in TEXT_FIRST.finditer(line):
                if int(m.group(2)) in rows:
                    found.append((int(m.group(2)), m.group(1)))
            for m in OWN_TEXT.finditer(line):
                if int(m.group(1)) in rows:
                    found.append((int(m.group(1)), m.group(2)))
            for number, text in dict.fromkeys(found):
                mark = "=" if rows[number][1] == text else "!"
                print(f"{mark}\t{number}\t{text}\t{doc}:{line_no}")
    return 0


def main(argv):
    if len(argv) == 4 and argv[1] == "check":
        return check(argv[2], argv[3])
    if len(argv) == 4 and argv[1] == "table":
        return check_table(argv[2], argv[3])
    if len(argv) >= 4 and argv[1] == "extract":
        return extract(argv[2], argv[3:])
    print(__doc__)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
