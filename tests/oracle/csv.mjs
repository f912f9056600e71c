// Reads CSV as RFC 4180 writes it: quoted fields may hold commas, doubled quotes and line
// breaks; records end with LF or CRLF. Each field remembers whether it was quoted, because
// an unquoted empty field is NULL while "" is an empty text.

export function parseCsv(text) {
  const records = [];
  let record = [];
  let i = 0;
  const n = text.length;
  if (n === 0) return records;
  for (;;) {
    let value = "";
    let quoted = false;
    if (text[i] === '"') {
      quoted = true;
      i++;
      for (;;) {
        if (i >= n) throw new Error("guillemet non refermé à la fin du CSV");
        const q = text.indexOf('"', i);
        if (q < 0) throw new Error("guillemet non refermé à la fin du CSV");
        value += text.slice(i, q);
        if (text[q + 1] === '"') {
          value += '"';
          i = q + 2;
        } else {
          i = q + 1;
          break;
        }
      }
    }
    // Unquoted text, or whatever follows a closing quote up to the separator.
    let end = i;
    while (end < n && text[end] !== "," && text[end] !== "\n" && !(text[end] === "\r" && text[end + 1] === "\n")) end++;
    if (end > i) {
      if (quoted) throw new Error(`texte après un guillemet fermant : ${JSON.stringify(text.slice(i, end))}`);
      value = text.slice(i, end);
    }
    record.push({ value, quoted });
    i = end;
    if (i >= n) {
      records.push(record);
      break;
    }
    if (text[i] === ",") {
      i++;
      continue;
    }
    i += text[i] === "\r" ? 2 : 1;
    records.push(record);
    record = [];
    if (i >= n) break;
  }
  return records;
}

// The cell as our format writes it: NULL (null), or the field's exact CSV text.
export function canonicalCell(field) {
  if (field.quoted) return '"' + field.value.replaceAll('"', '""') + '"';
  return field.value === "" ? null : field.value;
}
