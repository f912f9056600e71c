// zorpa-db import: appends the rows of a CSV file (the export format, the
// header naming the columns) to a table, in commits of a few thousand rows,
// each row held to the table's rules, defaults, validation rules and
// relationships. A refused row is reported with its line and the reason, and
// the import goes on with the next one; a refused row writes nothing. A
// commit that cannot be made (a full disk) stops the import, naming the lines
// not saved.
#include <cstdio>
#include <map>
#include <optional>
#include <fstream>
#include <sstream>

#include "platform/jet/base/quoted.h"
#include "platform/jet/base/text_encoding.h"
#include "platform/jet/db/complex_cells.h"
#include "platform/jet/db/multi_value_changes.h"
#include "platform/jet/db/row_batches.h"
#include "platform/jet/db/row_changes.h"
#include "tools/zorpa-db/csv_reader.h"
#include "tools/zorpa-db/tool.h"

namespace zorpa::tool {
namespace {

using jet::Quoted;
using jet::QuotedPath;

bool ReadWholeFile(const std::string& path, std::string* out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream s;
  s << in.rdbuf();
  *out = s.str();
  return in.good() || in.eof();
}

// Values in the table's column order from one record; columns the header
// does not name stay NULL (an AutoNumber gets its next number).
// The complex columns the header names, by their place in it: a column of
// multiple values (its element type), or of attachments (none).
using ComplexFields = std::map<size_t, std::optional<jet::ColumnDef>>;

jet::Result<ComplexFields> ComplexFieldsOf(jet::Database& db, const jet::TableDef& t, const std::vector<int>& positions) {
  ComplexFields fields;
  for (size_t i = 0; i < positions.size(); ++i) {
    const jet::ColumnDef& c = t.columns[size_t(positions[i])];
    if (c.type != jet::ColumnType::kComplex) continue;
    ZORPA_ASSIGN_OR_RETURN(fields[i], jet::MultiValueElement(db, t, c.name));
  }
  return fields;
}

// Values in the table's column order from one record; columns the header
// does not name stay NULL (an AutoNumber gets its next number), and so do
// complex cells, whose values come once the row is in.
jet::Result<std::vector<jet::Value>> RecordValues(jet::JetVersion version, const jet::TableDef& t, const std::vector<int>& positions,
                                                  const ComplexFields& complex, const CsvRecord& record) {
  if (record.fields.size() != positions.size())
    return jet::Status::InvalidArgument(std::to_string(record.fields.size()) + " champs au lieu de " +
                                        std::to_string(positions.size()));
  std::vector<jet::Value> values(t.columns.size());
  for (size_t i = 0; i < positions.size(); ++i) {
    const jet::ColumnDef& c = t.columns[size_t(positions[i])];
    if (auto k = complex.find(i); k != complex.end()) {
      if (!k->second && !record.fields[i].text.empty())
        return jet::Status::InvalidArgument("la colonne " + Quoted(c.name) +
                                            " ne se remplit pas par import : seules les valeurs multiples s'importent, "
                                            "les pièces jointes s'ajoutent par pieces-jointes --ajouter");
      continue;
    }
    ZORPA_ASSIGN_OR_RETURN(values[size_t(positions[i])], ParseCsvValue(jet::ColumnTarget::Of(version, c), record.fields[i]));
  }
  return values;
}

// The values of the record's multiple-values fields, joined by « ; » as
// export writes them, added to the row just inserted.
jet::Status AddMultipleValues(jet::Database& db, jet::RowChanges& changes, jet::TableDef& table, jet::RowLocation where,
                              const std::vector<int>& positions, const ComplexFields& complex, const CsvRecord& record) {
  for (const auto& [i, element] : complex) {
    if (!element) continue;
    const std::string& text = record.fields[i].text;
    if (text.empty()) continue;
    const std::u16string column = table.columns[size_t(positions[i])].name;
    size_t from = 0;
    while (from <= text.size()) {
      size_t to = text.find(char(jet::kComplexValuesSeparator), from);
      if (to == std::string::npos) to = text.size();
      CsvField one = record.fields[i];
      one.text = text.substr(from, to - from);
      ZORPA_ASSIGN_OR_RETURN(jet::Value value, ParseCsvValue(jet::ColumnTarget::Of(db.version(), *element), one));
      ZORPA_RETURN_IF_ERROR(jet::AddMultiValue(db, changes, table, where, column, value));
      from = to + 1;
    }
  }
  return jet::Status::Ok();
}

}  // namespace

int RunImport(const Args& all_args) {
  constexpr const char* kUsage =
      "usage : zorpa-db import FICHIER TABLE CSV [--encoding utf-8|windows-1252|iso-8859-1] [--delimiter ';'] [--mot-de-passe-fichier F]";
  Args args;
  CsvEncoding encoding = CsvEncoding::kUtf8;
  char delimiter = ',';
  for (size_t i = 0; i < all_args.size(); ++i) {
    const std::string& a = all_args[i];
    if (a == "--encoding" || a == "--delimiter") {
      if (i + 1 >= all_args.size()) return UsageError(std::string(kUsage));
      const std::string& v = all_args[++i];
      if (a == "--encoding") {
        auto named = CsvEncodingNamed(v);
        if (!named.ok()) return UsageError(named.status().message());
        encoding = *named;
      } else {
        auto d = CsvDelimiterNamed(v);
        if (!d.ok()) return UsageError(d.status().message());
        delimiter = *d;
      }
      continue;
    }
    args.push_back(a);
  }
  if (args.size() != 3) return UsageError(kUsage);
  std::string bytes;
  if (!ReadWholeFile(args[2], &bytes)) {
    PrintError("impossible de lire " + QuotedPath(args[2]));
    return kExitCannotOpen;
  }
  auto text = DecodeCsvBytes(bytes, encoding);
  if (!text.ok()) {
    PrintError(args[2] + " : " + text.status().message());
    return kExitUsage;
  }
  auto records = ParseCsv(*text, delimiter);
  if (!records.ok()) {
    PrintError(args[2] + ", " + records.status().message());
    return kExitUsage;
  }
  if (records->empty()) return UsageError(QuotedPath(args[2]) + " n'a pas de ligne d'en-tête");

  auto db = jet::Database::Open(args[0], OpenOptionsFor(args[0], /*write=*/true));
  if (!db.ok()) {
    PrintError(db.status().message());
    return kExitCannotOpen;
  }
  auto table = (*db)->OpenTable(jet::Utf8ToUtf16(args[1]));
  if (!table.ok()) {
    PrintError(table.status().message());
    return ExitCodeFor(table.status());
  }
  if (jet::Status refused = jet::RefuseRowChangesToSystemTable(*table); !refused.ok()) {
    PrintError(refused.message());
    return ExitCodeFor(refused);
  }
  std::vector<int> positions;
  for (const CsvField& name : records->front().fields) {
    int pos = table->ColumnPosition(jet::Utf8ToUtf16(name.text));
    if (pos < 0) return UsageError("la colonne " + Quoted(name.text) + " n'existe pas dans la table " + Quoted(args[1]));
    for (int seen : positions)
      if (seen == pos) return UsageError("l'en-tête nomme deux fois la colonne " + Quoted(name.text));
    positions.push_back(pos);
  }

  // Columns the header leaves out get their default.
  std::vector<bool> given(table->columns.size(), false);
  for (int pos : positions) given[size_t(pos)] = true;

  const jet::JetVersion version = (*db)->version();
  const std::vector<CsvRecord>& all = *records;
  jet::RowSource rows;
  rows.count = all.size() - 1;
  auto complex = ComplexFieldsOf(**db, *table, positions);
  if (!complex.ok()) {
    PrintError(complex.status().message());
    return ExitCodeFor(complex.status());
  }
  rows.values = [&](size_t i) { return RecordValues(version, *table, positions, *complex, all[i + 1]); };
  if (!complex->empty())
    rows.then = [&](jet::RowChanges& changes, jet::TableDef& def, jet::RowLocation where, size_t i) {
      return AddMultipleValues(**db, changes, def, where, positions, *complex, all[i + 1]);
    };
  jet::BatchedInsertOutcome outcome = jet::InsertInBatches(
      **db, table->name, given, rows, [&](size_t i, const jet::Status& why) {
        std::fprintf(stderr, "zorpa-db : ligne %d refusée : %s\n", all[i + 1].line, why.message().c_str());
      });
  const size_t added = outcome.added, refused = outcome.refused;
  std::printf("%zu ligne%s ajoutée%s, %zu refusée%s\n", added, added > 1 ? "s" : "", added > 1 ? "s" : "", refused,
              refused > 1 ? "s" : "");
  if (!outcome.failure.ok()) {
    const int from = all[outcome.unsaved_from + 1].line, to = all.back().line;
    PrintError(outcome.failure.message());
    PrintError(from == to ? "la ligne " + std::to_string(from) + " n'est pas enregistrée"
                          : "les lignes " + std::to_string(from) + " à " + std::to_string(to) +
                                " ne sont pas enregistrées" +
                                (added > 0 ? " ; les lignes ajoutées avant elles le sont" : ""));
    return kExitFileProblems;
  }
  return refused == 0 ? kExitOk : kExitFileProblems;
}

}  // namespace zorpa::tool
