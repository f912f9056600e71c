#!/usr/bin/env node
// compare_exports.mjs [FIXTURES_DIR] [--zorpa-db PATH [--zorpa-db-required]] [--readers-must-read] [--known FILE] [--skip-code N]
//   [--table NAME ...]   (only these tables)
//
// For every user table of every .mdb and .accdb under FIXTURES_DIR, brings three readings of the table to
// our CSV export format and compares them cell by cell:
//   a = mdb-export (Debian's mdbtools), its text normalised to our format;
//   b = npm's mdb-reader, through mdb_reader_export.mjs;
//   c = our own `zorpa-db export FILE TABLE`, when a path to it is given.
// Each disagreement is printed as `file table row column: a=… b=… c=…`.
//
// Exit code: without zorpa-db, 0 (disagreements between the two oracles are only reported);
// with zorpa-db, 0 when every cell of ours agrees with both oracles — or, where the oracles
// disagree, with the one that known_disagreements.json names as right (with either of them
// when the cell is not listed there) — and 1 otherwise. When there is nothing to compare with
// (no fixtures, no oracle), prints "skipped" and exits with the --skip-code (default 0).
// --zorpa-db-required: a zorpa-db that is not there is an error (exit 1), not a reason to compare
// the oracles alone; the CTest test uses it, so that a failed build cannot pass for a success.
// --readers-must-read: a reference reader that cannot read a table is an error too (for files our engine wrote,
//   where such a failure means our writing broke something for that reader), not a reading left out
// --migrated-copy: c reads a copy of the file in another database (psql_export.mjs): a column that copy does not
//   have is one the migration moves to a table of its own (a complex column), listed, not counted as a fault,
//   and such a table, which the readers do not have, is named and left out
// --also-known FILE: more known disagreements, taking precedence over those of --known (the losses of a
//   migration's target)

import { spawnSync } from "node:child_process";
import fs from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { parseCsv, canonicalCell } from "./csv.mjs";
import * as fmt from "./export_format.mjs";
import { ruleAccepts } from "./known_rules.mjs";

const here = path.dirname(fileURLToPath(import.meta.url));
const ABSENT = undefined;
const MAX_LINES_PER_COLUMN = 20;
const MDB_EXPORT_OPTIONS = ["-D", "%Y-%m-%d %H:%M:%S", "-T", "%Y-%m-%d %H:%M:%S", "-b", "hex", "-q", '"'];

function parseArguments(argv) {
  const options = { dir: "/work/shared/fixtures", zorpaDb: null, zorpaDbRequired: false, readersMustRead: false, migratedCopy: false, known: path.join(here, "known_disagreements.json"), alsoKnown: [], skipCode: 0, only: [] };
  for (let i = 0; i < argv.length; i++) {
    const arg = argv[i];
    if (arg === "--zorpa-db") options.zorpaDb = argv[++i];
    else if (arg === "--zorpa-db-required") options.zorpaDbRequired = true;
    else if (arg === "--readers-must-read") options.readersMustRead = true;
    else if (arg === "--known") options.known = argv[++i];
    else if (arg === "--also-known") options.alsoKnown.push(argv[++i]);
    else if (arg === "--migrated-copy") options.migratedCopy = true;
    else if (arg === "--skip-code") options.skipCode = Number(argv[++i]);
    else if (arg === "--table") options.only.push(argv[++i]);
    else if (arg.startsWith("--")) throw new Error(`option inconnue : ${arg}`);
    else options.dir = arg;
  }
  return options;
}

function skipped(reason, code) {
  console.log(`skipped: ${reason}`);
  process.exit(code);
}

function run(command, args) {
  const r = spawnSync(command, args, { encoding: "utf8", maxBuffer: 1 << 30 });
  if (r.error) return { ok: false, message: r.error.message };
  if (r.status !== 0) return { ok: false, message: `code ${r.status} : ${(r.stderr || "").trim()}` };
  return { ok: true, text: r.stdout };
}

