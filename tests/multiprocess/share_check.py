#!/usr/bin/env python3
"""Shared use of one file by several programs, checked from outside.

  share_check.py kill --zorpa-db Z --writer W --dir D [--kills N] [--seconds S]
      Kills a writer (kill -9) at random moments of its stream of saves, N times
      over a Jet 3 and a Jet 4 file made by `zorpa-db demo`; after each kill the
      file must reopen, `zorpa-db check` find nothing, mdb-export read it, and its
      rows be exactly the acknowledged commits (the one in flight may or may not
      be there).
  share_check.py concurrent --zorpa-db Z --writer W --dir D [--writers K] [--operations M]
      K writers save into one file at once; at the end every acknowledged change
      is there and nothing else, the file checks clean, and every conflict a
      writer reported is a change another writer had really committed. With
      --kill-one, one more writer is killed (kill -9) and started again and
      again meanwhile: the others put its cut commits back and go on.
  share_check.py log --zorpa-db Z --writer W --dir D
      A writer's log, cut at every byte as a kill could leave it, reads back as
      its whole records and one unfinished line; a writer started on a cut log
      adds whole records of its own.
  share_check.py compact --zorpa-db Z --dir D [--kills N] [--rows R]
      Kills `zorpa-db compacter FILE` (kill -9) at random moments, N times, on a
      demo file of R rows with half of them deleted, put back before each run:
      after each kill the file is either as it was or its compacted copy,
      checks clean and holds the same rows as mdb-export reads them.
  share_check.py readers --zorpa-db Z --dir D [--writers K] [--rows N]
      K `zorpa-db import` processes add N rows each to one file while `zorpa-db
      check`, `export` and `query` run over and over beside them. Every read
      must see one whole state: the check finds nothing, the CSV parses, the
      row count never goes back. Every imported row arrives, none refused.
Prints its figures on the last lines. Exit code 77 (skipped) without mdb-export
(kill, concurrent and compact, which compare with it).
"""
import argparse, csv, io, os, random, shutil, signal, subprocess, sys, time


def run(*args, check=True):
    p = subprocess.run(list(args), capture_output=True, text=True)
    if check and p.returncode != 0:
        raise SystemExit(f"FAILED: {' '.join(args)} -> {p.returncode}\n{p.stdout}\n{p.stderr}")
    return p


def exported_rows(path):
    """The products as mdb-export reads them: name -> Prix HT in hundredths."""
    out = run("mdb-export", path, "produits").stdout
    rows = {}
    for r in csv.DictReader(io.StringIO(out)):
        price = r["Prix HT"]
        if r["Produit"] in rows:
            raise SystemExit(f"FAILED: two rows named {r['Produit']} in {path}")
        rows[r["Produit"]] = round(float(price) * 100) if price != "" else None
    return rows


def check_file(zorpa_db, path):
    # Reopening first: a commit cut short is put back before anyone else reads.
    run(zorpa_db, "check", path)
    return exported_rows(path)


# A writer's log records (share_writer.cc): kind, then its fields; the number
# of fields and which of them are whole numbers, by kind.
RECORD_SHAPES = {
    "T": (5, (1, 4)),  # T stamp op name value
    "A": (5, (1, 4)),  # A stamp op name value
    "C": (6, (1, 4, 5)),  # C stamp U name shown found
    "G": (5, (1, 4)),  # G stamp U name shown
    "B": ((3, 4), ()),  # B op name [value]
}


def parse(line):
    """The fields of one log line, or None where it is not a whole record."""
    p = line.split("\t")
    shape = RECORD_SHAPES.get(p[0])
    if shape is None:
        return None
    counts, numbers = shape
    if len(p) not in (counts if isinstance(counts, tuple) else (counts,)):
        return None
    if p[0] != "B" and p[2] not in ("I", "U", "D"):
        return None
    try:
        for i in numbers:
            int(p[i])
    except ValueError:
        return None
    return p


def read_records(path, offset=0):
    """The records written to a log from byte offset on: (records, cut, end).

    A record is a line with its newline. A writer killed during the write of a
    line leaves its start only, without the newline: that is `cut`, the killed
    writer's unfinished record, never read as one. `end` is where the log ends
    now; a writer started after the kill first ends the cut line with a newline
    (the empty line skipped here), so reading on from `end` gives its records
    alone. A whole line that is not a record is a fault of the writer."""
    if not os.path.exists(path):  # killed before it could start (the sanitizers slow that down)
        return [], "", offset
    with open(path, "rb") as f:
        f.seek(offset)
        data = f.read()
    text = data.decode("utf-8", errors="replace")
    lines = text.split("\n")
    records = []
    for line in lines[:-1]:
        if line == "":
            continue
        p = parse(line)
        if p is None:
            raise SystemExit(f"FAILED: {path} holds a line that is not a record: {line!r}")
        records.append(p)
    return records, lines[-1], offset + len(data)


