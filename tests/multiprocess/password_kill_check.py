#!/usr/bin/env python3
"""zorpa-db mot-de-passe on an .accdb file, killed (kill -9) at random moments.

  password_kill_check.py --zorpa-db Z --sample S --dir D [--kills N]

Copies the sample (a plain .accdb) into D, then sets, changes and removes its
password over and over, killing zorpa-db at a random moment of each rewrite,
from its start to a little past the time an uninterrupted one takes. After
each kill the file must be whole, the old state or the new one: it opens with
exactly one of the two passwords (or none, for a plain state), `check` finds
nothing, and every table exports as the sample did. What a kill leaves beside
it is at most a rewrite file, never at the file's name. The passwords are made
up here. Prints the figures on the last line. Exit code 77 (skipped) when the
sample is absent.
"""
import argparse, glob, os, random, shutil, signal, subprocess, sys, time


def run(zorpa_db, args, password=None):
    env = dict(os.environ)
    env.pop("ZORPA_MOT_DE_PASSE", None)
    if password:
        env["ZORPA_MOT_DE_PASSE"] = password
    return subprocess.run([zorpa_db] + args, capture_output=True, text=True, env=env, stdin=subprocess.DEVNULL)


def exports(zorpa_db, path, password):
    tables = run(zorpa_db, ["tables", path], password)
    if tables.returncode != 0:
        return None
    return {t: run(zorpa_db, ["export", path, t], password).stdout for t in tables.stdout.splitlines()}


def state_of(zorpa_db, path, candidates):
    """The candidates (None: no password) the file opens with."""
    opened = []
    for password in candidates:
        if password is None:
            if run(zorpa_db, ["tables", path]).returncode == 0:
                opened.append(password)
        elif run(zorpa_db, ["tables", path], password).returncode == 0 and run(zorpa_db, ["tables", path]).returncode != 0:
            opened.append(password)
    return opened


def change(zorpa_db, path, folder, current, new):
    """Starts mot-de-passe from `current` to `new` (None: removed)."""
    new_file = os.path.join(folder, "nouveau")
    with open(new_file, "w") as f:
        f.write(new or "")
    env = dict(os.environ)
    env.pop("ZORPA_MOT_DE_PASSE", None)
    if current:
        env["ZORPA_MOT_DE_PASSE"] = current
    return subprocess.Popen([zorpa_db, "mot-de-passe", path, "--nouveau-mot-de-passe-fichier", new_file],
                            stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, env=env, stdin=subprocess.DEVNULL)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--zorpa-db", required=True)
    ap.add_argument("--sample", required=True)
    ap.add_argument("--dir", required=True)
    ap.add_argument("--kills", type=int, default=30)
    a = ap.parse_args()
    if not os.path.exists(a.sample):
        print(f"skipped: {a.sample} is absent")
        return 77
    shutil.rmtree(a.dir, ignore_errors=True)
    os.makedirs(a.dir)
    path = os.path.join(a.dir, os.path.basename(a.sample))
    shutil.copyfile(a.sample, path)
    expected = exports(a.zorpa_db, path, None)

    # How long an uninterrupted rewrite takes, set then removed.
    started = time.monotonic()
    for current, new in ((None, "Mesure-1"), ("Mesure-1", None)):
        p = change(a.zorpa_db, path, a.dir, current, new)
        if p.wait() != 0:
            raise SystemExit(f"FAILED: mot-de-passe {current} -> {new}: {p.stderr.read().decode()}")
    whole = (time.monotonic() - started) / 2

    rng = random.Random(int(os.environ.get("ZORPA_KILL_SEED", time.time())))
    current, seen = None, {"old": 0, "new": 0}
    for k in range(a.kills):
        new = None if current and rng.random() < 0.4 else f"Essai-{k}"
        p = change(a.zorpa_db, path, a.dir, current, new)
        time.sleep(rng.uniform(0, whole * 1.2))
        p.send_signal(signal.SIGKILL)
        p.wait()
        opened = state_of(a.zorpa_db, path, [current, new] if current != new else [current])
        if len(opened) != 1:
            raise SystemExit(f"FAILED: kill {k} ({current} -> {new}): the file opens with {len(opened)} of the two states")
        seen["new" if opened[0] == new else "old"] += 1
        current = opened[0]
        check = run(a.zorpa_db, ["check", path], current)
        if check.returncode != 0:
            raise SystemExit(f"FAILED: kill {k}: check\n{check.stdout}{check.stderr}")
        if exports(a.zorpa_db, path, current) != expected:
            raise SystemExit(f"FAILED: kill {k}: the export differs from the sample's")
    leftovers = glob.glob(path + ".*.reecriture")
    print(f"{a.kills} kills during mot-de-passe (one rewrite: {whole * 1000:.0f} ms): "
          f"old file {seen['old']}, new file {seen['new']}, every one whole; {len(leftovers)} rewrite file(s) left beside it")
    return 0


if __name__ == "__main__":
    sys.exit(main())
