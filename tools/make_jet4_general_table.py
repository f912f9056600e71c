#!/usr/bin/env python3
"""Writes the compiled table of one of the two General sort orders from its
per-character table: one tab-separated row per UTF-16 code unit U+0000..U+FFFF
with the columns code, class, inline, accent, unprintable, modifier, kana_flag,
elements (hex bytes, empty cell = nothing). `legacy` is the order of Access
2000-2003 (jet4-general.tsv), `2010` the one of Access 2010 and later
(ace-general.tsv).

The two orders cut their inline bytes into sort codes differently, and the
`elements` cell of every row is checked against the cut of its order: in the
legacy order a byte that is by itself the whole inline cell of some row is a
one-byte code and any other byte starts a two-byte code; in the 2010 order
codes are two bytes, four when they start with FD, and a byte left alone at
the end of a cell is a code by itself.

The rows are stored as runs: consecutive code units of one class and one shape
whose inline bytes (or unprintable code) grow by the same step from one code
unit to the next. Cells that change inside a run without following a step
(the accent of each letter of "À Á Â Ã …", a modifier, a kana flag) are kept
per code unit in a side table of three bytes each. Before writing, every row
is decoded back from the runs and compared with the input.

    python3 tools/make_jet4_general_table.py legacy jet4-general.tsv platform/jet/index/jet4_general_table.cc
    python3 tools/make_jet4_general_table.py 2010 ace-general.tsv platform/jet/index/ace_general_table.cc
"""
import sys

CLASSES = ["ignored", "simple", "with-accent", "unprintable", "accent-modifier", "kana", "surrogate"]
CLASS_ENUM = ["kIgnored", "kSimple", "kWithAccent", "kUnprintable", "kAccentModifier", "kKana", "kSurrogate"]
HAS_INLINE = {"simple", "with-accent", "kana", "surrogate"}

# What the compiled runs can hold (see Jet4Run in jet4_general_table.h).
MAX_INLINE, MAX_ACCENT, MAX_ELEMENTS = 8, 3, 4

ORDERS = {
    "legacy": dict(runs="kJet4GeneralRuns", count="kJet4GeneralRunCount", details="kJet4GeneralDetails",
                   title="the Jet 4 General (legacy) sort order"),
    "2010": dict(runs="kAceGeneralRuns", count="kAceGeneralRunCount", details="kAceGeneralDetails",
                 title="the General sort order of Access 2010 and later"),
}


def hex_bytes(cell):
    return bytes.fromhex(cell) if cell else b""


def read_rows(path):
    rows = []
    with open(path, encoding="ascii") as f:
        header = f.readline().rstrip("\n").split("\t")
        if header != ["code", "class", "inline", "accent", "unprintable", "modifier", "kana_flag", "elements"]:
            sys.exit("unexpected header: %r" % header)
        for expected, line in enumerate(f):
            code, cls, inline, accent, unp, mod, kana, elements = line.rstrip("\n").split("\t")
            if int(code[2:], 16) != expected:
                sys.exit("row %d: code %s out of order" % (expected, code))
            if cls not in CLASSES:
                sys.exit("row %s: unknown class %s" % (code, cls))
            row = dict(
                cls=cls,
                inline=hex_bytes(inline),
                accent=hex_bytes(accent),
                unp=hex_bytes(unp),
                mod=hex_bytes(mod),
                kana=int(kana) if kana else 0,
                elements=int(elements) if elements else 0,
            )
            if (len(row["inline"]) > MAX_INLINE or len(row["accent"]) > MAX_ACCENT or len(row["unp"]) > 1
                    or len(row["mod"]) > 1):
                sys.exit("row %s: a cell is longer than the engine stores" % code)
            if (len(row["inline"]) > 0) != (cls in HAS_INLINE) or (row["elements"] > 0) != (len(row["inline"]) > 0):
                sys.exit("row %s: inline bytes and elements do not fit its class" % code)
            if 0 in row["accent"] or 0 in row["mod"]:
                sys.exit("row %s: a 00 accent or modifier byte cannot be stored" % code)
            if row["elements"] > MAX_ELEMENTS:
                sys.exit("row %s: more than %d elements" % (code, MAX_ELEMENTS))
            rows.append(row)
    if len(rows) != 0x10000:
        sys.exit("%d rows instead of 65536" % len(rows))
    return rows


def legacy_codes(rows):
    """The number of sort codes of each row's inline cell, cut the legacy way."""
    whole = {r["inline"][0] for r in rows if len(r["inline"]) == 1}

    def count(cell):
        n, i = 0, 0
        while i < len(cell):
            i += 1 if cell[i] in whole else 2
            n += 1
        return n if i == len(cell) else None
    return [count(r["inline"]) for r in rows]


def codes_2010(rows):
    """The number of sort codes of each row's inline cell, cut the 2010 way."""
    def count(cell):
        n, i = 0, 0
        while i < len(cell):
            i += 4 if cell[i] == 0xFD else 2
            n += 1
        return n if i <= len(cell) + 1 else None
    return [count(r["inline"]) for r in rows]


def check_elements(rows, order):
    counts = legacy_codes(rows) if order == "legacy" else codes_2010(rows)
    for code, (row, n) in enumerate(zip(rows, counts)):
        if row["inline"] and n != row["elements"]:
            sys.exit("U+%04X: %r elements by the %s cut, %d in the table" % (code, n, order, row["elements"]))


