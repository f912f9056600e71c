// zorpa-db pieces-jointes: the files of a table's attachment columns, written
// into a folder, one folder per row.
#include <cstdio>

#include "platform/jet/base/quoted.h"
#include "platform/jet/base/text_encoding.h"
#include "platform/jet/db/table_attachments.h"
#include "platform/jet/rows/column_value.h"
#include "tools/zorpa-db/attachment_folder.h"
#include "tools/zorpa-db/catch_interrupt.h"
#include "tools/zorpa-db/tool.h"

namespace zorpa::tool {
namespace {

std::string KeyText(const jet::Value& v) {
  return v.kind() == jet::Value::Kind::kText ? jet::Utf16ToUtf8(v.text()) : jet::DescribeValue(v);
}

// The row's folder: its primary key (its values joined by ", "), or its row
// number when the table has none; then the column's when the table has more
// than one attachment column, as two may hold files of the same name.
std::vector<std::string> FoldersOf(const jet::TableAttachment& a, bool by_column) {
  const std::string number = std::to_string(a.row_number);
  std::string key;
  for (const jet::Value& v : a.primary_key) key += (key.empty() ? "" : ", ") + KeyText(v);
  std::vector<std::string> folders{a.primary_key.empty() ? number : SafeFileName(jet::Utf8ToUtf16(key), number)};
  if (by_column) folders.push_back(SafeFileName(a.column, "colonne"));
  return folders;
}

struct Counts {
  size_t written = 0, refused = 0;
};

jet::Status Extract(jet::Database& db, const std::u16string& table_name, AttachmentFolder& folder, Counts* counts) {
  ZORPA_ASSIGN_OR_RETURN(jet::TableDef table, db.OpenTable(table_name));
  ZORPA_ASSIGN_OR_RETURN(std::vector<std::u16string> columns, jet::AttachmentColumns(db, table));
  if (columns.empty())
    return jet::Status::InvalidArgument("la table " + jet::Quoted(table.name) + " n'a aucune colonne Pièce jointe");
  const bool by_column = columns.size() > 1;
  return jet::ForEachAttachment(db, table, [&](const jet::TableAttachment& a) {
    if (!a.problem.ok()) {
      PrintError(a.problem.message());
      ++counts->refused;
      return jet::Status::Ok();
    }
    std::vector<std::string> folders = FoldersOf(a, by_column);
    const std::string file = SafeFileName(a.file_name, "pièce jointe");
    jet::Status written = folder.Write(folders, file, a.content);
    if (!written.ok()) {
      // A full disk will not let the next files through either.
      if (written.code() == jet::Code::kIoError) return written;
      PrintError(written.message());
      ++counts->refused;
      return jet::Status::Ok();
    }
    std::string shown;
    for (const std::string& f : folders) shown += f + "/";
    std::printf("%s%s\n", shown.c_str(), file.c_str());
    ++counts->written;
    return jet::Status::Ok();
  });
}

}  // namespace

int RunAttachments(const Args& args) {
  if (args.size() != 3) return UsageError("usage : zorpa-db pieces-jointes FICHIER TABLE DOSSIER [--mot-de-passe-fichier F]");
  CatchInterrupt catching;
  auto db = OpenOrReport(args[0]);
  if (!db) return kExitCannotOpen;
  db->StopWhen(&InterruptAsked());
  jet::Result<std::unique_ptr<AttachmentFolder>> folder = AttachmentFolder::Open(args[2]);
  if (!folder.ok()) {
    PrintError(folder.status().message());
    return kExitFileProblems;
  }
  Counts counts;
  jet::Status done = db->Read([&] { return Extract(*db, jet::Utf8ToUtf16(args[1]), **folder, &counts); });
  std::fflush(stdout);
  if (!done.ok()) {
    PrintError(done.message());
    if (counts.written > 0) PrintError("les " + std::to_string(counts.written) + " fichiers écrits avant restent dans " +
                                       jet::QuotedPath(args[2]));
    return ExitCodeFor(done);
  }
  std::printf("%zu pièce%s jointe%s extraite%s, %zu refusée%s\n", counts.written, counts.written > 1 ? "s" : "",
              counts.written > 1 ? "s" : "", counts.written > 1 ? "s" : "", counts.refused,
              counts.refused > 1 ? "s" : "");
  return counts.refused > 0 ? kExitFileProblems : kExitOk;
}

}  // namespace zorpa::tool
