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

// Compares n·2^e with u·10^s exactly (all BigInt): −1, 0 or 1.
function compareBinaryDecimal(n, e, u, s) {
  let left = n;
  let right = u;
  if (e >= 0) left <<= BigInt(e); else right <<= BigInt(-e);
  if (s >= 0) right *= 10n ** BigInt(s); else left *= 10n ** BigInt(-s);
  return left < right ? -1 : left > right ? 1 : 0;
}

// A positive finite float32 as significand·2^exponent, with the two points halfway to its
// neighbours: the decimals strictly between them read back as this float.
function float32Interval(f) {
  const view = new DataView(new ArrayBuffer(4));
  view.setFloat32(0, f);
  const bits = view.getUint32(0);
  const biased = (bits >>> 23) & 0xff;
  const fraction = BigInt(bits & 0x7fffff);
  const n = biased === 0 ? fraction : fraction | (1n << 23n);
  const e = biased === 0 ? -149 : biased - 150;
  const bottomOfBinade = biased > 1 && fraction === 0n;
  return {
    n, e,
    low: bottomOfBinade ? { n: 4n * n - 1n, e: e - 2 } : { n: 2n * n - 1n, e: e - 1 },
    high: { n: 2n * n + 1n, e: e - 1 },
    evenSignificand: n % 2n === 0n,
  };
}

function readsBackAs(interval, u, s) {
  const above = compareBinaryDecimal(interval.low.n, interval.low.e, u, s); // low vs c
  const below = compareBinaryDecimal(interval.high.n, interval.high.e, u, s); // high vs c
  if (above < 0 && below > 0) return true;
  return (above === 0 || below === 0) && interval.evenSignificand; // ties go to the even float
}

// The shortest decimal that reads back as the same float32, as JavaScript writes numbers; among
// several of that length the closest to the value, and of two equally close the even one.
export function single(x) {
  const f = Math.fround(x);
  if (!Number.isFinite(f) || f === 0) return String(f);
  const magnitude = Math.abs(f);
  const interval = float32Interval(magnitude);
  for (let digits = 1; digits <= 9; digits++) {
    const [mantissa, exponent] = magnitude.toExponential(digits - 1).split("e");
    const units = BigInt(mantissa.replace(".", ""));
    const scale = Number(exponent) - (digits - 1);
    const fits = [units - 1n, units, units + 1n].filter((u) => u > 0n && readsBackAs(interval, u, scale));
    if (fits.length === 0) continue;
    let best = fits[0];
    for (const u of fits.slice(1)) {
      // Which of best and u is nearer to f: compare 2f with best + u.
      const side = compareBinaryDecimal(interval.n, interval.e + 1, best + u, scale);
      const uIsNearer = best < u ? side > 0 : side < 0;
      if (uIsNearer || (side === 0 && u % 2n === 0n)) best = u;
    }
    const text = String(Number(`${best}e${scale}`));
    return f < 0 ? "-" + text : text;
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

// Our export writes the digits of a second's fraction that another program stored
// (`2020-06-18 02:57:46.6665695`), so that import gives back the same number; both readers
// write that date rounded to its second. The same date to the second, for comparing with them;
// any other text as it is.
export function toTheSecond(text) {
  const m = /^(\d{4})-(\d\d)-(\d\d) (\d\d):(\d\d):(\d\d)\.(\d+)$/.exec(text ?? "");
  if (!m) return text;
  const d = new Date(0);
  d.setUTCFullYear(Number(m[1]), Number(m[2]) - 1, Number(m[3]));
  d.setUTCHours(Number(m[4]), Number(m[5]), Number(m[6]) + (Number("0." + m[7]) >= 0.5 ? 1 : 0), 0);
  return dateTime(d);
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
