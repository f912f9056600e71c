// zorpa-db query: the rows of a SELECT, as CSV.
#include <malloc.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "platform/jet/db/complex_cells.h"
#include "platform/jet/query/query.h"
#include "platform/jet/query/sql_select_query.h"
#include "platform/jet/sql/sql_parser.h"
#include "platform/jet/sql/sql_statement_parser.h"
#include "platform/jet/query/sql_change.h"
#include "platform/jet/query/named_parameters.h"
#include "platform/jet/query/saved_query_rows.h"
#include "platform/jet/sql/sql_expression_eval.h"
#include "platform/jet/base/text_encoding.h"
#include "tools/zorpa-db/catch_interrupt.h"
#include "tools/zorpa-db/csv_reader.h"
#include "tools/zorpa-db/csv_writer.h"
#include "tools/zorpa-db/given_parameters.h"
#include "tools/zorpa-db/tool.h"

namespace zorpa::tool {

namespace {

// Writes the whole of `bytes` on standard output, in as few writes as the
// system takes; says so when it cannot (a full disk, a closed file).
jet::Status WriteOut(std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(STDOUT_FILENO, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      if (errno == ENOSPC) return jet::Status::IoError("le disque est plein : la sortie n'a pas pu être écrite en entier");
      return jet::Status::IoError("écriture impossible sur la sortie : " + std::string(std::strerror(errno)));
    }
    bytes.remove_prefix(size_t(n));
  }
  return jet::Status::Ok();
}

// Keeps the memory this short-lived process frees for its own later use,
// large blocks included: the rows are formatted on many threads into large
// buffers, and a large block given back to the system costs every processor
// the process ran on an interruption (about 2 ms in all at the end of an
// export of a million rows). The system takes it all back at exit.
void KeepFreedMemory() {
  mallopt(M_MMAP_THRESHOLD, 64 << 20);
  mallopt(M_TRIM_THRESHOLD, 512 << 20);
}

// Streams the query's rows as CSV on standard output, header first.
int WriteCsv(jet::Database& db, const jet::Result<std::unique_ptr<jet::Query>>& query, char delimiter) {
  if (!query.ok()) {
    PrintError(query.status().message());
    return ExitCodeFor(query.status());
  }
  jet::Query& q = **query;
  const jet::Format& format = db.pager().format();
  // Attachments and multiple values show their texts, not the ids their rows hold.
  jet::Result<jet::ComplexCellTexts> complex = jet::ComplexCellTexts::Load(db, q.table());
  if (!complex.ok()) {
    PrintError(complex.status().message());
    return kExitFileProblems;
  }
  std::string header;
  for (size_t i = 0; i < q.columns().size(); ++i) {
    if (i) header.push_back(delimiter);
    AppendCsvText(q.table().columns[size_t(q.columns()[i])].name, &header);
  }
  header.append("\r\n");
  if (jet::Status written = WriteOut(header); !written.ok()) {
    PrintError(written.message());
    return kExitFileProblems;
  }
  // Rows are made into CSV on several threads and written in their order.
  const std::vector<int>& columns = q.columns();
  jet::RowSink sink;
  sink.format = [&columns, delimiter](jet::RowLocation, const std::vector<jet::Value>& row, std::string* text) {
    AppendCsvRow(row, columns, delimiter, text);
  };
  sink.format_stored = [&format, &q, &columns, delimiter](jet::RowLocation, const std::vector<jet::RawField>& fields,
                                                          const std::vector<jet::Value>& long_values, std::string* text) {
    return AppendCsvStoredRow(format, q.table(), columns, fields, long_values, delimiter, text);
  };
  if (!complex->empty()) {
    const jet::ComplexCellTexts& cells = *complex;
    sink.format = [&columns, &cells, delimiter](jet::RowLocation, const std::vector<jet::Value>& row, std::string* text) {
      std::vector<jet::Value> shown = row;
      cells.Replace(&shown);
      AppendCsvRow(shown, columns, delimiter, text);
    };
    sink.format_stored = nullptr;
  }
  sink.hand_on = WriteOut;
  jet::Status run = q.RunInParallel(sink);
  if (!run.ok()) {
    PrintError(run.message());
    return kExitFileProblems;
  }
  return kExitOk;
}

// Streams the fuller SELECT's rows (expressions, aggregates, DISTINCT, TOP,
// no FROM) as CSV, header first, in batches of about a megabyte.
int WriteQueryCsv(jet::Database& db, jet::QueryStatement& statement, const std::vector<std::u16string>& parameters,
                  char delimiter) {
  std::string text;
  std::vector<int> columns;
  jet::QueryOutput output;
  output.columns = [&](const std::vector<std::u16string>& names) {
    for (size_t i = 0; i < names.size(); ++i) {
      if (i) text.push_back(delimiter);
      AppendCsvText(names[i], &text);
      columns.push_back(int(i));
    }
    text.append("\r\n");
    return jet::Status::Ok();
  };
  output.row = [&](const std::vector<jet::Value>& row) {
    AppendCsvRow(row, columns, delimiter, &text);
    if (text.size() < (1 << 20)) return jet::Status::Ok();
    jet::Status written = WriteOut(text);
    text.clear();
    return written;
  };
  jet::Status run = jet::RunQuery(db, statement, parameters, jet::LocalNowAsOleDate(), output);
  if (jet::Status written = WriteOut(text); run.ok() && !written.ok()) run = written;
  if (!run.ok()) {
    PrintError(run.message());
    return ExitCodeFor(run);
  }
  return kExitOk;
}

// The record source's SELECT (and a bare table name) streams on several
// threads; any other SELECT that zorpa-db sql takes goes to the fuller runner,
// so that both commands read the same SELECTs.
int WriteAnySelect(jet::Database& db, std::u16string_view text, const std::vector<std::u16string>& given,
                   char delimiter) {
  if (given.empty()) {
    jet::Result<jet::SelectStatement> plain = jet::ParseRecordSource(text);
    if (plain.ok() && jet::IsSavedQueryName(db, plain->table)) {
      jet::QueryStatement query = jet::AsQueryStatement(std::move(*plain));
      return WriteQueryCsv(db, query, {}, delimiter);
    }
    if (plain.ok()) return WriteCsv(db, jet::Query::Prepare(db, *plain), delimiter);
  }
  jet::Result<jet::ParsedStatement> parsed = jet::ParseStatement(text);
  jet::Status bound = parsed.status();
  std::vector<std::u16string> parameters;
  if (bound.ok()) {
    jet::Result<GivenParameters> shared =
        ShareParameters(given, jet::DeclaredNames(*parsed), size_t(parsed->parameter_count));
    bound = shared.status();
    if (bound.ok()) {
      parameters = std::move(shared->positional);
      bound = jet::BindNamedParameters(db, *parsed, shared->named, &parameters);
    }
    if (bound.ok() && parameters.size() < size_t(parsed->parameter_count))
      bound = jet::MissingParameter(int(parameters.size()));
  }
  if (!bound.ok()) {
    PrintError(bound.message());
    return ExitCodeFor(bound);
  }
  if (auto* select = std::get_if<jet::SelectStatement>(&parsed->statement); select && jet::IsSavedQueryName(db, select->table)) {
    jet::QueryStatement query = jet::AsQueryStatement(std::move(*select));
    return WriteQueryCsv(db, query, parameters, delimiter);
  }
  if (auto* select = std::get_if<jet::SelectStatement>(&parsed->statement)) {
    if (select->where) {
      jet::Result<jet::TableDef> table = db.OpenTable(select->table);
      jet::Status filled = table.status();
      if (filled.ok()) filled = jet::FillConditionParameters(*select->where, *table, db.version(), parameters);
      if (!filled.ok()) {
        PrintError(filled.message());
        return ExitCodeFor(filled);
      }
    }
    return WriteCsv(db, jet::Query::Prepare(db, *select), delimiter);
  }
  if (auto* query = std::get_if<jet::QueryStatement>(&parsed->statement))
    return WriteQueryCsv(db, *query, parameters, delimiter);
  PrintError("query n'exécute que SELECT : zorpa-db sql exécute les autres instructions");
  return kExitUsage;
}

// Runs `write` (which gives an exit code) inside one read of the file: the
// rows come from one commit's state, whatever other programs save meanwhile.
template <typename F>
int InOneRead(jet::Database& db, F&& write) {
  int code = kExitOk;
  jet::Status read = db.Read([&] {
    code = write();
    return jet::Status::Ok();
  });
  if (read.ok()) return code;
  PrintError(read.message());
  return ExitCodeFor(read);
}

// Takes `--delimiter D` out of the arguments; false on a bad one (reported).
bool TakeDelimiter(const Args& all, Args* rest, char* delimiter) {
  for (size_t i = 0; i < all.size(); ++i) {
    if (all[i] != "--delimiter") {
      rest->push_back(all[i]);
      continue;
    }
    if (i + 1 >= all.size()) {
      PrintError("--delimiter attend un séparateur (« ; » par exemple)");
      return false;
    }
    auto d = CsvDelimiterNamed(all[++i]);
    if (!d.ok()) {
      PrintError(d.status().message());
      return false;
    }
    *delimiter = *d;
  }
  return true;
}

}  // namespace