def apply(state, op, name, value):
    if op == "D":
        state.pop(name, None)
    else:
        state[name] = value


def kill_run(a):
    kills_per_file = max(1, a.kills // 2)
    total_kills = acked = inflight_kept = inflight_lost = cut_records = 0
    deadline = time.monotonic() + a.seconds
    for version in ("--jet3", "--jet4"):
        db = os.path.join(a.dir, f"kill{version[2:]}.mdb")
        log = db + ".log"
        for p in (db, log, db + "-journal", db[:-4] + ".ldb"):
            if os.path.exists(p):
                os.remove(p)
        run(a.zorpa_db, "demo", db, version)
        expected = exported_rows(db)
        seen = 0  # bytes of the log read so far
        rng = random.Random(a.seed + len(version))
        for k in range(kills_per_file):
            if time.monotonic() > deadline:
                raise SystemExit(f"FAILED: over the time limit after {total_kills} kills")
            w = subprocess.Popen([a.writer, db, log, "1", str(rng.randrange(1 << 30)), "100000000"],
                                 stderr=subprocess.PIPE)
            time.sleep(rng.uniform(0.005, 0.12))
            w.send_signal(signal.SIGKILL)
            _, err = w.communicate()
            if w.returncode != -signal.SIGKILL:
                raise SystemExit(f"FAILED: the writer ended by itself ({w.returncode}): {err.decode()}")
            total_kills += 1
            lines, cut, seen = read_records(log, seen)
            cut_records += cut != ""
            inflight = None
            for p in lines:
                if p[0] == "T":
                    inflight = (p[2], p[3], int(p[4]))
                elif p[0] == "A":
                    apply(expected, p[2], p[3], int(p[4]))
                    acked += 1
                    inflight = None
                elif p[0] in ("B",):
                    inflight = None
            actual = check_file(a.zorpa_db, db)
            if actual == expected:
                if inflight:
                    inflight_lost += 1
                continue
            if inflight:
                with_it = dict(expected)
                apply(with_it, *inflight)
                if actual == with_it:
                    expected = with_it
                    inflight_kept += 1
                    continue
            missing = {n: v for n, v in expected.items() if actual.get(n, "absent") != v}
            extra = {n: v for n, v in actual.items() if expected.get(n, "absent") != v}
            raise SystemExit(f"FAILED after kill {k + 1} of {db}: in flight {inflight}\n"
                             f"expected but not found: {missing}\nfound but not expected: {extra}")
    print(f"kills: {total_kills}, acknowledged commits: {acked}, "
          f"commit in flight at the kill found done: {inflight_kept}, not done: {inflight_lost}, "
          f"log lines cut by the kill: {cut_records}")


def read_log(path):
    """The whole records of a log (a killed writer's last line may be cut; a
    writer killed before it could start, slowed by the sanitizers say, left none)."""
    return read_records(path)[0]


def in_flight(lines):
    """The commit a killed writer had under way: its last T with no A or B after it."""
    last = None
    for p in lines:
        if p[0] == "T":
            last = p
        elif p[0] in "AB":
            last = None
    return last


def possible_ends(initial, ops):
    """Every final value of one row (None: absent) that its ops, some of them
    perhaps undone (a commit in flight when its writer was killed), can give."""
    ends = set()
    maybe = [i for i, (_, sure, _) in enumerate(ops) if not sure]
    for mask in range(1 << len(maybe)):
        skipped = {maybe[b] for b in range(len(maybe)) if mask >> b & 1}
        value = initial
        for i, (op, _, v) in enumerate(ops):
            if i not in skipped:
                value = None if op == "D" else v
        ends.add(value)
    return ends


def concurrent_run(a):
    db = os.path.join(a.dir, "shared.mdb")
    for f in os.listdir(a.dir):
        if f.startswith("shared."):
            os.remove(os.path.join(a.dir, f))
    run(a.zorpa_db, "demo", db, "--jet4")
    initial = exported_rows(db)
    logs = [f"{db}.{i}.log" for i in range(a.writers)]
    procs = [subprocess.Popen([a.writer, db, logs[i], str(i + 1), str(a.seed + i), str(a.operations)],
                              stderr=subprocess.PIPE) for i in range(a.writers)]
    # With --kill-one, one more writer (number 0) is killed with kill -9 at
    # random moments and started again while the others save.
    victim_logs = []
    rng = random.Random(a.seed)
    while a.kill_one and procs[0].poll() is None:
        victim_logs.append(f"{db}.victim{len(victim_logs)}.log")
        v = subprocess.Popen([a.writer, db, victim_logs[-1], "0", str(rng.randrange(1 << 30)), "100000000"],
                             stderr=subprocess.PIPE)
        time.sleep(rng.uniform(0.005, 0.1))
        v.send_signal(signal.SIGKILL)
        _, err = v.communicate()
        if v.returncode != -signal.SIGKILL:
            raise SystemExit(f"FAILED: the killed writer ended by itself ({v.returncode}): {err.decode()}")
    for i, p in enumerate(procs):
        _, err = p.communicate(timeout=600)
        if p.returncode != 0:
            raise SystemExit(f"FAILED: writer {i + 1} ended with {p.returncode}: {err.decode()}")
    if not a.kill_one and os.path.exists(db[:-4] + ".ldb"):
        raise SystemExit("FAILED: the lock file is still there after the last program closed")
    events = []  # (writer, fields, sure)
    for i, log in enumerate(logs):
        events += [(i + 1, p, True) for p in read_log(log)]
    for log in victim_logs:
        lines = read_log(log)
        flying = in_flight(lines)
        events += [(0, p, True) for p in lines if p is not flying]
        if flying:
            events.append((0, flying, False))
    stamped = sorted((e for e in events if e[1][0] in "ACG" or not e[2]), key=lambda e: int(e[1][1]))
    ops = {}  # name -> [(op, sure, value)] in commit order
    committed_values = {}  # (name, value) -> writers whose commit (maybe) wrote it
    deleted = {}
    acked = conflicts = gone = 0
    for writer, p, sure in stamped:
        kind = p[0]
        if kind in "AT":
            acked += kind == "A"
            ops.setdefault(p[3], []).append((p[2], sure, int(p[4])))
            if p[2] == "D":
                deleted.setdefault(p[3], set()).add(writer)
            else:
                committed_values.setdefault((p[3], int(p[4])), set()).add(writer)
        elif kind == "C":
            conflicts += 1
            name, found = p[3], int(p[5])
            if not committed_values.get((name, found), set()) - {writer}:
                raise SystemExit(f"FAILED: writer {writer} reported a conflict on {name} (found {found}) "
                                 "that no other writer's commit explains")
        elif kind == "G":
            gone += 1
            if not deleted.get(p[3], set()) - {writer}:
                raise SystemExit(f"FAILED: writer {writer} found {p[3]} deleted, but nobody else deleted it")
    busy = sum(1 for _, p, _ in events if p[0] == "B")
    actual = check_file(a.zorpa_db, db)
    wrong = {}
    for name in set(initial) | set(ops) | set(actual):
        ends = possible_ends(initial.get(name), ops.get(name, []))
        if actual.get(name) not in ends:
            wrong[name] = (actual.get(name), sorted(ends, key=str))
    if wrong:
        raise SystemExit(f"FAILED: rows not as committed (found, possible): {wrong}")
    attempts = sum(1 for _, p, _ in events if p[0] in "TCGB")
    print(f"writers: {a.writers}" + (f" and one killed {len(victim_logs)} times" if a.kill_one else "") +
          f", operations tried: {attempts}, acknowledged commits: {acked}, "
          f"conflicts (changed meanwhile): {conflicts}, deleted meanwhile: {gone}, busy: {busy}, "
          f"rows at the end: {len(actual)}")


def readers_run(a):
    db = os.path.join(a.dir, "shared.mdb")
    for f in os.listdir(a.dir):
        if f.startswith("shared."):
            os.remove(os.path.join(a.dir, f))
    run(a.zorpa_db, "demo", db, "--jet4")
    initial = len(list(csv.reader(io.StringIO(run(a.zorpa_db, "export", db, "produits").stdout)))) - 1
    csvs = []
    for w in range(a.writers):
        path = os.path.join(a.dir, f"shared.{w}.csv")
        with open(path, "w", encoding="utf-8") as f:
            f.write("Catégorie,Produit,Prix HT\n")
            for n in range(a.rows):
                f.write(f"Riz,w{w}-{n},{n % 97}.{n % 100:02d}\n")
        csvs.append(path)
    importers = [subprocess.Popen([a.zorpa_db, "import", db, "produits", c], stdout=subprocess.PIPE,
                                  stderr=subprocess.PIPE, text=True) for c in csvs]
    reads = {"check": 0, "export": 0, "query": 0}
    last = {"export": initial, "query": initial}

    def read_once(kind):
        if kind == "check":
            p = run(a.zorpa_db, "check", db, check=False)
            if p.returncode != 0 or "aucun problème" not in p.stdout:
                raise SystemExit(f"FAILED: check during the imports ({p.returncode}):\n{p.stdout}{p.stderr}")
            return
        args = ["export", db, "produits"] if kind == "export" else \
            ["query", db, "SELECT [N°], Produit, [Prix HT] FROM produits WHERE [Prix HT] >= 0"]
        p = run(a.zorpa_db, *args, check=False)
        if p.returncode != 0:
            raise SystemExit(f"FAILED: {kind} during the imports ({p.returncode}): {p.stderr}")
        rows = list(csv.reader(io.StringIO(p.stdout)))
        width = len(rows[0])
        numbers = set()
        for r in rows[1:]:
            if len(r) != width:
                raise SystemExit(f"FAILED: {kind} gave a row of {len(r)} fields instead of {width}: {r}")
            numbers.add(r[0])
        if len(numbers) != len(rows) - 1:
            raise SystemExit(f"FAILED: {kind} gave one N° twice")
        if len(rows) - 1 < last[kind]:
            raise SystemExit(f"FAILED: {kind} gave {len(rows) - 1} rows after {last[kind]}")
        last[kind] = len(rows) - 1

    kinds = ["check", "export", "query"]
    while any(p.poll() is None for p in importers):
        kind = kinds[sum(reads.values()) % 3]
        read_once(kind)
        reads[kind] += 1
    for w, p in enumerate(importers):
        out, err = p.communicate()
        if p.returncode != 0:
            raise SystemExit(f"FAILED: import {w} ended with {p.returncode}: {out}{err}")
    for kind in kinds:
        read_once(kind)
    final = run(a.zorpa_db, "export", db, "produits").stdout
    names = {r["Produit"] for r in csv.DictReader(io.StringIO(final))}
    missing = [f"w{w}-{n}" for w in range(a.writers) for n in range(a.rows) if f"w{w}-{n}" not in names]
    if missing:
        raise SystemExit(f"FAILED: {len(missing)} imported rows are missing, {missing[:5]} first")
    print(f"writers: {a.writers} of {a.rows} rows, all arrived; reads beside them: "
          f"{reads['check']} check, {reads['export']} export, {reads['query']} query, each of one whole state")


def log_run(a):
    """The log read back after a kill at any instant: a writer's log is cut at
    every byte in turn; the reader must give exactly the lines whole before the
    cut and keep the rest as the unfinished record; a writer started on the cut
    log must give records of its own, none joined to the cut line."""
    db = os.path.join(a.dir, "log.mdb")
    log = db + ".log"
    for p in (db, log, db + "-journal", db[:-4] + ".ldb"):
        if os.path.exists(p):
            os.remove(p)
    run(a.zorpa_db, "demo", db, "--jet4")
    run(a.writer, db, log, "1", str(a.seed), "40")
    with open(log, "rb") as f:
        whole = f.read()
    records, cut, end = read_records(log)
    if cut != "" or end != len(whole) or not records or whole.count(b"\n") != len(records):
        raise SystemExit(f"FAILED: a finished writer's log read as {len(records)} records, cut {cut!r}")
    part = log + ".part"
    line_ends = [i + 1 for i, b in enumerate(whole) if b == ord("\n")]
    for at in range(len(whole) + 1):
        with open(part, "wb") as f:
            f.write(whole[:at])
        got, cut, end = read_records(part)
        complete = sum(1 for e in line_ends if e <= at)
        start = line_ends[complete - 1] if complete else 0
        if got != records[:complete] or cut != whole[start:at].decode("utf-8", errors="replace") or end != at:
            raise SystemExit(f"FAILED: a log cut at byte {at} read as {len(got)} records and cut {cut!r}, "
                             f"not {complete} and {whole[start:at]!r}")
    # A writer after a kill: cut in the middle of a line, just before its newline, and just after it.
    middle = line_ends[3] + (line_ends[4] - line_ends[3]) // 2
    for at in (middle, line_ends[4] - 1, line_ends[4]):
        with open(part, "wb") as f:
            f.write(whole[:at])
        run(a.writer, db, part, "2", str(a.seed + at), "5")
        with open(part, "rb") as f:
            after = f.read()
        ended = whole[:at] + (b"" if at in line_ends else b"\n")
        if not after.startswith(ended):
            raise SystemExit(f"FAILED: the writer after a cut at byte {at} did not start a line of its own: "
                             f"{after[len(ended) - 40:len(ended) + 40]!r}")
        # Read on from where the reader stopped at the kill, as the kill run does.
        got, cut, end = read_records(part, at)
        steps = sum(1 for p in got if p[0] in "ABCG")
        if cut != "" or steps != 5:
            raise SystemExit(f"FAILED: the writer after a cut at byte {at} logged {got}, cut {cut!r}")
    os.remove(part)
    print(f"log of {len(records)} records read back cut at each of its {len(whole) + 1} bytes; "
          "writers after a cut log whole records")


def compact_run(a):
    """kill -9 at random moments of `zorpa-db compacter FILE`, the file put
    back to its uncompacted state before each run: after each kill the file
    is whole, either as it was or as its compacted copy, and reads the same."""
    db = os.path.join(a.dir, "compacter.mdb")
    original = db + ".original"
    for path in (db, original):
        if os.path.exists(path):
            os.remove(path)
    run(a.zorpa_db, "demo", original, "--rows", str(a.rows))
    # Half the rows deleted: half the file to give back.
    run(a.zorpa_db, "sql", original, f"DELETE FROM produits WHERE [N°] <= {a.rows // 2}")
    expected = exported_rows(original)
    shutil.copyfile(original, db)
    start = time.monotonic()
    run(a.zorpa_db, "compacter", db)
    whole = time.monotonic() - start
    compacted_size = os.path.getsize(db)
    if check_file(a.zorpa_db, db) != expected:
        raise SystemExit("FAILED: the compacted file does not hold the rows of the original")
    rng = random.Random(a.seed)
    kept = replaced = 0
    for k in range(a.kills):
        shutil.copyfile(original, db)
        p = subprocess.Popen([a.zorpa_db, "compacter", db], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        time.sleep(rng.uniform(0, whole * 1.2))
        p.send_signal(signal.SIGKILL)
        p.wait()
        size = os.path.getsize(db)
        if size == os.path.getsize(original):
            kept += 1
        elif size == compacted_size:
            replaced += 1
        else:
            raise SystemExit(f"FAILED after kill {k + 1}: the file has {size} bytes, neither the original nor its copy")
        if check_file(a.zorpa_db, db) != expected:
            raise SystemExit(f"FAILED after kill {k + 1}: the rows differ from the original's")
    # What a killed compaction leaves beside the file, its unfinished copy, the next one removes and says so.
    left = [name for name in os.listdir(a.dir) if ".compactage-" in name]
    last = subprocess.run([a.zorpa_db, "compacter", db], capture_output=True, text=True)
    if last.returncode != 0:
        raise SystemExit(f"FAILED: the compaction after the kills failed: {last.stdout}{last.stderr}")
    still = [name for name in os.listdir(a.dir) if ".compactage-" in name]
    if still:
        raise SystemExit(f"FAILED: copies left by killed compactions are still there: {still}")
    if last.stdout.count("laissé par un compactage interrompu") != len(left):
        raise SystemExit(f"FAILED: {len(left)} copies were left, the compaction said: {last.stdout}")
    print(f"kills: {a.kills}, file left as it was: {kept}, replaced by its compacted copy: {replaced}, "
          f"compaction alone: {whole:.2f} s")


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("mode", choices=["kill", "concurrent", "readers", "log", "compact"])
    ap.add_argument("--zorpa-db", required=True)
    ap.add_argument("--writer")
    ap.add_argument("--dir", required=True)
    ap.add_argument("--kills", type=int, default=240)
    ap.add_argument("--seconds", type=float, default=150)
    ap.add_argument("--writers", type=int, default=3)
    ap.add_argument("--operations", type=int, default=1000)
    ap.add_argument("--rows", type=int, default=1000)
    ap.add_argument("--kill-one", action="store_true")
    ap.add_argument("--seed", type=int, default=int(time.time()))
    a = ap.parse_args()
    os.makedirs(a.dir, exist_ok=True)
    if a.mode == "readers":
        readers_run(a)
        return 0
    if a.mode == "compact":
        if not shutil.which("mdb-export"):
            print("skipped: mdb-export is not installed")
            return 77
        print(f"seed: {a.seed}")
        compact_run(a)
        return 0
    if not a.writer:
        ap.error("--writer is needed")
    if a.mode == "log":
        log_run(a)
        return 0
    if not shutil.which("mdb-export"):
        print("skipped: mdb-export is not installed")
        return 77
    print(f"seed: {a.seed}")
    kill_run(a) if a.mode == "kill" else concurrent_run(a)
    return 0


if __name__ == "__main__":
    sys.exit(main())
