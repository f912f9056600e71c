#!/usr/bin/env node
// mdb_reader_attachments.mjs FILE — the attachments of FILE as npm's mdb-reader reads them, one a
// line, tab-separated, the bytes in hexadecimal:
//   stored  FLAT_TABLE  FILE_NAME  FILE_DATA   what each hidden table's FileData column holds
//   file    TABLE       FILE_NAME  CONTENT     the files of each table's attachment columns
// A table that mdb-reader fails to read is named on a line "unreadable TABLE MESSAGE".

import fs from "node:fs";
import MDBReader from "mdb-reader";

const reader = new MDBReader(fs.readFileSync(process.argv[2]));
const names = reader.getTableNames({ normalTables: true, systemTables: true });
const hex = (buffer) => Buffer.from(buffer).toString("hex");
const out = [];

for (const name of names) {
  let table;
  try {
    table = reader.getTable(name);
  } catch (error) {
    out.push(`unreadable\t${name}\t${error.message}`);
    continue;
  }
  const columns = table.getColumns();
  const storesFiles = columns.some((c) => c.name === "FileData") && columns.some((c) => c.name === "FileName");
  const attachmentColumns = columns.filter((c) => c.type === "complex");
  if (!storesFiles && attachmentColumns.length === 0) continue;
  let rows;
  try {
    rows = table.getData();
  } catch (error) {
    out.push(`unreadable\t${name}\t${error.message}`);
    continue;
  }
  for (const row of rows) {
    if (storesFiles && row.FileData) out.push(`stored\t${name}\t${row.FileName}\t${hex(row.FileData)}`);
    for (const column of attachmentColumns) {
      const files = row[column.name];
      if (!Array.isArray(files)) continue;
      for (const file of files) {
        if (file && file.data) out.push(`file\t${name}\t${file.name}\t${hex(file.data)}`);
      }
    }
  }
}
process.stdout.write(out.join("\n") + (out.length ? "\n" : ""));
