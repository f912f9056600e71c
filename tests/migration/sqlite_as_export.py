#!/usr/bin/env python3
"""A stand-in for `zorpa-db export` that reads a migrated table through the
sqlite3 shell instead of our engine, for tests/oracle/compare_exports.mjs to
set against mdb-export and mdb-reader:

  sqlite_as_export.py tables FILE          the tables, as zorpa-db names them
  sqlite_as_export.py export FILE TABLE    TABLE read from $ZORPA_MIGRATED/<name of FILE>.db

The column types come from `zorpa-db schema` (the Access side); every value
comes from the sqlite3 shell's CSV output of quote(column), and is written in
our export's format (tests/oracle/export_format.mjs). A complex column is
rebuilt from its child table, values joined by « ; » in the order they came.
"""
import csv
import io
import os
import re
import struct
import subprocess
import sys

ZORPA_DB = os.environ["ZORPA_DB"]
MIGRATED = os.environ["ZORPA_MIGRATED"]
COLUMN = re.compile(r"^  colonne « (.*) » : (.*)$")


def run(args):
    return subprocess.run(args, check=True, capture_output=True).stdout


def access_columns(file, table):
    out = run([ZORPA_DB, "schema", file, table]).decode("utf-8")
    columns = []
    for line in out.splitlines():
        m = COLUMN.match(line)
        if m:
            kind = m.group(2).split(" — ")[0]
            calculated = re.match(r"Calculé \((.*)\) : ", kind)
            columns.append((m.group(1), calculated.group(1) if calculated else kind))
    return columns


def quoted(name):
    return '"' + name.replace('"', '""') + '"'


def sqlite_rows(db, sql):
    text = run(["sqlite3", "-csv", db, sql]).decode("utf-8")
    return list(csv.reader(io.StringIO(text, newline="")))


def literal(sql):
    """The value of an SQL literal as quote() writes it."""
    if sql == "NULL":
        return None
    if sql.startswith("'"):
        return sql[1:-1].replace("''", "'")
    if sql.startswith("X'"):
        return bytes.fromhex(sql[2:-1])
    if re.fullmatch(r"-?\d+", sql):
        return int(sql)
    return float(sql)


def shortest_single(x):
    f = struct.unpack("f", struct.pack("f", x))[0]
    for digits in range(1, 10):
        text = f"{f:.{digits}g}"
        if struct.unpack("f", struct.pack("f", float(text)))[0] == f:
            return js_number(float(text), text)
    return repr(f)


def js_number(x, text=None):
    """A number written as JavaScript's String() does (1e+21, 1e-7, 0.5)."""
    if x == int(x) and abs(x) < 1e21:
        return str(int(x)) if not (x == 0 and str(x).startswith("-")) else "0"
    text = repr(x) if text is None else text
    m = re.fullmatch(r"(-?[\d.]+)e([+-])0*(\d+)", text)
    if m:
        return f"{m.group(1)}e{m.group(2)}{m.group(3)}"
    return text


def currency(v):
    sign = "-" if v < 0 else ""
    return f"{sign}{abs(v) // 10000}.{abs(v) % 10000:04d}"


def cell(kind, v):
    if v is None:
        return ""
    if kind == "Monétaire":
        return currency(v)
    if kind in ("Réel double",):
        return js_number(v)
    if kind == "Réel simple":
        return shortest_single(v)
    if kind == "Date/Heure":
        return v
    if kind == "Date/heure étendue":
        date, _, time = v.partition(" ")
        whole, _, fraction = time.partition(".")
        return '"' + date.replace("-", ".") + " " + whole + "." + fraction.ljust(9, "0") + '"'
    if kind in ("Binaire", "Objet OLE") or isinstance(v, bytes):
        return v.hex()
    if kind.startswith("Décimal") or kind == "N° de réplication" or isinstance(v, str):
        if kind.startswith("Décimal") or kind == "N° de réplication":
            return v
        return '"' + v.replace('"', '""') + '"'
    return str(v)


def child_name(table, column, kind):
    m = re.match(r"Historique des versions de « (.*) »", kind)
    if m:
        return table + "_" + m.group(1) + "_historique", 2, 0
    if kind == "Pièce jointe":
        return table + "_" + column, 3, 0  # the file's name, first of the three
    return table + "_" + column, 1, 0


def complex_cells(db, table, column, kind):
    """By the row's key (a tuple of quote() texts), the joined text."""
    child, values, shown = child_name(table, column, kind)
    info = sqlite_rows(db, f"SELECT name FROM pragma_table_info({quoted(child).replace(chr(34), chr(39))})")
    names = [r[0] for r in info]
    keys = names[: len(names) - values]
    select = ", ".join(f"quote({quoted(n)})" for n in keys + [names[len(keys) + shown]])
    joined = {}
    for row in sqlite_rows(db, f"SELECT {select} FROM {quoted(child)} ORDER BY rowid"):
        key, value = tuple(row[: len(keys)]), literal(row[-1])
        joined.setdefault(key, []).append(value)
    return keys, {k: '"' + ";".join(v).replace('"', '""') + '"' for k, v in joined.items()}


def export(file, table):
    db = os.path.join(MIGRATED, os.path.basename(file) + ".db")
    columns = access_columns(file, table)
    plain = [(n, k) for n, k in columns if not is_complex(k)]
    complex_columns = {n: complex_cells(db, table, n, k) for n, k in columns if is_complex(k)}
    key_names = next(iter(complex_columns.values()))[0] if complex_columns else []
    select = ", ".join([f"quote({quoted(n)})" for n, _ in plain] + [f"quote({quoted(n)})" for n in key_names])
    out = [",".join('"' + n.replace('"', '""') + '"' for n, _ in columns)]
    for row in sqlite_rows(db, f"SELECT {select} FROM {quoted(table)} ORDER BY rowid"):
        values = dict(zip([n for n, _ in plain], row))
        key = tuple(row[len(plain):])
        fields = []
        for name, kind in columns:
            if is_complex(kind):
                fields.append(complex_columns[name][1].get(key, ""))
            else:
                fields.append(cell(kind, literal(values[name])))
        out.append(",".join(fields))
    sys.stdout.write("\r\n".join(out) + "\r\n")


def is_complex(kind):
    return kind.startswith(("Historique des versions", "Valeurs multiples", "Pièce jointe"))


def main():
    if sys.argv[1] == "tables":
        sys.stdout.buffer.write(run([ZORPA_DB, "tables", sys.argv[2]]))
    elif sys.argv[1] == "export":
        export(sys.argv[2], sys.argv[3])
    else:
        sys.exit(2)


if __name__ == "__main__":
    main()