function commandExists(command) {
  const r = spawnSync("sh", ["-c", `command -v ${command}`], { encoding: "utf8" });
  return r.status === 0;
}

function findDatabases(dir) {
  const found = [];
  for (const entry of fs.readdirSync(dir, { withFileTypes: true }).sort((x, y) => x.name.localeCompare(y.name))) {
    const full = path.join(dir, entry.name);
    if (entry.isDirectory()) found.push(...findDatabases(full));
    else if (/\.(mdb|accdb)$/i.test(entry.name)) found.push(full);
  }
  return found;
}

// ---- mdbtools: its CSV, brought to our format with the column types mdb-schema gives --------

// "Long Integer" → "long", "Numeric (18, 2)" → numeric with scale 2, and so on.
function mdbtoolsKind(typeText) {
  const t = typeText.replace(/\s+NOT NULL$/, "").trim();
  const numeric = /^Numeric \((\d+), *(\d+)\)/.exec(t);
  if (numeric) return { kind: "numeric", scale: Number(numeric[2]) };
  const name = t.replace(/\s*\(.*$/, "");
  const kinds = {
    "Text": "text", "Memo/Hyperlink": "text", "Byte": "integer", "Integer": "integer",
    "Long Integer": "integer", "Single": "single", "Double": "double", "Currency": "currency",
    "DateTime": "datetime", "Boolean": "boolean", "OLE": "binary", "Binary": "binary",
    "Replication ID": "guid",
  };
  return { kind: kinds[name] ?? "unknown", scale: 0 };
}

function mdbtoolsSchema(file) {
  const r = run("mdb-schema", [file, "access"]);
  const tables = new Map();
  if (!r.ok) return tables;
  let columns = null;
  for (const line of r.text.split("\n")) {
    const create = /^CREATE TABLE \[(.*)\]\s*$/.exec(line);
    if (create) {
      columns = new Map();
      tables.set(create[1], columns);
      continue;
    }
    const column = /^\t\[(.*)\]\t+(.*?)(?:,\s*)?$/.exec(line);
    if (columns && column) columns.set(column[1], mdbtoolsKind(column[2]));
    if (/^\);/.test(line)) columns = null;
  }
  return tables;
}

function hexToText(hexText) {
  return Buffer.from(hexText, "hex").toString("latin1");
}

function normaliseMdbtoolsField(field, type) {
  if (!field.quoted && field.value === "") return null;
  const v = field.value;
  switch (type.kind) {
    case "text": return fmt.quoteText(v);
    case "currency": return fmt.currency(v);
    case "single": return fmt.single(Number(v));
    case "double": return fmt.double(Number(v));
    case "numeric": return fmt.fixedDecimal(v, type.scale);
    case "binary": return v.toLowerCase();
    case "guid": return fmt.guid(/^[0-9a-f]+$/i.test(v) && v.length >= 64 ? hexToText(v) : v);
    case "integer":
    case "boolean":
    case "datetime": return v;
    default: return field.quoted ? fmt.quoteText(v) : v;
  }
}

function readWithMdbtools(file, table, schema) {
  const r = run("mdb-export", [...MDB_EXPORT_OPTIONS, file, table]);
  if (!r.ok) return { error: r.message };
  const records = parseCsv(r.text);
  const header = (records.shift() ?? []).map((f) => f.value);
  const types = schema.get(table) ?? new Map();
  const kinds = header.map((name) => types.get(name) ?? { kind: "unknown", scale: 0 });
  const rows = records.map((record) => record.map((field, i) => normaliseMdbtoolsField(field, kinds[i] ?? { kind: "unknown" })));
  return { header, rows };
}

// ---- mdb-reader and zorpa-db: already in our format ------------------------------------------

function fromOurCsv(text) {
  const records = parseCsv(text);
  const header = (records.shift() ?? []).map((f) => f.value);
  return { header, rows: records.map((record) => record.map(canonicalCell)) };
}

