// Where both readers are known to go wrong the same way on every row of a column, the right value
// can be told from theirs wherever the row sits, not only at the row numbers of the sample file
// (a file we wrote into moves rows, and adds rows with the same kind of value). Each rule takes
// the three cells (a = mdbtools, b = mdb-reader, c = ours, in our CSV format) and says whether
// ours is the value both readers garbled in their known way.

// The five bytes Windows-1252 leaves without a character, which Windows reads as U+0081, U+008D,
// U+008F, U+0090 and U+009D: mdbtools writes "?", mdb-reader U+FFFD, and nothing else differs.
const HOLES = /[\u0081\u008d\u008f\u0090\u009d]/g;

function cp1252Holes(a, b, c) {
  if (typeof c !== "string" || !HOLES.test(c)) return false;
  HOLES.lastIndex = 0;
  const asMdbtools = c.replace(HOLES, "?");
  const asMdbReader = c.replace(HOLES, "\ufffd");
  return (a === undefined || a === asMdbtools) && (b === undefined || b === asMdbReader);
}

// Dates before 1899-12-30 that have a time: the day is the whole part and the time the fraction,
// always forward; mdb-reader takes the fraction backward, so its value is ours minus twice our
// time of day (mdbtools gives no usable value for any date before 1899-12-30).
function seconds(text) {
  const m = /^(\d{4})-(\d{2})-(\d{2}) (\d{2}):(\d{2}):(\d{2})$/.exec(text ?? "");
  if (!m) return null;
  const [, y, mo, d, h, mi, s] = m.map(Number);
  return { at: Date.UTC(y, mo - 1, d, h, mi, s) / 1000, timeOfDay: h * 3600 + mi * 60 + s };
}

function negativeDateWithTime(a, b, c) {
  const ours = seconds(c);
  const reader = seconds(b);
  if (!ours || !reader || ours.timeOfDay === 0) return false;
  if (ours.at >= Date.UTC(1899, 11, 30) / 1000) return false;
  return reader.at === ours.at - 2 * ours.timeOfDay;
}

// A calculated column: neither reader takes the result out of the wrapping Access stores it in
// (16 zero bytes, its length, the result, 3 zero bytes), each reads the wrapping's first bytes as
// a value of the descriptor's type. Whatever they read is not the result: ours is held against
// the formula by the engine's own tests, and here only the other columns are compared.
function calculatedResult(a, b, c) {
  return c !== undefined && a !== c && b !== c;
}

const RULES = {
  "octets-sans-caractere": cp1252Holes,
  "resultat-calcule": calculatedResult,
  "date-negative-avec-heure": negativeDateWithTime,
};

// True when `rule` (a known_disagreements.json entry's "rule") accepts our cell.
export function ruleAccepts(rule, cell) {
  const check = RULES[rule];
  return check ? check(cell.a, cell.b, cell.c) : false;
}
