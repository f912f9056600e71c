// zorpa-db pieces-jointes: the files of a table's attachment columns, written
// into a folder, one folder per row; or one file added to a row's cell,
// replaced in it or removed from it, the row named as its folder is.
#include <cstdio>
#include <optional>

#include "platform/jet/base/quoted.h"
#include "platform/jet/base/text_encoding.h"
#include "platform/jet/db/attachment_changes.h"
#include "platform/jet/db/table_attachments.h"
#include "platform/jet/rows/attachment_data.h"
#include "platform/jet/rows/column_value.h"
#include "platform/jet/rows/row_values.h"
#include "platform/jet/rows/table_scan.h"
#include "tools/zorpa-db/attached_file.h"
#include "tools/zorpa-db/attachment_folder.h"
#include "tools/zorpa-db/catch_interrupt.h"
#include "tools/zorpa-db/tool.h"

namespace zorpa::tool {
namespace {

std::string KeyText(const jet::Value& v) {
  return v.kind() == jet::Value::Kind::kText ? jet::Utf16ToUtf8(v.text()) : jet::DescribeValue(v);
}

// How a row is named, for its folder and for --ligne: its primary key (its
// values joined by ", "), or its row number when the table has none.
std::string RowName(const std::vector<jet::Value>& primary_key, uint64_t row_number) {
  std::string key;
  for (const jet::Value& v : primary_key) key += (key.empty() ? "" : ", ") + KeyText(v);
  return primary_key.empty() ? std::to_string(row_number) : key;
}

// The row's folder, named after it; then the column's when the table has
// more than one attachment column, as two may hold files of the same name.
std::vector<std::string> FoldersOf(const jet::TableAttachment& a, bool by_column) {
  const std::string number = std::to_string(a.row_number);
  const std::string name = RowName(a.primary_key, a.row_number);
  std::vector<std::string> folders{a.primary_key.empty() ? number : SafeFileName(jet::Utf8ToUtf16(name), number)};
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

enum class Change { kAdd, kReplace, kRemove };

struct ChangeAsked {
  Change change;
  std::string given;  // the file to add or replace with, or the name to remove
  std::string row, column;
};

// The row --ligne names, as the extraction names its folder.
jet::Result<jet::RowLocation> RowNamed(jet::Database& db, const jet::TableDef& table, const std::string& name) {
  const std::vector<int> key = jet::PrimaryKeyPositions(table);
  std::vector<bool> wanted(table.columns.size(), false);
  for (int k : key) wanted[size_t(k)] = true;
  jet::TableScan scan(db.pager(), table);
  std::vector<jet::Value> values;
  uint64_t row_number = 0;
  while (scan.Next()) {
    ZORPA_RETURN_IF_ERROR(jet::DecodeRowValues(db.pager(), table, scan.row(), &values, &wanted));
    std::vector<jet::Value> primary_key;
    for (int k : key) primary_key.push_back(values[size_t(k)]);
    if (RowName(primary_key, ++row_number) == name) return scan.location();
  }
  ZORPA_RETURN_IF_ERROR(scan.status());
  return jet::Status::NotFound("la table " + jet::Quoted(table.name) + " n'a pas de ligne " + jet::Quoted(name) +
                               (key.empty() ? " (sans clé primaire, une ligne se nomme par son numéro)" : ""));
}

// The attachment column --colonne names, or the table's only one.
jet::Result<std::u16string> ColumnNamed(jet::Database& db, const jet::TableDef& table, const std::string& name) {
  ZORPA_ASSIGN_OR_RETURN(std::vector<std::u16string> columns, jet::AttachmentColumns(db, table));
  if (columns.empty())
    return jet::Status::InvalidArgument("la table " + jet::Quoted(table.name) + " n'a aucune colonne Pièce jointe");
  if (!name.empty()) return jet::Utf8ToUtf16(name);
  if (columns.size() > 1)
    return jet::Status::InvalidArgument("la table " + jet::Quoted(table.name) +
                                        " a plusieurs colonnes Pièce jointe : dites laquelle avec --colonne");
  return columns.front();
}

int RunChange(const std::string& path, const std::string& table_name, const ChangeAsked& asked) {
  std::optional<FileToAttach> file;
  if (asked.change != Change::kRemove) {
    jet::Result<FileToAttach> read =
        ReadFileToAttach(asked.given, jet::kLargestAttachedFile);
    if (!read.ok()) {
      PrintError(read.status().message());
      return kExitCannotOpen;
    }
    file = std::move(*read);
  }
  auto db = jet::Database::Open(path, OpenOptionsFor(path, /*write=*/true));
  if (!db.ok()) {
    PrintError(db.status().message());
    return kExitCannotOpen;
  }
  std::u16string name = file ? file->name : jet::Utf8ToUtf16(asked.given);
  jet::Status done = (*db)->Write([&]() -> jet::Status {
    jet::RowChanges changes(**db);
    ZORPA_ASSIGN_OR_RETURN(jet::TableDef * table, changes.Table(jet::Utf8ToUtf16(table_name)));
    ZORPA_ASSIGN_OR_RETURN(std::u16string column, ColumnNamed(**db, *table, asked.column));
    ZORPA_ASSIGN_OR_RETURN(jet::RowLocation row, RowNamed(**db, *table, asked.row));
    switch (asked.change) {
      case Change::kAdd: return jet::AddAttachment(**db, changes, *table, row, column, {name, file->content});
      case Change::kReplace: return jet::ReplaceAttachment(**db, changes, *table, row, column, {name, file->content});
      case Change::kRemove: return jet::RemoveAttachment(**db, changes, *table, row, column, name);
    }
    return jet::Status::Ok();
  });
  if (!done.ok()) {
    PrintError(done.message());
    PrintError("rien n'a été changé");
    return ExitCodeFor(done);
  }
  const char* verb = asked.change == Change::kAdd ? "ajoutée" : asked.change == Change::kReplace ? "remplacée" : "retirée";
  std::printf("pièce jointe %s %s, ligne %s\n", jet::Quoted(name).c_str(), verb, jet::Quoted(asked.row).c_str());
  return kExitOk;
}

}  // namespace

int RunAttachments(const Args& all_args) {
  constexpr const char* kUsage =
      "usage : zorpa-db pieces-jointes FICHIER TABLE [DOSSIER] [--ajouter FICHIER_JOINT] [--remplacer FICHIER_JOINT] "
      "[--retirer NOM] [--ligne CLÉ] [--colonne C] [--mot-de-passe-fichier F]";
  Args args;
  std::optional<ChangeAsked> asked;
  std::string row, column;
  bool row_given = false;
  for (size_t i = 0; i < all_args.size(); ++i) {
    const std::string& a = all_args[i];
    const bool is_change = a == "--ajouter" || a == "--remplacer" || a == "--retirer";
    if (!is_change && a != "--ligne" && a != "--colonne") {
      args.push_back(a);
      continue;
    }
    if (i + 1 >= all_args.size()) return UsageError(kUsage);
    const std::string& v = all_args[++i];
    if (a == "--ligne") {
      row = v;
      row_given = true;
    } else if (a == "--colonne") {
      column = v;
    } else {
      if (asked) return UsageError("une seule de --ajouter, --remplacer et --retirer à la fois");
      asked = ChangeAsked{a == "--ajouter" ? Change::kAdd : a == "--remplacer" ? Change::kReplace : Change::kRemove, v, "", ""};
    }
  }
  if (asked) {
    if (args.size() != 2) return UsageError(kUsage);
    if (!row_given) return UsageError("--ligne CLÉ dit à quelle ligne la pièce jointe est changée");
    asked->row = row;
    asked->column = column;
    return RunChange(args[0], args[1], *asked);
  }
  if (row_given || !column.empty()) return UsageError("--ligne et --colonne vont avec --ajouter, --remplacer ou --retirer");
  if (args.size() != 3) return UsageError(kUsage);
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
