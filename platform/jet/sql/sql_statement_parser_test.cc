// The statements that change a database, as parsed: what each form keeps,
// the place a mistake is reported at, and the cutting of scripts.
#include "platform/jet/sql/sql_statement_parser.h"

#include <gtest/gtest.h>

#include "platform/jet/base/text_encoding.h"

namespace zorpa::jet {
namespace {

// Renders one key as text that starts with a blank, so callers can append it directly: `PK`, `FK`
// or `UQ`, then `=name` if it has one, then its columns. The primary key flag is tested first,
// then `references`; a constraint with neither shows as unique.
std::string ShowConstraint(const TableConstraint& k) {
  std::string out = std::string(k.primary_key ? " PK" : k.references ? " FK" : " UQ") +
                    (k.name.empty() ? "" : "=" + Utf16ToUtf8(k.name)) + "(";
  for (const IndexColumn& c : k.columns) out += Utf16ToUtf8(c.name) + (c.descending ? "-" : "") + ",";
  // Each column leaves a comma behind it, and the last one becomes the closing bracket: `(c,b,`
  // turns into `(c,b)`.
  out.back() = ')';
  if (const auto& r = k.references) {
    out += "->" + Utf16ToUtf8(r->table) + "(";
    for (const std::u16string& c : r->columns) out += Utf16ToUtf8(c) + ",";
    // With no referenced columns there is no comma to replace, so the opening bracket itself is
    // overwritten. `REFERENCES Commandes` with no list therefore shows as `->Commandes)`, and the
    // expected texts below count on that to tell it from `->Commandes(N°)`.
    out.back() = ')';
    if (r->cascade_updates) out += " CU";
    if (r->cascade_deletes) out += " CD";
  }
  return out;
}

// Joins the names with commas and gives an empty string for no columns, which is why an INSERT
// without a column list shows as `produits()`.
std::string Names(const std::vector<ColumnName>& columns) {
  std::string s;
  for (const ColumnName& c : columns) s += (s.empty() ? "" : ",") + Utf16ToUtf8(c.name);
  return s;
}

// One line per statement: its kind and what it holds.
std::string Show(const ParsedStatement& p) {
  // Stays empty when the statement has no `?`. Just the SELECT, INSERT, UPDATE and DELETE branches
  // append it, so a count on another kind of statement would not appear in the text compared.
  std::string params = p.parameter_count ? " ?" + std::to_string(p.parameter_count) : "";
  // The visitor is compiled once for each alternative of the variant. `if constexpr` drops the
  // branches for other types, which would not compile because they read fields that type lacks.
  return std::visit(
      [&](const auto& s) -> std::string {
        using T = std::decay_t<decltype(s)>;
        if constexpr (std::is_same_v<T, SelectStatement>) {
          return "SELECT " + Utf16ToUtf8(s.table) + (s.where ? " WHERE" : "") + params;
        } else if constexpr (std::is_same_v<T, InsertStatement>) {
          // An INSERT shows the table its SELECT reads, or else how many values it has; the values
          // themselves are not compared by these tests.
          return "INSERT " + Utf16ToUtf8(s.table) + "(" + Names(s.columns) + ") " +
                 (s.select ? "SELECT " + Utf16ToUtf8(s.select->table) : std::to_string(s.values.size()) + " valeurs") +
                 params;
        } else if constexpr (std::is_same_v<T, UpdateStatement>) {
          std::string cols;
          for (const Assignment& a : s.assignments) cols += (cols.empty() ? "" : ",") + Utf16ToUtf8(a.column.name);
          return "UPDATE " + Utf16ToUtf8(s.table) + " SET " + cols + (s.where ? " WHERE" : "") + params;
        } else if constexpr (std::is_same_v<T, DeleteStatement>) {
          return "DELETE " + Utf16ToUtf8(s.table) + (s.where ? " WHERE" : "") + params;
        } else if constexpr (std::is_same_v<T, CreateTableStatement>) {
          std::string out = "CREATE TABLE " + Utf16ToUtf8(s.table);
          for (const ColumnDefinition& c : s.columns) {
            // The type appears as the number of its `ColumnType` enumerator, so renumbering that
            // enum changes the expected texts. Synonyms become visible this way: `smallint` and
            // `short` both show 3, `integer` and `long` both show 4.
            out += " " + Utf16ToUtf8(c.name) + ":" + std::to_string(int(c.type));
            if (c.autonumber) out += "+auto";
            // A size of zero means none was written: `h varchar` shows as `h:10`, while `Nom
            // TEXT(40) NOT NULL` shows as `Nom:10(40)!`.
            if (c.size) out += "(" + std::to_string(c.size) + ")";
            if (c.type == ColumnType::kDecimal) out += "(" + std::to_string(c.precision) + "," + std::to_string(c.scale) + ")";
            if (c.not_null) out += "!";
          }
          // Keys written beside a column are held with those of the table, so they come after all
          // the columns: `N° COUNTER PRIMARY KEY` gives `N°:4+auto` at the start and `PK(N°)`
          // after the last column.
          for (const TableConstraint& k : s.constraints) out += ShowConstraint(k);
          return out;
        } else if constexpr (std::is_same_v<T, CreateIndexStatement>) {
          std::string out = std::string("CREATE ") + (s.unique ? "UNIQUE " : "") + "INDEX " + Utf16ToUtf8(s.index) +
                            " ON " + Utf16ToUtf8(s.table) + "(";
          for (const IndexColumn& c : s.columns) out += Utf16ToUtf8(c.name) + (c.descending ? "-" : "") + ",";
          out.back() = ')';
          if (s.primary) out += " PRIMARY";
          if (s.disallow_null) out += " DISALLOW";
          if (s.ignore_null) out += " IGNORE";
          return out;
        } else if constexpr (std::is_same_v<T, DropIndexStatement>) {
          return "DROP INDEX " + Utf16ToUtf8(s.index) + " ON " + Utf16ToUtf8(s.table);
        } else if constexpr (std::is_same_v<T, AlterTableStatement>) {
          // A non-empty `dropped` marks the DROP CONSTRAINT form; otherwise the statement adds
          // `constraint`.
          if (!s.dropped.empty()) return "ALTER TABLE " + Utf16ToUtf8(s.table) + " DROP " + Utf16ToUtf8(s.dropped);
          return "ALTER TABLE " + Utf16ToUtf8(s.table) + ShowConstraint(s.constraint);
        } else if constexpr (std::is_same_v<T, ExecuteStatement>) {
          return "EXECUTE " + Utf16ToUtf8(s.query);
        } else if constexpr (std::is_same_v<T, CreateQueryStatement>) {
          return std::string(s.procedure ? "CREATE PROCEDURE " : "CREATE VIEW ") + Utf16ToUtf8(s.name) + " AS " +
                 Utf16ToUtf8(s.sql);
        } else if constexpr (std::is_same_v<T, DropQueryStatement>) {
          return std::string(s.procedure ? "DROP PROCEDURE " : "DROP VIEW ") + Utf16ToUtf8(s.name);
        } else {
          // Any alternative not named above lands here. A new statement type with a `table` field
          // would compile and pass for DROP TABLE, so give it a branch of its own.
          return "DROP TABLE " + Utf16ToUtf8(s.table);
        }
      },
      p.statement);
}

// Gives the shown statement or the refusal's message, so one table of cases can hold both. The
// UTF-16 text is a temporary that is gone before `Show` runs, so `Show` must read only what the
// parsed statement owns.
std::string Parse(const std::string& sql) {
  auto parsed = ParseStatement(Utf8ToUtf16(sql));
  return parsed.ok() ? Show(*parsed) : parsed.status().message();
}

TEST(SqlStatementParser, ReadsEachForm) {
  struct Case {
    const char* sql;
    const char* shown;
  };
  // The last four cases are refusals of stored queries. A body of the wrong kind, or one holding
  // `?`, is reported where the body starts (character 18 after `CREATE VIEW v AS `), whereas a
  // body cut short is reported where the text ends, counted from the start of the whole statement.
  const Case cases[] = {
      {"insert into produits values (1, 'a', ?);", "INSERT produits() 3 valeurs ?1"},
      {"INSERT INTO [Mes produits] (Produit, [Prix HT]) VALUES (UCase(?), ? * 1.1)",
       "INSERT Mes produits(Produit,Prix HT) 2 valeurs ?2"},
      {"INSERT INTO copie (a) SELECT b FROM source WHERE c = ?", "INSERT copie(a) SELECT source ?1"},
      {"UPDATE produits SET Produit = Produit & ' bio', [Prix HT] = IIf(N° > ?, 1, 2) WHERE Catégorie LIKE ?",
       "UPDATE produits SET Produit,Prix HT WHERE ?2"},
      {"DELETE FROM produits", "DELETE produits"},
      {"DELETE * FROM produits WHERE N° = ?", "DELETE produits WHERE ?1"},
      {"DELETE produits.* FROM produits WHERE Actif", "DELETE produits WHERE"},
      {"SELECT * FROM produits WHERE Catégorie = ?", "SELECT produits WHERE ?1"},
      {"CREATE TABLE clients (N° COUNTER PRIMARY KEY, Nom TEXT(40) NOT NULL, Note MEMO, Solde CURRENCY, "
       "Taux DECIMAL(10, 2), Né DATETIME, Actif YESNO, Id GUID, Photo OLEOBJECT, CONSTRAINT UnNom UNIQUE (Nom, Né DESC))",
       "CREATE TABLE clients N°:4+auto Nom:10(40)! Note:12 Solde:5 Taux:16(10,2) Né:8 Actif:1 Id:15 Photo:11 "
       "PK(N°) UQ=UnNom(Nom,Né-)"},
      {"create table t (a byte, b short, c long, d single, e double, f money, g bit, h varchar, i longtext, "
       "j smallint, k integer, l autoincrement, primary key (c, b))",
       "CREATE TABLE t a:2 b:3 c:4 d:6 e:7 f:5 g:1 h:10 i:12 j:3 k:4 l:4+auto PK(c,b)"},
      {"CREATE UNIQUE INDEX Nom ON clients (Nom ASC, Né DESC) WITH IGNORE NULL",
       "CREATE UNIQUE INDEX Nom ON clients(Nom,Né-) IGNORE"},
      {"CREATE INDEX pk ON clients (N°) WITH PRIMARY DISALLOW NULL", "CREATE INDEX pk ON clients(N°) PRIMARY DISALLOW"},
      {"DROP INDEX Nom ON clients", "DROP INDEX Nom ON clients"},
      {"DROP TABLE [Mes clients];;", "DROP TABLE Mes clients"},
      {"ALTER TABLE [Lignes] ADD CONSTRAINT [CommandesLignes] FOREIGN KEY ([Commande], [Ligne]) "
       "REFERENCES [Commandes] ([N°], [Ligne]) ON UPDATE CASCADE ON DELETE CASCADE",
       "ALTER TABLE Lignes FK=CommandesLignes(Commande,Ligne)->Commandes(N°,Ligne) CU CD"},
      {"alter table Lignes add constraint cl foreign key (Commande) references Commandes on delete no action",
       "ALTER TABLE Lignes FK=cl(Commande)->Commandes)"},
      {"CREATE TABLE Lignes (N° COUNTER, Commande LONG CONSTRAINT cl REFERENCES Commandes (N°) ON DELETE CASCADE, "
       "Parent LONG, FOREIGN KEY (Parent) REFERENCES Lignes ON UPDATE CASCADE)",
       "CREATE TABLE Lignes N°:4+auto Commande:4 Parent:4 FK=cl(Commande)->Commandes(N°) CD FK(Parent)->Lignes) CU"},
      {"ALTER TABLE Lignes DROP CONSTRAINT [Lignes des commandes];", "ALTER TABLE Lignes DROP Lignes des commandes"},
      {"EXECUTE [Hausse des prix]", "EXECUTE Hausse des prix"},
      {"exec Purge", "EXECUTE Purge"},
      {"CREATE VIEW [Produits chers] AS SELECT * FROM produits WHERE [Prix HT] > 3 ; ",
       "CREATE VIEW Produits chers AS SELECT * FROM produits WHERE [Prix HT] > 3"},
      {"CREATE PROCEDURE Purge AS DELETE FROM produits WHERE Catégorie IS NULL",
       "CREATE PROCEDURE Purge AS DELETE FROM produits WHERE Catégorie IS NULL"},
      {"DROP VIEW [Produits chers]", "DROP VIEW Produits chers"},
      {"drop procedure Purge", "DROP PROCEDURE Purge"},
      {"CREATE VIEW v AS DELETE FROM t", "erreur de syntaxe SQL : CREATE VIEW attend un SELECT (caractère 18)"},
      {"CREATE PROCEDURE p AS SELECT 1",
       "erreur de syntaxe SQL : CREATE PROCEDURE attend une requête action (INSERT, UPDATE ou DELETE) (caractère 23)"},
      {"CREATE VIEW v AS SELECT * FROM t WHERE a = ?",
       "erreur de syntaxe SQL : une requête enregistrée ne prend pas de « ? » : déclarez ses paramètres par PARAMETERS "
       "(caractère 18)"},
      {"CREATE VIEW v AS SELECT * FROM", "erreur de syntaxe SQL : la requête s'arrête trop tôt (caractère 31)"},
  };
  // `EXPECT_EQ` lets the remaining cases run after a mismatch, and the SQL is printed to tell
  // which one failed.
  for (const Case& c : cases) EXPECT_EQ(Parse(c.sql), c.shown) << c.sql;
}

TEST(SqlStatementParser, NamesThePlaceOfAMistake) {
  struct Case {
    const char* sql;
    const char* message;
  };
  // Characters count from 1, and text that ends too soon is reported one past its end: `INSERT
  // INTO t VALUES (1` has 23 characters, so the place is 24. An unclosed string is reported at its
  // opening quote. Line breaks inside a string count as lines too, and `\r\n` counts as one.
  const Case cases[] = {
      {"UPSERT INTO t VALUES (1)", "erreur de syntaxe SQL près de « UPSERT » (caractère 1)"},
      {"INSERT t VALUES (1)", "erreur de syntaxe SQL près de « t » (caractère 8)"},
      {"INSERT INTO t VALUES (1", "erreur de syntaxe SQL : la requête s'arrête trop tôt (caractère 24)"},
      {"INSERT INTO t VALUES (1); DELETE FROM t", "erreur de syntaxe SQL près de « DELETE » (caractère 27)"},
      {"UPDATE t SET a = 1 b = 2", "erreur de syntaxe SQL près de « b » (caractère 20)"},
      {"UPDATE t SET a == 1", "erreur de syntaxe SQL près de « = » (caractère 17)"},
      {"DELETE FROM t WHERE", "erreur de syntaxe SQL : la requête s'arrête trop tôt (caractère 20)"},
      {"CREATE TABLE t (a TEXTE)", "erreur de syntaxe SQL près de « TEXTE » (caractère 19)"},
      {"CREATE TABLE t (a LONG(4))", "erreur de syntaxe SQL près de « ( » (caractère 23)"},
      {"CREATE INDEX i ON t (a) WITH NOTHING", "erreur de syntaxe SQL près de « NOTHING » (caractère 30)"},
      {"DROP VUE v", "erreur de syntaxe SQL près de « VUE » (caractère 6)"},
      {"ALTER TABLE t ADD FOREIGN KEY (a) REFERENCES u", "erreur de syntaxe SQL près de « FOREIGN » (caractère 19)"},
      {"ALTER TABLE t ADD CONSTRAINT c FOREIGN KEY (a) REFERENCES u ON INSERT CASCADE",
       "erreur de syntaxe SQL près de « INSERT » (caractère 64)"},
      {"SELECT * FROM t WHERE a = 'é", "erreur de syntaxe SQL : la chaîne « 'é » n'est jamais fermée (caractère 27)"},
      // Below a statement's first line, the line and the character in it.
      {"INSERT INTO t (a, b)\nVALUES (1 2)", "erreur de syntaxe SQL près de « 2 » (ligne 2, caractère 11)"},
      {"INSERT INTO t (a) VALUES ('x\ny', 'z'\n 3)", "erreur de syntaxe SQL près de « 3 » (ligne 3, caractère 2)"},
      {"UPDATE t\n   SET a = Gauche(b)", "erreur de syntaxe SQL : fonction inconnue « Gauche » (ligne 2, caractère 12)"},
      {"UPDATE t\nSET a = 1\r\nWHERE b = 'é", "erreur de syntaxe SQL : la chaîne « 'é » n'est jamais fermée (ligne 3, caractère 11)"},
      {"UPDATE t\nSET a = 1 WHERE", "erreur de syntaxe SQL : la requête s'arrête trop tôt (ligne 2, caractère 16)"},
  };
  for (const Case& c : cases) EXPECT_EQ(Parse(c.sql), c.message) << c.sql;
}

// Each subquery is read by parsers of its own: however deep the text nests
// them, in a WHERE, as a value or in a FROM, reading stops with a refusal
// before the stack runs out, and a depth people write is read.
TEST(SqlStatementParser, SubqueriesNestedTooDeeplyAreRefused) {
  const struct {
    const char* open;
    const char* close;
  } forms[] = {
      {"SELECT a FROM t WHERE a IN (", ")"},
      {"SELECT (", ") AS x"},
      {"SELECT * FROM (", ") AS d"},
  };
  for (const auto& form : forms) {
    // Wraps `SELECT 1` in `depth` copies of the form. For the first form, depth 1 gives `SELECT a
    // FROM t WHERE a IN (SELECT 1)`.
    auto nested = [&](int depth) {
      std::string sql;
      for (int i = 0; i < depth; ++i) sql += form.open;
      sql += "SELECT 1";
      for (int i = 0; i < depth; ++i) sql += form.close;
      return Utf8ToUtf16(sql);
    };
    // Together with the next check this places the limit at 30 levels or more and below 20000,
    // without fixing its exact value.
    EXPECT_TRUE(ParseStatement(nested(30)).ok()) << form.open;
    Result<ParsedStatement> deep = ParseStatement(nested(20000));
    // Stops the test here if the text was accepted, since there would be no refusal message to
    // read below.
    ASSERT_FALSE(deep.ok()) << form.open;
    EXPECT_NE(deep.status().message().find("les sous-requêtes sont imbriquées trop profondément"), std::string::npos)
        << deep.status().message();
  }
}

// A condition's expression may hold a condition (IIf), whose expression may
// hold another: thousands of them are refused before the stack runs out.
TEST(SqlStatementParser, RefusesConditionsNestedThroughExpressions) {
  // Each level puts an `IIf` on the right of the previous comparison: depth 2 gives `WHERE a =
  // IIf(a = IIf(a = 1, 1, 2), 1, 2)`. No subquery is involved, so this must be stopped by a limit
  // on conditions, with a message of its own.
  auto nested = [](int depth) {
    std::string sql = "SELECT * FROM t WHERE a = ";
    for (int i = 0; i < depth; ++i) sql += "IIf(a = ";
    sql += "1";
    for (int i = 0; i < depth; ++i) sql += ", 1, 2)";
    return Utf8ToUtf16(sql);
  };
  EXPECT_TRUE(ParseStatement(nested(15)).ok());
  Result<ParsedStatement> deep = ParseStatement(nested(20000));
  ASSERT_FALSE(deep.ok());
  EXPECT_NE(deep.status().message().find("la condition est imbriquée trop profondément"), std::string::npos)
      << deep.status().message();
}

TEST(SqlStatementParser, RefusesUpdatesOfJoinsByName) {
  // The join is written with commas and aliases, with INNER JOIN, and with commas alone. All three
  // must name the first table, `o`, even where it has the alias `x`.
  for (const char16_t* sql : {u"UPDATE o AS x, d AS y SET a = y.id WHERE x.z = y.z",
                              u"UPDATE o INNER JOIN d ON o.z = d.z SET a = 1", u"UPDATE o, d SET a = 1"}) {
    Result<ParsedStatement> parsed = ParseStatement(sql);
    ASSERT_FALSE(parsed.ok()) << Utf16ToUtf8(sql);
    // `rfind` from position 0 can match only at the start, so this checks how the message begins
    // and leaves its ending free.
    EXPECT_EQ(parsed.status().message().rfind("UPDATE de « o » : la mise à jour d'une jointure", 0), 0u)
        << parsed.status().message();
  }
}

TEST(SqlStatementParser, CutsScriptsAtTheirSemicolons) {
  auto pieces = SplitScript(u"UPDATE t SET a = 'x;y';\n\n  DELETE FROM [t;u] ; ;\nSELECT * FROM t");
  ASSERT_TRUE(pieces.ok());
  // Three pieces, because the blank between the two semicolons after `[t;u]` makes none, and the
  // last statement needs no semicolon. The check must stop the test on failure, as the lines below
  // index the pieces.
  ASSERT_EQ(pieces->size(), 3u);
  EXPECT_EQ((*pieces)[0].text, u"UPDATE t SET a = 'x;y'");
  EXPECT_EQ((*pieces)[1].text, u"DELETE FROM [t;u]");
  // Offsets count from 0 in the script, unlike the places in messages, and skip leading blanks:
  // the first statement takes 0 to 21, its semicolon is 22, then two line breaks and two spaces
  // put `DELETE` at 27.
  EXPECT_EQ((*pieces)[1].offset, 27u);
  EXPECT_EQ((*pieces)[2].text, u"SELECT * FROM t");
  // A script of blanks and semicolons is a success with no pieces, not a refusal.
  EXPECT_TRUE(SplitScript(u" ;\n; ")->empty());
  // The semicolon belongs to a string that never closes, so the whole script is refused instead of
  // being cut there.
  EXPECT_FALSE(SplitScript(u"DELETE FROM t WHERE a = 'ouvert;").ok());
}

TEST(SqlStatementParser, ParametersDeclaredBeforeTheirStatementStayWithIt) {
  // The clause's semicolon ends no statement.
  auto pieces = SplitScript(u"PARAMETERS [Début] DateTime, n Long; SELECT * FROM t WHERE d > [Début]; DELETE FROM t");
  ASSERT_TRUE(pieces.ok());
  ASSERT_EQ(pieces->size(), 2u);
  EXPECT_EQ((*pieces)[0].text, u"PARAMETERS [Début] DateTime, n Long; SELECT * FROM t WHERE d > [Début]");

  // The piece goes to the parser as it was cut, inner semicolon included: both functions must
  // agree that this semicolon closes the clause.
  auto parsed = ParseStatement((*pieces)[0].text);
  ASSERT_TRUE(parsed.ok()) << parsed.status().message();
  ASSERT_EQ(parsed->declared.size(), 2u);
  EXPECT_EQ(parsed->declared[0].name, u"Début");
  // The outer `type` may be empty, so it is dereferenced to reach the column type inside.
  EXPECT_EQ(parsed->declared[0].type->type, ColumnType::kDateTime);
  EXPECT_EQ(parsed->declared[1].type->type, ColumnType::kLong);
  EXPECT_TRUE(std::holds_alternative<SelectStatement>(parsed->statement));

  auto any = ParseStatement(u"PARAMETERS [Cat] Text(50), x IEEEDouble, v Value; UPDATE t SET a = [Cat]");
  ASSERT_TRUE(any.ok()) << any.status().message();
  EXPECT_EQ(any->declared[0].type->size, 50);
  EXPECT_EQ(any->declared[1].type->type, ColumnType::kDouble);
  // `Value` declares a parameter without fixing its type, which leaves `type` empty; code that
  // reads it must test it first.
  EXPECT_FALSE(any->declared[2].type);
  // In turn: no semicolon after the clause, a counter as a parameter's type, an empty list, and a
  // clause with no statement after it. The checks ask for a refusal, whatever its message.
  for (const char16_t* wrong : {u"PARAMETERS [Cat] Text SELECT 1", u"PARAMETERS n Counter; SELECT 1",
                                u"PARAMETERS ; SELECT 1", u"PARAMETERS n Long;"})
    EXPECT_FALSE(ParseStatement(wrong).ok()) << Utf16ToUtf8(wrong);
}

}  // namespace
}  // namespace zorpa::jet