function readWithMdbReader(mdbReader, reader, table) {
  try {
    const chunks = [];
    mdbReader.exportTable(reader, table, (t) => chunks.push(t));
    return fromOurCsv(chunks.join(""));
  } catch (e) {
    return { error: e.message };
  }
}

function readWithZorpa(zorpaDb, file, table) {
  const r = run(zorpaDb, ["export", file, table]);
  if (!r.ok) return { error: r.message };
  try {
    const ours = fromOurCsv(r.text);
    // The readers write dates to the second: so are ours, for comparing.
    ours.rows = ours.rows.map((row) => row.map(fmt.toTheSecond));
    return ours;
  } catch (e) {
    return { error: `CSV illisible : ${e.message}` };
  }
}

// ---- comparison ------------------------------------------------------------------------------

const SOURCES = [
  { key: "a", name: "mdbtools" },
  { key: "b", name: "mdb-reader" },
  { key: "c", name: "zorpa-db" },
];

function show(value) {
  if (value === ABSENT) return "∅";
  if (value === null) return "NULL";
  const oneLine = value.replace(/\r/g, "\\r").replace(/\n/g, "\\n")
    .replace(/[\u0000-\u001f\u007f-\u009f\ufffd]/g, (c) => "\\u" + c.charCodeAt(0).toString(16).toUpperCase().padStart(4, "0"));
  return oneLine.length > 80 ? oneLine.slice(0, 77) + "…" : oneLine;
}

function loadKnown(file) {
  if (!fs.existsSync(file)) return { disagreements: [], unreadable: [] };
  const known = JSON.parse(fs.readFileSync(file, "utf8"));
  return { disagreements: known.disagreements ?? [], unreadable: known.unreadable ?? [] };
}

// A table that a reader cannot read in the sample Access made either: its failure says nothing of our writing.
function knownUnreadable(known, file, table, readerName) {
  return known.unreadable.some((k) => k.file === file && k.table === table && k.reader === readerName);
}

// Where a known disagreement's expected values are found: by the row's number in the sample, or,
// when it names key columns (key), by the row's values there, which stay with the row wherever a
// copy puts it.
function expectedAt(knownEntry, readings, usable, r) {
  if (!knownEntry?.key) return r + 1;
  const reading = readings[usable[0].key];
  const row = reading.rows[r];
  if (!row) return undefined;
  return knownEntry.key.map((name) => row[reading.header.indexOf(name)] ?? "NULL").join("|");
}

function findKnown(known, file, table, column) {
  return known.disagreements.find((k) => k.file === file && k.table === table && k.column === column);
}

// Decides whether our cell is acceptable, given what the oracles that are present say and
// what known_disagreements.json says about this column.
// `written`: a file we wrote into (--readers-must-read), whose rows are no longer the sample's.
function judge(cell, row, knownEntry, written) {
  const oracles = [["mdbtools", cell.a], ["mdb-reader", cell.b]].filter(([, v]) => v !== ABSENT);
  const oraclesAgree = oracles.every(([, v]) => v === oracles[0][1]);
  let expected = knownEntry?.expected?.[String(row)];
  // In a copy we wrote into, the sample's row of that number may now be another one: the value
  // expected there holds only where the readers garbled it as the rule says.
  if (expected !== undefined && knownEntry.rule && !ruleAccepts(knownEntry.rule, { ...cell, c: expected })) expected = undefined;
  if (cell.c === ABSENT || oracles.length === 0) return { fault: false, oraclesAgree };
  // The row of that number may hold other values now (a calculated result worked out again).
  if (written && knownEntry?.rule && ruleAccepts(knownEntry.rule, cell)) return { fault: false, oraclesAgree };
  if (expected !== undefined) return { fault: cell.c !== expected, oraclesAgree };
  // A copy we wrote into: the rows have moved, the rule still knows the value.
  // (Both readers may be wrong alike: a calculated column's wrapping read as its first bytes.)
  if (knownEntry?.rule && ruleAccepts(knownEntry.rule, cell)) return { fault: false, oraclesAgree };
  if (oraclesAgree && (oracles.length === 2 || !knownEntry)) return { fault: cell.c !== oracles[0][1], oraclesAgree };
  if (knownEntry && knownEntry.right !== "aucun") {
    const right = oracles.find(([name]) => name === knownEntry.right);
    // Only the oracle known to be wrong here is present: nothing to hold our value against.
    return { fault: right ? cell.c !== right[1] : false, oraclesAgree };
  }
  return { fault: !oracles.some(([, v]) => v === cell.c), oraclesAgree, unreviewed: true };
}

