// Our CSV export format, written once so that both oracles are brought to it the same way:
// header row, comma, text always quoted (quotes doubled), NULL as an empty unquoted field,
// integers as they are, currency with four decimals, floating values in their shortest
// round-trip form, dates `YYYY-MM-DD HH:MM:SS`, booleans 1/0, binary as lowercase hex,
// GUIDs as `{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}`, decimals with the column's scale.

export function quoteText(text) {
  return '"' + text.replaceAll('"', '""') + '"';
}

// A header name needs quotes only when it holds a separator, a quote or a line break.
export function headerField(name) {
  return /[",\r\n]/.test(name) ? quoteText(name) : name;
}

// Splits an exact decimal written as text ("-12.5", "3", ".25") into sign, digits before and
// after the point; returns null when the text is not a plain decimal.
function splitDecimal(text) {
  const m = /^\s*([+-]?)(\d*)(?:\.(\d*))?\s*$/.exec(text);
  if (!m || (m[2] === "" && (m[3] ?? "") === "")) return null;
  return { negative: m[1] === "-", whole: m[2].replace(/^0+(?=\d)/, "") || "0", fraction: m[3] ?? "" };
}

// Exact decimal text with `scale` digits after the point. Extra digits are kept rather than
// rounded away, so that a reader printing too many of them shows up as a difference.
export function fixedDecimal(text, scale) {
  const d = splitDecimal(String(text));
  if (!d) return String(text);
  let fraction = d.fraction.length < scale ? d.fraction.padEnd(scale, "0") : d.fraction;
  if (fraction.length > scale && /^0*$/.test(fraction.slice(scale))) fraction = fraction.slice(0, scale);
  const isZero = /^0*$/.test(d.whole) && /^0*$/.test(fraction);
  const sign = d.negative && !isZero ? "-" : "";
  return sign + d.whole + (fraction.length > 0 ? "." + fraction : "");
}

export function currency(text) {
  return fixedDecimal(text, 4);
}

export function double(x) {
  return String(x);
}

// The shortest decimal that reads back as the same float32; among several of the same length,
// the one closest to the value.
export function single(x) {
  const f = Math.fround(x);
  if (!Number.isFinite(f) || f === 0) return String(f);
  for (let digits = 1; digits <= 9; digits++) {
    const [mantissa, exponent] = f.toExponential(digits - 1).split("e");
    const units = BigInt(mantissa.replace(".", ""));
    const scale = Number(exponent) - (digits - 1);
    let best = null;
    for (const u of [units - 1n, units, units + 1n]) {
      const candidate = Number(`${u}e${scale}`);
      if (Math.fround(candidate) !== f) continue;
      if (best === null || Math.abs(candidate - f) < Math.abs(best - f)) best = candidate;
    }
    if (best !== null) return String(best);
  }
  return String(f);
}

function pad(n, width) {
  const s = String(Math.abs(n)).padStart(width, "0");
  return n < 0 ? "-" + s : s;
}

// Dates are stored without a time zone; readers that hand them out as JavaScript dates put
// them at UTC, so the UTC fields are the stored ones. Access keeps whole seconds.
export function dateTime(date) {
  const d = new Date(Math.round(date.getTime() / 1000) * 1000);
  return `${pad(d.getUTCFullYear(), 4)}-${pad(d.getUTCMonth() + 1, 2)}-${pad(d.getUTCDate(), 2)} ` +
    `${pad(d.getUTCHours(), 2)}:${pad(d.getUTCMinutes(), 2)}:${pad(d.getUTCSeconds(), 2)}`;
}

export function hex(bytes) {
  return Buffer.from(bytes).toString("hex");
}

// Accepts a GUID with or without braces and hyphens, in either case.
export function guid(text) {
  const digits = String(text).trim().replace(/[{}-]/g, "").toUpperCase();
  if (!/^[0-9A-F]{32}$/.test(digits)) return String(text);
  const groups = [digits.slice(0, 8), digits.slice(8, 12), digits.slice(12, 16), digits.slice(16, 20), digits.slice(20)];
  return "{" + groups.join("-") + "}";
}

export function boolean(b) {
  return b ? "1" : "0";
}
