#!/usr/bin/env node
// mdb_reader_export.mjs FILE TABLE — prints TABLE as npm's mdb-reader reads it, in our CSV
// export format, so that its values can be compared cell by cell with ours.

import fs from "node:fs";
import { fileURLToPath } from "node:url";
import MDBReader from "mdb-reader";
import * as fmt from "./export_format.mjs";

// The password of an encrypted file comes as it comes to zorpa-db, never as an argument.
export function openDatabase(file) {
  const password = process.env.ZORPA_MOT_DE_PASSE;
  return new MDBReader(fs.readFileSync(file), password ? { password } : undefined);
}

function formatValue(column, value) {
  if (value === null || value === undefined) return "";
  switch (column.type) {
    case "boolean": return fmt.boolean(value);
    case "byte":
    case "integer":
    case "long":
    case "bigint": return String(value);
    case "currency": return fmt.currency(value);
    case "float": return fmt.single(value);
    case "double": return fmt.double(value);
    case "datetime": return fmt.dateTime(value);
    case "binary":
    case "ole": return fmt.hex(value);
    case "text":
    case "memo":
    case "datetimextended": return fmt.quoteText(String(value));
    case "repid": return fmt.guid(value);
    case "numeric": return fmt.fixedDecimal(value, column.scale ?? 0);
    default: return fmt.quoteText(JSON.stringify(value));
  }
}

// Calls write() with pieces of the CSV text; rows are read a slice at a time so that a large
// table does not have to fit in memory at once.
export function exportTable(reader, tableName, write) {
  const table = reader.getTable(tableName);
  const columns = table.getColumns();
  write(columns.map((c) => fmt.headerField(c.name)).join(",") + "\n");
  const slice = 5000;
  for (let offset = 0; offset < table.rowCount; offset += slice) {
    const rows = table.getData({ rowOffset: offset, rowLimit: slice });
    if (rows.length === 0) break;
    write(rows.map((row) => columns.map((c) => formatValue(c, row[c.name])).join(",") + "\n").join(""));
  }
}

export function userTables(reader) {
  return reader.getTableNames({ normalTables: true, systemTables: false, linkedTables: false });
}

function main(argv) {
  if (argv.length !== 2) {
    process.stderr.write("usage : mdb_reader_export.mjs FICHIER TABLE\n");
    return 2;
  }
  const [file, tableName] = argv;
  let reader;
  try {
    reader = openDatabase(file);
  } catch (e) {
    process.stderr.write(`impossible d'ouvrir ${file} : ${e.message}\n`);
    return 3;
  }
  if (!userTables(reader).includes(tableName)) {
    process.stderr.write(`la table « ${tableName} » n'existe pas dans ${file}\n`);
    return 1;
  }
  const chunks = [];
  exportTable(reader, tableName, (text) => chunks.push(text));
  process.stdout.write(chunks.join(""));
  return 0;
}

if (process.argv[1] && fs.realpathSync(process.argv[1]) === fileURLToPath(import.meta.url)) {
  process.exitCode = main(process.argv.slice(2));
}