// Our reader may hand out rows in another order than the oracles (for instance a row moved to
// another page is met where it started rather than where it went). Rows of ours that equal a
// row of the oracle's are put in its place; then rows that equal one but in the columns where
// the oracles are known to garble values (`loose`, column positions); the others keep their
// relative order.
function alignRows(ours, reference, loose = []) {
  const exact = (row) => JSON.stringify(row);
  const placed = new Array(reference.length).fill(-1);
  const used = new Set();
  const match = (key) => {
    const waiting = new Map();
    ours.forEach((row, i) => {
      if (used.has(i)) return;
      const k = key(row);
      if (!waiting.has(k)) waiting.set(k, []);
      waiting.get(k).push(i);
    });
    reference.forEach((row, i) => {
      if (placed[i] >= 0) return;
      const candidates = waiting.get(key(row));
      if (candidates && candidates.length > 0) {
        placed[i] = candidates.shift();
        used.add(placed[i]);
      }
    });
  };
  match(exact);
  if (loose.length > 0) match((row) => JSON.stringify(row.filter((_, column) => !loose.includes(column))));
  const rest = ours.map((_, i) => i).filter((i) => !used.has(i));
  for (let i = 0; i < placed.length && rest.length > 0; i++) if (placed[i] < 0) placed[i] = rest.shift();
  const aligned = placed.map((i) => (i < 0 ? undefined : ours[i]));
  aligned.push(...rest.map((i) => ours[i]));
  const moved = placed.filter((from, to) => from >= 0 && from !== to).length;
  return { rows: aligned, moved };
}

class Report {
  constructor() {
    this.tables = 0;
    this.cells = 0;
    this.oracleDisagreements = 0;
    this.faults = 0;
    this.unreviewed = 0;
    this.lines = new Map(); // "file table column" → printed count
  }

  say(scope, line) {
    const count = (this.lines.get(scope) ?? 0) + 1;
    this.lines.set(scope, count);
    if (count <= MAX_LINES_PER_COLUMN) console.log(line);
    else if (count === MAX_LINES_PER_COLUMN + 1) console.log(`${scope}: … (suite non affichée)`);
  }
}