int RunQuery(const Args& all_args) {
  Args with_parameters, args;
  char delimiter = ',';
  if (!TakeDelimiter(all_args, &with_parameters, &delimiter)) return kExitUsage;
  std::vector<std::u16string> parameters;
  for (size_t i = 0; i < with_parameters.size(); ++i) {
    if (with_parameters[i] != "-p" && with_parameters[i] != "--param") {
      args.push_back(with_parameters[i]);
      continue;
    }
    if (i + 1 >= with_parameters.size()) return UsageError(with_parameters[i] + " attend une valeur");
    parameters.push_back(jet::Utf8ToUtf16(with_parameters[++i]));
  }
  if (args.size() != 2)
    return UsageError("usage : zorpa-db query FICHIER \"SELECT …\" [-p VALEUR] [--delimiter ';'] [--mot-de-passe-fichier F]");
  KeepFreedMemory();
  // Ctrl-C stops a long sort or scan with a sentence, not a killed program.
  CatchInterrupt catching;
  auto db = OpenOrReport(args[0]);
  if (!db) return kExitCannotOpen;
  db->StopWhen(&InterruptAsked());
  return InOneRead(*db, [&] { return WriteAnySelect(*db, jet::Utf8ToUtf16(args[1]), parameters, delimiter); });
}

int RunExport(const Args& all_args) {
  Args args;
  char delimiter = ',';
  if (!TakeDelimiter(all_args, &args, &delimiter)) return kExitUsage;
  if (args.size() != 2) return UsageError("usage : zorpa-db export FICHIER TABLE [--delimiter ';'] [--mot-de-passe-fichier F]");
  KeepFreedMemory();
  // Ctrl-C stops a long sort or scan with a sentence, not a killed program.
  CatchInterrupt catching;
  auto db = OpenOrReport(args[0]);
  if (!db) return kExitCannotOpen;
  db->StopWhen(&InterruptAsked());
  return InOneRead(*db, [&] { return WriteCsv(*db, jet::Query::WholeTable(*db, jet::Utf8ToUtf16(args[1])), delimiter); });
}

}  // namespace zorpa::tool
