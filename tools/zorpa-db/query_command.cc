// zorpa-db query: the rows of a SELECT, as CSV.
#include "platform/jet/query.h"
#include "platform/jet/text_encoding.h"
#include "tools/zorpa-db/csv_writer.h"
#include "tools/zorpa-db/tool.h"

namespace zorpa::tool {

namespace {

// Streams the query's rows as CSV on standard output, header first.
int WriteCsv(const jet::Result<std::unique_ptr<jet::Query>>& query) {
  if (!query.ok()) {
    PrintError(query.status().message());
    return ExitCodeFor(query.status());
  }
  jet::Query& q = **query;
  Output out;
  for (size_t i = 0; i < q.columns().size(); ++i) {
    if (i) out.buffer().push_back(',');
    AppendCsvText(q.table().columns[size_t(q.columns()[i])].name, &out.buffer());
  }
  out.buffer().append("\r\n");
  while (q.Next()) {
    for (size_t i = 0; i < q.columns().size(); ++i) {
      if (i) out.buffer().push_back(',');
      AppendCsvField(q.row()[size_t(q.columns()[i])], &out.buffer());
    }
    out.buffer().append("\r\n");
    out.MaybeFlush();
  }
  out.Flush();
  if (!q.status().ok()) {
    PrintError(q.status().message());
    return kExitFileProblems;
  }
  return kExitOk;
}

}  // namespace

int RunQuery(const Args& args) {
  if (args.size() != 2) return UsageError("usage : zorpa-db query FICHIER \"SELECT …\"");
  auto db = OpenOrReport(args[0]);
  if (!db) return kExitCannotOpen;
  return WriteCsv(jet::Query::Open(*db, jet::Utf8ToUtf16(args[1])));
}

int RunExport(const Args& args) {
  if (args.size() != 2) return UsageError("usage : zorpa-db export FICHIER TABLE");
  auto db = OpenOrReport(args[0]);
  if (!db) return kExitCannotOpen;
  return WriteCsv(jet::Query::WholeTable(*db, jet::Utf8ToUtf16(args[1])));
}

}  // namespace zorpa::tool