function compareTable(report, relFile, table, readings, known, readersMustRead, migratedCopy) {
  report.tables++;
  const present = SOURCES.filter((s) => readings[s.key] !== ABSENT);
  for (const s of present) {
    if (readings[s.key].error) {
      console.log(`${relFile} ${table}: ${s.name} n'a pas pu lire la table : ${readings[s.key].error}`);
      if (s.key === "c" || (readersMustRead && !knownUnreadable(known, relFile, table, s.name))) report.faults++;
      delete readings[s.key];
    }
  }
  const usable = SOURCES.filter((s) => readings[s.key] !== ABSENT);
  if (usable.length < 2) return;

  // Columns are matched by name, in the order of the first reading that has them.
  const columns = [];
  for (const s of usable) for (const name of readings[s.key].header) if (!columns.includes(name)) columns.push(name);
  for (const name of columns) {
    const missing = usable.filter((s) => !readings[s.key].header.includes(name));
    if (migratedCopy && missing.length === 1 && missing[0].key === "c") {
      console.log(`${relFile} ${table} en-tête ${name}: non copiée`);
      continue;
    }
    if (missing.length > 0) {
      console.log(`${relFile} ${table} en-tête ${name}: absente chez ${missing.map((s) => s.name).join(", ")}`);
      if (missing.some((s) => s.key === "c") || (readings.c && usable.length === 2)) report.faults++;
    }
  }

  if (readings.c) {
    const reference = readings.b ?? readings.a;
    if (reference) {
      const loose = reference.header.map((name, i) => (findKnown(known, relFile, table, name) ? i : -1)).filter((i) => i >= 0);
      const { rows, moved } = alignRows(readings.c.rows.map((row) =>
        reference.header.map((name) => { const i = readings.c.header.indexOf(name); return i < 0 ? ABSENT : row[i]; })), reference.rows, loose);
      if (moved > 0) {
        console.log(`${relFile} ${table}: ${moved} lignes de zorpa-db dans un autre ordre que chez les lecteurs (comparées à leur place)`);
        readings.c = { header: reference.header.filter((name) => readings.c.header.includes(name)), rows };
      }
    }
  }

  const rowCounts = usable.map((s) => `${s.key}=${readings[s.key].rows.length}`);
  const counts = new Set(usable.map((s) => readings[s.key].rows.length));
  if (counts.size > 1) console.log(`${relFile} ${table} lignes: ${rowCounts.join(" ")}`);
  const rowCount = Math.max(...counts);

  for (const name of columns) {
    const index = Object.fromEntries(usable.map((s) => [s.key, readings[s.key].header.indexOf(name)]));
    const knownEntry = findKnown(known, relFile, table, name);
    for (let r = 0; r < rowCount; r++) {
      const cell = {};
      for (const s of usable) {
        const row = readings[s.key].rows[r];
        cell[s.key] = row === undefined || index[s.key] < 0 ? ABSENT : (row[index[s.key]] ?? null);
      }
      report.cells++;
      const values = usable.map((s) => cell[s.key]);
      if (values.every((v) => v === values[0])) continue;
      const at = expectedAt(knownEntry, readings, usable, r);
      const verdict = judge(cell, at, knownEntry, readersMustRead);
      if (!verdict.oraclesAgree) report.oracleDisagreements++;
      if (verdict.fault) report.faults++;
      if (verdict.unreviewed && !verdict.fault) report.unreviewed++;
      const shown = usable.map((s) => `${s.key}=${show(cell[s.key])}`).join(" ");
      const expected = knownEntry?.expected?.[String(at)];
      const advice = expected !== undefined ? `  (attendu : ${show(expected)})` : knownEntry ? `  (juste : ${knownEntry.right})` : "";
      const note = (verdict.fault ? "  ← zorpa-db faux" : "") + advice;
      report.say(`${relFile} ${table} ${name}`, `${relFile} ${table} ${r + 1} ${name}: ${shown}${note}`);
    }
  }
}

// The user tables each reader lists: { names (all, in order of first mention), lists by source }.
function userTablesOf(file, mdbReader, reader, zorpaDb) {
  const lists = {};
  if (reader) lists.b = mdbReader.userTables(reader);
  if (commandExists("mdb-tables")) {
    const r = run("mdb-tables", ["-1", file]);
    if (r.ok) lists.a = r.text.split("\n").filter((n) => n !== "");
  }
  if (zorpaDb) {
    const r = run(zorpaDb, ["tables", file]);
    lists.c = r.ok ? r.text.split(/\r?\n/).filter((n) => n !== "") : [];
    if (!r.ok) lists.zorpaError = r.message;
  }
  const names = [];
  for (const key of ["b", "a", "c"]) for (const n of lists[key] ?? []) if (!names.includes(n)) names.push(n);
  return { names, lists };
}

// Our table list must be the oracles' one (both of them list the same tables on every sample).
function compareTableLists(report, relFile, lists, migratedCopy) {
  if (!lists.c) return;
  if (lists.zorpaError) {
    console.log(`${relFile}: zorpa-db tables a échoué : ${lists.zorpaError}`);
    report.faults++;
    return;
  }
  const oracleNames = new Set([...(lists.a ?? []), ...(lists.b ?? [])]);
  const ours = new Set(lists.c);
  for (const n of oracleNames) {
    if (!ours.has(n)) { console.log(`${relFile} ${n}: table absente de « zorpa-db tables »`); report.faults++; }
  }
  for (const n of ours) {
    if (oracleNames.has(n)) continue;
    // A migration makes a table of the values of each complex column, which the readers show in its row.
    if (migratedCopy) console.log(`${relFile} ${n}: table ajoutée par la migration, non comparée`);
    else { console.log(`${relFile} ${n}: table listée par zorpa-db seul`); report.faults++; }
  }
}

