#!/usr/bin/env node
// psql_export.mjs tables FILE | export FILE TABLE
//
// A migrated copy of a sample file, read back from PostgreSQL by psql alone and written in our
// CSV export format, so that compare_exports.mjs can hold psql's reading of the target against
// mdbtools and mdb-reader reading the file (pass this script as its --zorpa-db, with
// --migrated-copy). Where to read: ZORPA_PSQL_URI, a libpq URI; each file's tables are in the
// schema named after its folder and its name without extension (jet4/produits2000).
// psql's text is brought to our format as mdbtools' is, type by type (format_type of each
// column): booleans 1/0, floats at their shortest, bytea as bare hex, uuid in braces, texts
// quoted, an extended date (timestamp(6)) written as the readers write one.
import { spawnSync } from "node:child_process";
import path from "node:path";
import { parseCsv } from "./csv.mjs";
import * as fmt from "./export_format.mjs";

function fail(message) {
  process.stderr.write(`psql_export : ${message}\n`);
  process.exit(1);
}

function psql(sql) {
  const uri = process.env.ZORPA_PSQL_URI;
  if (!uri) fail("ZORPA_PSQL_URI n'est pas donné");
  const r = spawnSync("psql", ["-X", "-q", "-v", "ON_ERROR_STOP=1", "-d", uri, "-c", sql],
    { encoding: "utf8", maxBuffer: 1 << 30 });
  if (r.error) fail(r.error.message);
  if (r.status !== 0) fail(r.stderr.trim());
  return r.stdout;
}

const literal = (text) => "'" + text.replaceAll("'", "''") + "'";
const name = (text) => '"' + text.replaceAll('"', '""') + '"';
const schemaOf = (file) => path.basename(path.dirname(file)) + "/" + path.basename(file).replace(/\.[^.]*$/, "");

function rows(sql) {
  return parseCsv(psql(`COPY (${sql}) TO STDOUT WITH (FORMAT csv)`));
}

function tables(file) {
  for (const [table] of rows(`SELECT table_name FROM information_schema.tables WHERE table_schema = ${literal(schemaOf(file))} ORDER BY table_name`)) {
    process.stdout.write(table.value + "\n");
  }
}

function extendedDate(text) {
  const m = /^(\d{4})-(\d\d)-(\d\d) (\d\d:\d\d:\d\d)(?:\.(\d+))?$/.exec(text);
  if (!m) return text;
  return `${m[1]}.${m[2]}.${m[3]} ${m[4]}.${(m[5] ?? "").padEnd(9, "0")}`;
}

function cell(field, type) {
  if (!field.quoted && field.value === "") return "";
  const v = field.value;
  if (/^(character varying|text)/.test(type)) return fmt.quoteText(v);
  if (type === "boolean") return v === "t" ? "1" : "0";
  if (type === "real") return fmt.single(Number(v));
  if (type === "double precision") return fmt.double(Number(v));
  if (type === "bytea") return v.replace(/^\\x/, "");
  if (type === "uuid") return fmt.guid(v);
  if (type === "timestamp(6) without time zone") return fmt.quoteText(extendedDate(v));
  return v;
}

function exportTable(file, table) {
  const schema = schemaOf(file);
  const columns = rows(`SELECT a.attname, format_type(a.atttypid, a.atttypmod) FROM pg_attribute a
    WHERE a.attrelid = ${literal(name(schema) + "." + name(table))}::regclass AND a.attnum > 0 AND NOT a.attisdropped
    ORDER BY a.attnum`).map(([column, type]) => ({ column: column.value, type: type.value }));
  const lines = [columns.map((c) => fmt.headerField(c.column)).join(",")];
  const select = `SELECT ${columns.map((c) => name(c.column)).join(", ")} FROM ${name(schema)}.${name(table)}`;
  for (const record of rows(select)) lines.push(record.map((f, i) => cell(f, columns[i].type)).join(","));
  process.stdout.write(lines.join("\n") + "\n");
}

const [command, file, table] = process.argv.slice(2);
if (command === "tables" && file) tables(file);
else if (command === "export" && file && table) exportTable(file, table);
else fail("usage : psql_export.mjs tables FICHIER | export FICHIER TABLE");
