// The comparison is only as good as its CSV reading and its formatting: these cases are the
// ones where a slip would make a wrong export look right, or a right one look wrong.
import { test } from "node:test";
import assert from "node:assert/strict";
import { parseCsv, canonicalCell } from "./csv.mjs";
import * as fmt from "./export_format.mjs";
import { ruleAccepts } from "./known_rules.mjs";

const cells = (text) => parseCsv(text).map((record) => record.map(canonicalCell));

test("CSV: quoted fields keep commas, doubled quotes and line breaks; NULL differs from empty text", () => {
  assert.deepEqual(cells('a,b,c\n"x, ""y""","ligne 1\nligne 2",\n"",12,"\r\n"\n'), [
    ["a", "b", "c"],
    ['"x, ""y"""', '"ligne 1\nligne 2"', null],
    ['""', "12", '"\r\n"'],
  ]);
  assert.deepEqual(cells("a,b\r\n1,2\r\n3,4"), [["a", "b"], ["1", "2"], ["3", "4"]]);
  assert.deepEqual(cells(""), []);
  assert.throws(() => parseCsv('"pas fermé\n'));
  assert.throws(() => parseCsv('"a"b\n'));
});

test("Single: shortest text that reads back as the same float32, written as JavaScript writes numbers", () => {
  const cases = [
    [1.100000023841858, "1.1"],
    [-8540981760, "-8540982000"], // not the exact integer value of the float
    [804983.375, "804983.4"],
    [183723.875, "183723.88"], // two equally near 8-digit texts: the even one
    [16777216, "16777216"],
    [3.4028234663852886e38, "3.4028235e+38"],
    [1.401298464324817e-45, "1e-45"],
    [5e-7, "5e-7"],
    [0, "0"],
    [-0.00035133998608216643, "-0.00035134"],
  ];
  for (const [value, text] of cases) assert.equal(fmt.single(value), text, `float32 ${value}`);
});

test("exact decimals: the column's scale, extra digits kept, no minus sign on zero", () => {
  assert.equal(fmt.currency("3.5"), "3.5000");
  assert.equal(fmt.currency("-8540982423.45"), "-8540982423.4500");
  assert.equal(fmt.currency("-0.0000"), "0.0000");
  assert.equal(fmt.fixedDecimal("12", 2), "12.00");
  assert.equal(fmt.fixedDecimal("-1.000", 0), "-1");
  assert.equal(fmt.fixedDecimal("1.23456", 2), "1.23456");
  assert.equal(fmt.fixedDecimal("007.5", 1), "7.5");
});

test("GUID, dates, binary, text", () => {
  assert.equal(fmt.guid("8e39276a-bca8-4ac4-891e-49911d8438dd"), "{8E39276A-BCA8-4AC4-891E-49911D8438DD}");
  assert.equal(fmt.guid("{8E39276A-BCA8-4AC4-891E49911D8438DD}"), "{8E39276A-BCA8-4AC4-891E-49911D8438DD}");
  assert.equal(fmt.dateTime(new Date(Date.UTC(1999, 11, 31, 23, 59, 59, 600))), "2000-01-01 00:00:00");
  assert.equal(fmt.dateTime(new Date(Date.UTC(1668, 6, 20))), "1668-07-20 00:00:00");
  assert.equal(fmt.hex(Buffer.from([0, 0xab, 0x10])), "00ab10");
  assert.equal(fmt.quoteText('il a dit "oui"'), '"il a dit ""oui"""');
  assert.equal(fmt.headerField("Prix HT"), "Prix HT");
  assert.equal(fmt.headerField("a,b"), '"a,b"');
});

test("Known rules: our value where both readers garble it their known way, at any row; nothing else", () => {
  const holes = "octets-sans-caractere";
  const cases = [
    [holes, { a: '"1-AA?AA"', b: '"1-AA\ufffdAA"', c: '"1-AA\u0081AA"' }, true],
    [holes, { a: '"a?a?"', b: '"a\ufffda\ufffd"', c: '"a\u009da\u008d"' }, true],
    [holes, { a: '"AA?AA"', b: '"AA\ufffdAA"', c: '"AA?AA"' }, false], // ours lost the byte too
    [holes, { a: '"AA?AB"', b: '"AA\ufffdAA"', c: '"AA\u0081AA"' }, false], // another difference
    [holes, { a: '"AA?AA"', b: '"AA\ufffdAA"', c: '"AA\u0082AA"' }, false],
    ["date-negative-avec-heure", { a: "1900-01-00 00:00:00", b: "1899-12-28 21:36:00", c: "1899-12-29 02:24:00" }, true],
    ["date-negative-avec-heure", { a: "1900-01-00 00:00:00", b: "1899-09-26 13:40:45", c: "1899-09-27 10:19:15" }, true],
    ["date-negative-avec-heure", { a: "x", b: "1899-12-28 21:36:00", c: "1899-12-28 21:36:00" }, false],
    ["date-negative-avec-heure", { a: "x", b: "1899-12-07 00:00:00", c: "1899-12-08 00:00:00" }, false], // no time
    ["date-negative-avec-heure", { a: "x", b: "1999-12-28 21:36:00", c: "1999-12-29 02:24:00" }, false], // after 1899
    ["règle inconnue", { a: "1", b: "2", c: "3" }, false],
  ];
  for (const [rule, cell, accepted] of cases) assert.equal(ruleAccepts(rule, cell), accepted, `${rule} ${JSON.stringify(cell)}`);
});

test("dates: a second's fraction of our export is rounded to the second the readers write", () => {
  const cases = [
    ["2020-06-18 02:57:46.6665695", "2020-06-18 02:57:47"],
    ["2020-06-18 02:57:46.25", "2020-06-18 02:57:46"],
    ["9999-12-31 23:59:59.99135", "10000-01-01 00:00:00"],
    ["2020-12-31 23:59:59.5", "2021-01-01 00:00:00"],
    ["0100-01-01 00:00:00.5", "0100-01-01 00:00:01"],
    ["2020-06-18 02:57:46", "2020-06-18 02:57:46"],
    ['"2020-06-18 02:57:46.6"', '"2020-06-18 02:57:46.6"'], // a text stays a text
    [null, null],
  ];
  for (const [ours, compared] of cases) assert.equal(fmt.toTheSecond(ours), compared, ours);
});