def shape(row):
    return (row["cls"], len(row["inline"]), row["elements"], len(row["unp"]) > 0)


def stepped(row):
    """The cell that may grow by a step along a run, as an integer (or None)."""
    if row["inline"]:
        return int.from_bytes(row["inline"], "big")
    if row["unp"]:
        return row["unp"][0]
    return None


def details(row):
    """The cells kept constant along a run, or per code unit in the side table."""
    a = (row["accent"] + row["mod"]).ljust(MAX_ACCENT, b"\0")
    return (a[0], a[1], a[2], row["kana"])


def make_runs(rows):
    runs = []
    for code, row in enumerate(rows):
        if runs:
            r = runs[-1]
            n = code - r["first"]
            if shape(row) == r["shape"]:
                value = stepped(row)
                ok = True
                if value is not None:
                    delta = value - r["start"]
                    if r["step"] is None:
                        ok = n == 1 and -32768 <= delta <= 32767
                        if ok:
                            r["step"] = delta
                    else:
                        ok = delta == r["step"] * n
                if ok:
                    r["details"].append(details(row))
                    continue
        runs.append(dict(first=code, shape=shape(row), start=stepped(row), step=None, details=[details(row)]))
    return runs


def decode(runs, side, code):
    """One row rebuilt from the encoded runs, in the reader's shape."""
    lo, hi = 0, len(runs)
    while hi - lo > 1:
        mid = (lo + hi) // 2
        if runs[mid][0] <= code:
            lo = mid
        else:
            hi = mid
    first, cls, layout, inline0, step, detail = runs[lo]
    k = code - first
    inline_len = layout & 0xF
    elements = (layout >> 4) & 7
    per_unit = (layout >> 7) & 1
    if per_unit:
        a0, a1, a2, kana = side[detail + 4 * k: detail + 4 * k + 4]
    else:
        a0, a1, a2, kana = (detail >> 16) & 0xFF, (detail >> 8) & 0xFF, detail & 0xFF, (layout >> 8) & 3
    name = CLASSES[cls]
    row = dict(cls=name, inline=b"", accent=b"", unp=b"", mod=b"", kana=kana, elements=elements)
    if inline_len:
        row["inline"] = (inline0 + step * k).to_bytes(inline_len, "big")
    if name == "unprintable":
        row["unp"] = bytes([(inline0 + step * k) & 0xFF])
    acc = bytes(b for b in (a0, a1, a2) if b)
    if name == "accent-modifier":
        row["mod"] = acc
    else:
        row["accent"] = acc
    return row


def encode(runs):
    encoded, side = [], []
    for r in runs:
        cls, inline_len, elements, has_unp = r["shape"]
        step = r["step"] or 0
        start = r["start"] or 0
        layout = inline_len | (elements << 4)
        distinct = set(r["details"])
        if len(distinct) == 1:
            a0, a1, a2, kana = r["details"][0]
            detail = (a0 << 16) | (a1 << 8) | a2
            layout |= kana << 8
        else:
            layout |= 0x80
            detail = len(side)
            for d in r["details"]:
                side.extend(d)
        if detail > 0xFFFFFFFF:
            sys.exit("side table too large")
        encoded.append((r["first"], CLASSES.index(cls), layout, start, step, detail))
    return encoded, side


def main():
    if len(sys.argv) != 4 or sys.argv[1] not in ORDERS:
        sys.exit(__doc__)
    order, names = sys.argv[1], ORDERS[sys.argv[1]]
    rows = read_rows(sys.argv[2])
    check_elements(rows, order)
    runs, side = encode(make_runs(rows))
    for code, row in enumerate(rows):
        got = decode(runs, side, code)
        if got != row:
            sys.exit("U+%04X decodes as %r instead of %r" % (code, got, row))

    out = []
    out.append("// Generated by tools/make_jet4_general_table.py from the per-character table")
    out.append("// of %s. Do not edit: run the script again." % names["title"])
    out.append("// %d runs cover U+0000..U+FFFF, with %d bytes of per-character details." % (len(runs), len(side)))
    out.append('#include "platform/jet/index/jet4_general_table.h"')
    out.append("")
    out.append("namespace zorpa::jet {")
    out.append("")
    out.append("using enum Jet4CharClass;")
    out.append("")
    out.append("const Jet4Run %s[%d] = {" % (names["runs"], len(runs)))
    for first, cls, layout, start, step, detail in runs:
        out.append("    {0x%04X, %s, 0x%03X, 0x%X, %d, 0x%X}," % (first, CLASS_ENUM[cls], layout, start, step, detail))
    out.append("};")
    out.append("const size_t %s = %d;" % (names["count"], len(runs)))
    out.append("")
    out.append("const uint8_t %s[%d] = {" % (names["details"], max(1, len(side))))
    for i in range(0, len(side), 24):
        out.append("    " + " ".join("0x%02X," % b for b in side[i:i + 24]))
    out.append("};")
    out.append("")
    out.append("}  // namespace zorpa::jet")
    with open(sys.argv[3], "w", encoding="ascii") as f:
        f.write("\n".join(out) + "\n")
    print("%d runs, %d detail bytes" % (len(runs), len(side)))


if __name__ == "__main__":
    main()