async function main() {
  const options = parseArguments(process.argv.slice(2));
  if (!fs.existsSync(options.dir)) skipped(`pas de dossier d'exemples ${options.dir}`, options.skipCode);

  let mdbReader = null;
  try {
    mdbReader = await import("./mdb_reader_export.mjs");
  } catch (e) {
    console.log(`mdb-reader indisponible (${e.message.split("\n")[0]}) ; lancer scripts/setup.sh`);
  }
  const haveMdbtools = commandExists("mdb-export") && commandExists("mdb-schema");
  if (!haveMdbtools) console.log("mdbtools indisponible (mdb-export, mdb-schema)");
  if (!mdbReader && !haveMdbtools) skipped("aucun des deux lecteurs de référence n'est installé", options.skipCode);

  let zorpaDb = null;
  if (options.zorpaDb) {
    if (fs.existsSync(options.zorpaDb)) zorpaDb = path.resolve(options.zorpaDb);
    else if (options.zorpaDbRequired) {
      console.log(`zorpa-db introuvable : ${options.zorpaDb}`);
      process.exit(1);
    } else console.log(`zorpa-db introuvable : ${options.zorpaDb} ; comparaison des deux lecteurs seulement`);
  }
  if (zorpaDb && !mdbReader !== !haveMdbtools) console.log("un seul lecteur de référence : comparaison partielle");

  const known = loadKnown(options.known);
  for (const file of options.alsoKnown) {
    const more = loadKnown(file);
    known.disagreements.unshift(...more.disagreements);
    known.unreadable.push(...more.unreadable);
  }
  const report = new Report();
  const databases = findDatabases(options.dir);
  if (databases.length === 0) skipped(`aucun fichier .mdb ni .accdb dans ${options.dir}`, options.skipCode);

  for (const file of databases) {
    const relFile = path.relative(options.dir, file);
    let reader = null;
    let readerError = null;
    if (mdbReader) {
      try {
        reader = mdbReader.openDatabase(file);
      } catch (e) {
        readerError = e.message;
      }
    }
    const schema = haveMdbtools ? mdbtoolsSchema(file) : new Map();
    const { names, lists } = userTablesOf(file, mdbReader, reader, zorpaDb);
    compareTableLists(report, relFile, lists, options.migratedCopy);
    const readByOracles = new Set([...(lists.a ?? []), ...(lists.b ?? [])]);
    for (const table of names) {
      if (options.only.length && !options.only.includes(table)) continue;
      if (options.migratedCopy && !readByOracles.has(table)) continue;
      const readings = {};
      if (haveMdbtools) readings.a = readWithMdbtools(file, table, schema);
      if (mdbReader) readings.b = reader ? readWithMdbReader(mdbReader, reader, table) : { error: readerError };
      if (zorpaDb) readings.c = readWithZorpa(zorpaDb, file, table);
      compareTable(report, relFile, table, readings, known, options.readersMustRead, options.migratedCopy);
    }
  }

  console.log(
    `résumé : ${databases.length} fichiers, ${report.tables} tables, ${report.cells} cellules comparées ; ` +
    `${report.oracleDisagreements} désaccords entre mdbtools et mdb-reader` +
    (zorpaDb ? ` ; ${report.faults} erreurs de zorpa-db` +
      (report.unreviewed ? ` ; ${report.unreviewed} cellules où les lecteurs divergent sans avis consigné` : "") : ""));
  process.exit(zorpaDb && report.faults > 0 ? 1 : 0);
}

main().catch((e) => {
  console.error(e.stack || String(e));
  process.exit(2);
});
