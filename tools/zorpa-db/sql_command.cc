// zorpa-db sql: Access SQL statements run against a file. One statement from
// the command line, or a script (from -f or standard input) cut at its
// semicolons, or, on a terminal, a small shell. The whole script is read and
// checked before anything runs; then each statement that changes rows is one
// commit of its own (or the whole script one commit, --une-transaction), and
// a refused statement leaves the file as it was.
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <optional>
#include <sstream>
#include <variant>

#include "platform/jet/db/complex_cells.h"
#include "platform/jet/db/relationships.h"
#include "platform/jet/query/query.h"
#include "platform/jet/query/sql_change.h"
#include "platform/jet/query/sql_definition.h"
#include "platform/jet/sql/sql_expression_eval.h"
#include "platform/jet/sql/sql_lexer.h"
#include "platform/jet/query/sql_select_query.h"
#include "platform/jet/sql/sql_statement_parser.h"
#include "platform/jet/sql/sql_statement_shapes.h"
#include "platform/jet/base/quoted.h"
#include "platform/jet/base/text_encoding.h"
#include "platform/jet/rows/row_values.h"
#include "platform/jet/rows/table_scan.h"
#include "tools/zorpa-db/catch_interrupt.h"
#include "tools/zorpa-db/csv_reader.h"
#include "tools/zorpa-db/csv_writer.h"
#include "tools/zorpa-db/dump_key_note.h"
#include "tools/zorpa-db/schema_ddl.h"
#include "tools/zorpa-db/shell_input.h"
#include "tools/zorpa-db/sql_literal.h"
#include "platform/jet/query/saved_query_rows.h"
#include "tools/zorpa-db/given_parameters.h"
#include "tools/zorpa-db/sql_comments.h"
#include "tools/zorpa-db/tool.h"
#include "tools/zorpa-db/utf8_check.h"

namespace zorpa::tool {
namespace {

constexpr const char* kUsage =
    "usage : zorpa-db sql FICHIER [INSTRUCTION] [-f SCRIPT] [-p VALEUR] [--une-transaction] [--tableau] "
    "[--delimiter ';'] [--mot-de-passe-fichier F]";

struct SqlOptions {
  std::string path;
  std::string statement;
  bool has_statement = false;
  std::string script_path;
  std::vector<std::u16string> parameters;
  bool one_transaction = false;
  // How rows are shown: CSV as export writes it, an aligned table, or a list
  // of values as they are, apart by « | ». The rest is set in the shell.
  enum class Mode { kCsv, kTable, kList } mode = Mode::kCsv;
  char delimiter = ',';
  bool headers = true;
  std::string null_text;  // what a Null shows (CSV and list: nothing)
  bool show_changes = true;  // each change says what it changed
};

// Ctrl-C while statements run: the running one stops at its next row and
// its write is rolled back, instead of the program ending half way.
std::atomic<bool>& interrupted = InterruptAsked();

// A script of many statements keeps each in little room: its text is a view
// of the script's, and one of a shared shape keeps only its own values.
struct Planned {
  std::unique_ptr<jet::ParsedStatement> parsed;  // when it has no shape
  int shape = jet::StatementShapes::kNone;  // or the one it shares with statements like it
  jet::StatementShapes::Values values;  // then, what is its own
  std::u16string_view text;  // in the script, which outlives the plan
  size_t line = 1;  // where the statement starts in its script
  std::vector<std::u16string> parameters;
};

bool ChangesFile(const jet::Statement& s) {
  return !std::holds_alternative<jet::SelectStatement>(s) && !std::holds_alternative<jet::QueryStatement>(s);
}

// The text a terminal shows for a value in --tableau: texts as they are, the rest as CSV writes it.
std::string CellText(const jet::Value& v) {
  if (v.kind() == jet::Value::Kind::kText) {
    std::string s = jet::Utf16ToUtf8(v.text());
    for (char& c : s)
      if (c == '\n' || c == '\r' || c == '\t') c = ' ';
    return s;
  }
  std::string s;
  AppendCsvField(v, &s);
  return s;
}

size_t Width(const std::string& s) {
  size_t n = 0;
  for (char c : s) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return n;
}

bool IsNumber(const jet::Value& v) {
  switch (v.kind()) {
    case jet::Value::Kind::kInteger:
    case jet::Value::Kind::kCurrency:
    case jet::Value::Kind::kSingle:
    case jet::Value::Kind::kDouble:
    case jet::Value::Kind::kDecimal: return true;
    default: return false;
  }
}

// An aligned table: a header, a rule, the rows (numbers to the right), the count.
void PrintTable(const std::vector<std::string>& header, const std::vector<std::vector<jet::Value>>& rows,
                Output* out_) {
  Output& out = *out_;
  std::vector<size_t> widths;
  for (const std::string& h : header) widths.push_back(Width(h));
  std::vector<bool> right(header.size(), false);
  std::vector<std::vector<std::string>> cells;
  for (const auto& values : rows) {
    std::vector<std::string> row;
    for (size_t i = 0; i < values.size(); ++i) {
      row.push_back(CellText(values[i]));
      widths[i] = std::max(widths[i], Width(row.back()));
      if (IsNumber(values[i])) right[i] = true;
    }
    cells.push_back(std::move(row));
  }
  auto line = [&](const std::vector<std::string>& row, bool is_header) {
    for (size_t i = 0; i < row.size(); ++i) {
      if (i) out.buffer().append(" | ");
      size_t pad = widths[i] - Width(row[i]);
      bool to_right = right[i] && !is_header;
      if (to_right) out.buffer().append(pad, ' ');
      out.buffer().append(row[i]);
      if (!to_right && i + 1 < row.size()) out.buffer().append(pad, ' ');
    }
    out.buffer().push_back('\n');
  };
  line(header, true);
  for (size_t i = 0; i < widths.size(); ++i) {
    if (i) out.buffer().append("-+-");
    out.buffer().append(widths[i], '-');
  }
  out.buffer().push_back('\n');
  for (const auto& row : cells) {
    line(row, false);
    out.MaybeFlush();
  }
  const size_t n = cells.size();
  out.buffer().append("(" + std::to_string(n) + (n > 1 ? " lignes)\n" : " ligne)\n"));
}

// A query's rows as the mode says: CSV and list lines as they come, an
// aligned table once all are there.
class RowPrinter {
 public:
  explicit RowPrinter(const SqlOptions& options) : o_(options) {}

  void Columns(const std::vector<std::u16string>& names) {
    for (const std::u16string& n : names) header_.push_back(jet::Utf16ToUtf8(n));
    if (o_.mode == SqlOptions::Mode::kTable || !o_.headers) return;
    std::string& b = out_.buffer();
    for (size_t i = 0; i < names.size(); ++i) {
      if (i) b.push_back(Separator());
      if (o_.mode == SqlOptions::Mode::kCsv) AppendCsvText(names[i], &b);
      else b += header_[i];
    }
    b += LineEnd();
  }
  // The values of `row` at `columns`, or all of them.
  void Row(const std::vector<jet::Value>& row, const std::vector<int>* columns = nullptr) {
    const size_t n = columns ? columns->size() : row.size();
    auto at = [&](size_t i) -> const jet::Value& { return row[columns ? size_t((*columns)[i]) : i]; };
    if (o_.mode == SqlOptions::Mode::kTable) {
      std::vector<jet::Value> kept;
      for (size_t i = 0; i < n; ++i) kept.push_back(at(i));
      rows_.push_back(std::move(kept));
      return;
    }
    std::string& b = out_.buffer();
    for (size_t i = 0; i < n; ++i) {
      if (i) b.push_back(Separator());
      const jet::Value& v = at(i);
      if (v.is_null()) b += o_.null_text;
      else if (o_.mode == SqlOptions::Mode::kCsv) AppendCsvField(v, &b);
      else b += CellText(v);
    }
    b += LineEnd();
    out_.MaybeFlush();
  }
  void Finish() {
    if (o_.mode != SqlOptions::Mode::kTable) return;
    if (!o_.null_text.empty())
      for (auto& row : rows_)
        for (jet::Value& v : row)
          if (v.is_null()) v = jet::Value::Text(jet::Utf8ToUtf16(o_.null_text));
    PrintTable(header_, rows_, &out_);
  }
  // A query that fails before its output has filled a buffer shows only why it failed.
  void Abandon() {
    if (!out_.flushed()) out_.buffer().clear();
  }

 private:
  char Separator() const { return o_.mode == SqlOptions::Mode::kList ? '|' : o_.delimiter; }
  const char* LineEnd() const { return o_.mode == SqlOptions::Mode::kList ? "\n" : "\r\n"; }

  const SqlOptions& o_;
  Output out_;
  std::vector<std::string> header_;
  std::vector<std::vector<jet::Value>> rows_;  // for the table
};

// The rows of a SELECT of one table.
jet::Status PrintSelect(jet::Database& db, const jet::SelectStatement& select, const SqlOptions& options) {
  ZORPA_ASSIGN_OR_RETURN(std::unique_ptr<jet::Query> query, jet::Query::Prepare(db, select));
  jet::Query& q = *query;
  RowPrinter printer(options);
  std::vector<std::u16string> names;
  for (int c : q.columns()) names.push_back(q.table().columns[size_t(c)].name);
  printer.Columns(names);
  // Attachments and multiple values show their texts, as export shows them.
  ZORPA_ASSIGN_OR_RETURN(jet::ComplexCellTexts complex, jet::ComplexCellTexts::Load(db, q.table()));
  std::vector<jet::Value> shown;
  while (q.Next()) {
    if (interrupted.load()) return jet::Interrupted();
    if (complex.empty()) {
      printer.Row(q.row(), &q.columns());
      continue;
    }
    shown = q.row();
    complex.Replace(&shown);
    printer.Row(shown, &q.columns());
  }
  ZORPA_RETURN_IF_ERROR(q.status());
  printer.Finish();
  return jet::Status::Ok();
}

// The rows of the fuller SELECT.
jet::Status PrintQuery(jet::Database& db, jet::QueryStatement& query, const std::vector<std::u16string>& parameters,
                       double now, const SqlOptions& options) {
  RowPrinter printer(options);
  jet::QueryOutput output;
  output.columns = [&](const std::vector<std::u16string>& columns) {
    printer.Columns(columns);
    return jet::Status::Ok();
  };
  output.row = [&](const std::vector<jet::Value>& row) {
    printer.Row(row);
    return jet::Status::Ok();
  };
  jet::Status status = jet::RunQuery(db, query, parameters, now, output);
  if (!status.ok()) {
    printer.Abandon();
    return status;
  }
  printer.Finish();
  return jet::Status::Ok();
}

// A planned statement's kind, table and columns (its literals may be another statement's of its shape).
const jet::Statement& StatementOf(const Planned& p, const jet::StatementShapes& shapes) {
  return p.shape == jet::StatementShapes::kNone ? p.parsed->statement : shapes.statement(p.shape).statement;
}

// The statements of a script, parsed, with the shapes they share.
struct Script {
  jet::StatementShapes shapes;
  std::vector<Planned> plan;
  std::vector<jet::NamedValue> named;  // -p NOM=VALEUR
};

class Runner {
 public:
  Runner(jet::Database& db, const SqlOptions& options, jet::StatementShapes& shapes,
         const std::vector<jet::NamedValue>* named = nullptr)
      : db_(db), options_(options), shapes_(shapes), named_(named) {}

  // Runs one statement; prints its outcome. Inside --une-transaction the
  // write is already open and stays open. `next` is the statement to run after it.
  jet::Status Run(Planned& p, const Planned* next = nullptr) {
    jet::ParsedStatement* parsed = p.parsed.get();
    if (p.shape != jet::StatementShapes::kNone) {
      ZORPA_ASSIGN_OR_RETURN(parsed, shapes_.Bind(p.shape, p.text, &p.values));
    }
    if (p.shape == jet::StatementShapes::kNone) {
      static const std::vector<jet::NamedValue> kNone;
      ZORPA_RETURN_IF_ERROR(jet::BindNamedParameters(db_, *parsed, named_ ? *named_ : kNone, &p.parameters));
    }
    jet::Statement& s = parsed->statement;
    if (auto* execute = std::get_if<jet::ExecuteStatement>(&s)) return Execute(*execute, p);
    next_ = next;
    // A Ctrl-C between statements stops the script before the next one.
    if (interrupted.load()) return jet::Interrupted();
    in_transaction_ = db_.pager().in_write();
    if (auto* select = std::get_if<jet::SelectStatement>(&s); select && jet::IsSavedQueryName(db_, select->table)) {
      jet::QueryStatement query = jet::AsQueryStatement(std::move(*select));
      return PrintQuery(db_, query, p.parameters, now_, options_);
    }
    if (auto* select = std::get_if<jet::SelectStatement>(&s)) {
      if (select->where) {
        ZORPA_ASSIGN_OR_RETURN(jet::TableDef table, db_.OpenTable(select->table));
        ZORPA_RETURN_IF_ERROR(jet::FillConditionParameters(*select->where, table, db_.version(), p.parameters));
      }
      return PrintSelect(db_, *select, options_);
    }
    if (auto* query = std::get_if<jet::QueryStatement>(&s)) return PrintQuery(db_, *query, p.parameters, now_, options_);
    std::string said;
    bool changed = true;
    jet::Status status;
    if (db_.pager().in_write()) {
      status = Apply(s, p, &said, &changed);
    } else {
      status = db_.Write([&]() -> jet::Status {
        jet::Status applied = Apply(s, p, &said, &changed);
        // A statement that changes nothing leaves the file untouched: its
        // write is given up instead of committed.
        if (applied.ok() && !changed) return jet::Status::Cancelled("rien à enregistrer");
        return applied;
      });
      if (!changed && status.code() == jet::Code::kCancelled) status = jet::Status::Ok();
    }
    if (status.ok() && options_.show_changes) std::printf("%s\n", said.c_str());
    // A terminal shows each outcome at once; a file or a pipe gets them in
    // large writes (PrintError writes out what came before a message).
    if (stdout_is_terminal_) std::fflush(stdout);
    return status;
  }

 private:
  // EXECUTE [Nom]: the saved query's SQL, rebuilt from its rows, run as the
  // same text typed here would be, through every rule of the engine.
  jet::Status Execute(const jet::ExecuteStatement& e, const Planned& p) {
    ZORPA_ASSIGN_OR_RETURN(std::u16string sql, jet::SavedQueryText(db_, e.query));
    executed_.push_back(std::make_unique<std::u16string>(std::move(sql)));
    const std::u16string& text = *executed_.back();  // the statement's written parts view it
    jet::Result<jet::ParsedStatement> parsed = jet::ParseStatement(text);
    if (!parsed.ok()) return parsed.status().WithContext("la requête " + jet::Quoted(e.query));
    if (std::holds_alternative<jet::ExecuteStatement>(parsed->statement))
      return jet::Status::InvalidArgument("la requête " + jet::Quoted(e.query) + " en exécute une autre");
    Planned inner;
    inner.parsed = std::make_unique<jet::ParsedStatement>(std::move(*parsed));
    inner.text = text;
    inner.line = p.line;
    return Run(inner);
  }

  jet::Status Apply(jet::Statement& s, Planned& p, std::string* said, bool* changed) {
    jet::ChangeContext context;
    context.parameters = &p.parameters;
    context.now = now_;
    context.session = &session_;
    context.interrupted = &interrupted;
    // In one write, a run of INSERTs into one table writes its index pages once.
    if (auto* insert = std::get_if<jet::InsertStatement>(&s); insert && in_transaction_ && next_)
      if (auto* after = std::get_if<jet::InsertStatement>(&StatementOf(*next_, shapes_)))
        context.same_insert_follows = !insert->select && !after->select && jet::SameNameIgnoringCase(insert->table, after->table);
    if (std::holds_alternative<jet::InsertStatement>(s) || std::holds_alternative<jet::UpdateStatement>(s) ||
        std::holds_alternative<jet::DeleteStatement>(s)) {
      ZORPA_ASSIGN_OR_RETURN(jet::ChangeCount count, jet::RunChange(db_, s, context));
      *said = jet::DescribeChange(count);
      *changed = count.rows > 0;
      return jet::Status::Ok();
    }
    ZORPA_ASSIGN_OR_RETURN(*said, jet::RunDefinition(db_, s));
    return jet::Status::Ok();
  }

  jet::Database& db_;
  const SqlOptions& options_;
  jet::StatementShapes& shapes_;
  const std::vector<jet::NamedValue>* named_;
  std::vector<std::unique_ptr<std::u16string>> executed_;  // the texts of the saved queries EXECUTE ran
  double now_ = jet::LocalNowAsOleDate();
  jet::ChangeSession session_;
  bool in_transaction_ = false;
  const Planned* next_ = nullptr;  // the statement after the one running, if any
  const bool stdout_is_terminal_ = isatty(STDOUT_FILENO);
};

// Takes the options out of the arguments; false after reporting a mistake.
bool ReadOptions(const Args& args, SqlOptions* o, int* exit_code) {
  std::vector<std::string> positional;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    auto value = [&](const char* what) -> const std::string* {
      if (i + 1 >= args.size()) {
        *exit_code = UsageError(a + " attend " + what);
        return nullptr;
      }
      return &args[++i];
    };
    if (a == "-p" || a == "--param") {
      const std::string* v = value("une valeur");
      if (!v) return false;
      o->parameters.push_back(jet::Utf8ToUtf16(*v));
    } else if (a == "-f" || a == "--fichier") {
      const std::string* v = value("un fichier de script");
      if (!v) return false;
      o->script_path = *v;
    } else if (a == "--une-transaction") {
      o->one_transaction = true;
    } else if (a == "--tableau") {
      o->mode = SqlOptions::Mode::kTable;
    } else if (a == "--delimiter") {
      const std::string* v = value("un séparateur (« ; » par exemple)");
      if (!v) return false;
      auto d = CsvDelimiterNamed(*v);
      if (!d.ok()) {
        *exit_code = UsageError(d.status().message());
        return false;
      }
      o->delimiter = *d;
    } else if (a.size() > 1 && a[0] == '-' && a != "-") {
      *exit_code = UsageError("option inconnue « " + a + " »");
      return false;
    } else {
      positional.push_back(a);
    }
  }
  if (positional.empty() || positional.size() > 2 || (positional.size() == 2 && !o->script_path.empty())) {
    *exit_code = UsageError(kUsage);
    return false;
  }
  o->path = positional[0];
  if (positional.size() == 2) {
    o->statement = positional[1];
    o->has_statement = true;
  }
  return true;
}

bool ReadAll(std::istream& in, std::string* out) {
  char buffer[1 << 16];
  while (in.read(buffer, sizeof buffer) || in.gcount() > 0) out->append(buffer, size_t(in.gcount()));
  return !in.bad();
}

// BEGIN, COMMIT and ROLLBACK (each with TRANSACTION or WORK after it, if
// written): kept by the shell, which holds one write open between them.
enum class Control { kNone, kBegin, kCommit, kRollback };

Control ControlOf(const std::vector<jet::Token>& tokens) {
  // The tokens end with kEnd.
  if (tokens.size() < 2 || tokens.size() > 3 || tokens[0].kind != jet::TokenKind::kWord) return Control::kNone;
  if (tokens.size() == 3 &&
      !(tokens[1].kind == jet::TokenKind::kWord &&
        (jet::SameNameIgnoringCase(tokens[1].text, u"TRANSACTION") || jet::SameNameIgnoringCase(tokens[1].text, u"WORK"))))
    return Control::kNone;
  const std::u16string& word = tokens[0].text;
  if (jet::SameNameIgnoringCase(word, u"BEGIN")) return Control::kBegin;
  if (jet::SameNameIgnoringCase(word, u"COMMIT")) return Control::kCommit;
  if (jet::SameNameIgnoringCase(word, u"ROLLBACK")) return Control::kRollback;
  return Control::kNone;
}

// Every statement of the script parsed, with its share of the parameters;
// the first mistake stops everything before the file is opened.
// A BEGIN, COMMIT or ROLLBACK stops it (`*transaction` set): only the shell keeps them.
jet::Status Plan(std::u16string_view script, const std::vector<std::u16string>& parameters, bool numbered,
                 Script* out, bool* transaction = nullptr) {
  std::vector<Planned>& plan = out->plan;
  std::vector<int> question_marks;  // of each statement
  std::vector<std::u16string> declared;  // by the PARAMETERS of any
  ZORPA_RETURN_IF_ERROR(jet::ForEachStatement(
      script, [&](jet::ScriptPiece&& piece, std::vector<jet::Token>& tokens) -> jet::Status {
        if (transaction && ControlOf(tokens) != Control::kNone) {
          *transaction = true;
          return jet::Status::Cancelled("transaction du shell");
        }
        const size_t i = plan.size();
        Planned p;
        p.text = piece.text;
        p.line = tokens.front().line;
        jet::ParsedStatement parsed;
        jet::Result<int> shape = out->shapes.Parse(p.text, tokens, &parsed, &p.values);
        if (!shape.ok()) {
          if (!numbered) return shape.status();
          return shape.status().WithContext("instruction " + std::to_string(i + 1) + " (ligne " +
                                            std::to_string(p.line) + ")");
        }
        p.shape = *shape;
        if (p.shape == jet::StatementShapes::kNone) p.parsed = std::make_unique<jet::ParsedStatement>(std::move(parsed));
        question_marks.push_back(p.parsed ? p.parsed->parameter_count : out->shapes.statement(p.shape).parameter_count);
        if (p.parsed)
          for (std::u16string& name : jet::DeclaredNames(*p.parsed)) declared.push_back(std::move(name));
        plan.push_back(std::move(p));
        return jet::Status::Ok();
      }));
  size_t all_question_marks = 0;
  for (int n : question_marks) all_question_marks += size_t(n);
  ZORPA_ASSIGN_OR_RETURN(GivenParameters given, ShareParameters(parameters, declared, all_question_marks));
  out->named = std::move(given.named);
  size_t next_parameter = 0;
  for (size_t i = 0; i < plan.size(); ++i)
    for (int k = 0; k < question_marks[i]; ++k) {
      if (next_parameter >= given.positional.size())
        return jet::Status::InvalidArgument("le « ? » n° " + std::to_string(next_parameter + 1) +
                                            " n'a pas de valeur : donnez-en une par -p");
      plan[i].parameters.push_back(given.positional[next_parameter++]);
    }
  return jet::Status::Ok();
}

int RunPlan(jet::Database& db, Script& script, const SqlOptions& options, bool numbered) {
  std::vector<Planned>& plan = script.plan;
  Runner runner(db, options, script.shapes, &script.named);
  bool any_change = false;
  for (const Planned& p : plan) any_change |= ChangesFile(StatementOf(p, script.shapes));
  const bool one = options.one_transaction && any_change;
  // The statement that failed, if one did, and why.
  size_t failed = plan.size();
  jet::Status failure;
  auto run_all = [&]() -> jet::Status {
    for (size_t i = 0; i < plan.size(); ++i) {
      jet::Status status = runner.Run(plan[i], i + 1 < plan.size() ? &plan[i + 1] : nullptr);
      if (status.ok()) continue;
      failed = i;
      failure = status;
      return status;
    }
    return jet::Status::Ok();
  };
  if (!one) {
    run_all();
  } else {
    // The whole script is one write: every statement runs inside it, and it
    // is committed only when the last one has succeeded.
    bool started = false;
    jet::Status written = db.Write([&]() -> jet::Status {
      started = true;
      return run_all();
    });
    if (!written.ok() && failed == plan.size()) {
      PrintError(written.message());
      // A write that could not begin says why (busy, read-only); one whose
      // statements all ran failed in its commit, after each said what it
      // changed: none of that is in the file.
      if (!started) return ExitCodeFor(written);
      PrintError("rien n'a été enregistré : le script entier est annulé");
      return kExitFileProblems;
    }
  }
  if (failed == plan.size()) return kExitOk;
  jet::Status status = failure;
  if (numbered)
    status = status.WithContext("instruction " + std::to_string(failed + 1) + " (ligne " +
                                std::to_string(plan[failed].line) + ")");
  PrintError(status.message());
  if (one) {
    PrintError("rien n'a été enregistré : le script entier est annulé");
  } else if (ChangesFile(StatementOf(plan[failed], script.shapes))) {
    PrintError(failed == 0 ? "rien n'a été changé"
                           : "cette instruction n'a rien changé ; les précédentes sont enregistrées, les suivantes n'ont pas été lancées");
  }
  return ExitCodeFor(status) == kExitOk ? kExitFileProblems : ExitCodeFor(status);
}

std::unique_ptr<jet::Database> OpenFor(const std::string& path, bool write) {
  auto db = jet::Database::Open(path, OpenOptionsFor(path, write));
  if (!db.ok()) {
    PrintError(db.status().message());
    return nullptr;
  }
  SayWhenNewerThanKnown(path, **db);
  return std::move(db).value();
}

int RunShell(const SqlOptions& options);
int RunShellScript(const SqlOptions& options, const std::string& script);

// Whether a line of the script starts with « . »: a dot command, unless it
// is inside a statement (the shell tells them apart as it goes).
bool HasDotLine(std::string_view script) {
  for (size_t start = 0; start < script.size();) {
    const size_t first = script.find_first_not_of(" \t", start);
    if (first == std::string_view::npos) break;
    if (script[first] == '.') return true;
    const size_t end = script.find('\n', first);
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return false;
}

// A tokenizer's failure that only says a string or a [name] is still open.
bool OpenLiteral(const jet::Status& status) { return status.message().find("jamais ferm") != std::string::npos; }

}  // namespace

int RunSql(const Args& args) {
  SqlOptions options;
  int exit_code = kExitUsage;
  if (!ReadOptions(args, &options, &exit_code)) return exit_code;
  std::string script;
  const bool numbered = !options.has_statement;
  if (options.has_statement) {
    script = options.statement;
  } else if (!options.script_path.empty()) {
    std::ifstream in(options.script_path, std::ios::binary);
    if (!in || !ReadAll(in, &script)) {
      PrintError("impossible de lire « " + options.script_path + " »");
      return kExitCannotOpen;
    }
  } else if (isatty(STDIN_FILENO)) {
    return RunShell(options);
  } else if (!ReadAll(std::cin, &script)) {
    PrintError("impossible de lire l'entrée standard");
    return kExitCannotOpen;
  }
  // From here on a Ctrl-C stops the statements, and leaves the file as the last commit made it.
  CatchInterrupt catching;
  if (!options.has_statement && HasDotLine(script)) {
    if (std::optional<Utf8Fault> fault = FirstUtf8Fault(script)) {
      PrintError("le texte SQL n'est pas de l'UTF-8 valide (" + Describe(*fault) + ") ; aucune instruction n'a été exécutée");
      return kExitUsage;
    }
    return RunShellScript(options, script);
  }
  // Refused whole, as import refuses a file: run up to the bad byte, a script
  // would stop half done for a fault that was there before it started.
  if (std::optional<Utf8Fault> fault = FirstUtf8Fault(script)) {
    PrintError("le texte SQL n'est pas de l'UTF-8 valide (" + Describe(*fault) + ") ; aucune instruction n'a été exécutée");
    return kExitUsage;
  }
  std::u16string text = WithoutComments(jet::Utf8ToUtf16(script));
  std::string().swap(script);  // the UTF-16 text is the one read from now on
  Script plan;
  bool transaction = false;
  if (jet::Status planned = Plan(text, options.parameters, numbered, &plan, &transaction); !planned.ok()) {
    if (transaction && !options.has_statement) return RunShellScript(options, jet::Utf16ToUtf8(text));
    if (transaction)
      planned = jet::Status::InvalidArgument(
          "BEGIN, COMMIT et ROLLBACK vont dans le shell ou dans un script ; --une-transaction fait d'un script un "
          "seul enregistrement");
    PrintError(planned.message());
    return kExitUsage;
  }
  // A script of nothing but comments (the dump of a file without tables) does nothing, as it says.
  if (plan.plan.empty() && options.has_statement) return UsageError("aucune instruction SQL");
  bool write = false;
  for (const Planned& p : plan.plan) write |= ChangesFile(StatementOf(p, plan.shapes));
  auto db = OpenFor(options.path, write);
  if (!db) return kExitCannotOpen;
  db->StopWhen(&interrupted);
  return RunPlan(*db, plan, options, numbered);
}

namespace {

// True when the text ends a statement: its last token is a semicolon. An
// unclosed string or name keeps the statement open.
bool Complete(std::u16string_view text) {
  jet::Result<std::vector<jet::Token>> tokens = jet::Tokenize(text);
  if (!tokens.ok()) return !OpenLiteral(tokens.status());
  return tokens->size() >= 2 && (*tokens)[tokens->size() - 2].kind == jet::TokenKind::kSemicolon;
}

// What the history keeps of a statement typed on several lines: one entry,
// its lines joined by spaces, to be recalled and changed at once; or, when a
// line ends inside a string (where the line break belongs to the value), the
// lines as they were typed.
std::vector<std::string> HistoryEntries(const std::vector<std::string>& lines) {
  std::string joined, so_far;
  for (size_t i = 0; i < lines.size(); ++i) {
    so_far += lines[i];
    if (i + 1 < lines.size()) {
      jet::Result<std::vector<jet::Token>> tokens = jet::Tokenize(jet::Utf8ToUtf16(so_far));
      if (!tokens.ok() && OpenLiteral(tokens.status())) return lines;
      so_far += '\n';
    }
    std::string_view line = lines[i];
    while (!line.empty() && (line.back() == ' ' || line.back() == '\t')) line.remove_suffix(1);
    if (!joined.empty()) {
      while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
      if (!line.empty()) joined += ' ';
    }
    joined += line;
  }
  return {joined};
}

constexpr const char* kShellHelp =
    ".tables : les tables ; .schema [TABLE] : leur définition en SQL (CREATE TABLE, CREATE INDEX, relations) ; "
    ".dump [TABLE] : la définition puis les lignes (INSERT)\n"
    ".mode csv|tableau|liste : comment les lignes sont montrées (.tableau : tableau ou CSV, en alternance)\n"
    ".headers on|off : la ligne des noms de colonnes ; .nullvalue TEXTE : ce que montre une valeur Null\n"
    ".changes on|off : dire ce que chaque instruction a changé ; .timer on|off : la durée de chaque instruction\n"
    ".bail on|off : s'arrêter à la première erreur ; .read FICHIER : les lignes d'un script\n"
    ".output [FICHIER] : les résultats dans un fichier (sans FICHIER : de nouveau à l'écran) ; "
    ".once FICHIER : ceux de l'instruction suivante seulement\n"
    ".exit [CODE], .quit, .quitter : sortir (ou Ctrl-D)\n"
    "BEGIN; … COMMIT; (ou ROLLBACK;) : les instructions entre les deux enregistrées en une fois, ou pas du tout ; "
    "-- commentaire jusqu'au bout de la ligne\n"
    "Flèches haut et bas : les instructions déjà tapées ; Ctrl-R : les chercher ; Ctrl-C : efface la ligne ou "
    "l'instruction commencée, ou arrête celle qui tourne sans rien en enregistrer\n";

std::string Trimmed(std::string_view s) {
  const size_t start = s.find_first_not_of(" \t\r");
  if (start == std::string_view::npos) return "";
  const size_t end = s.find_last_not_of(" \t\r");
  return std::string(s.substr(start, end - start + 1));
}

// The results sent to a file (.output, .once) and back to where they went
// before: standard output itself is moved, so that every way the rows are
// written follows it. The shell's prompts and line editing keep the terminal
// (ShellInput holds its own copy of it).
class Redirection {
 public:
  ~Redirection() { Back(); }
  jet::Status To(const std::string& path, bool once) {
    std::fflush(stdout);
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) return jet::Status::IoError("impossible d'écrire « " + path + " » : " + std::strerror(errno));
    if (saved_ < 0) saved_ = ::dup(STDOUT_FILENO);
    ::dup2(fd, STDOUT_FILENO);
    ::close(fd);
    once_ = once;
    return jet::Status::Ok();
  }
  void Back() {
    if (saved_ < 0) return;
    std::fflush(stdout);
    ::dup2(saved_, STDOUT_FILENO);
    ::close(saved_);
    saved_ = -1;
    once_ = false;
  }
  // After a statement: a .once is over.
  void AfterStatement() {
    if (once_) Back();
  }

 private:
  int saved_ = -1;
  bool once_ = false;
};

// The shell: lines typed at a terminal, or those of a script holding dot
// commands (on standard input, from -f or .read), each statement run once
// its « ; » is reached. What a dot command sets lasts until the session ends.
class Shell {
 public:
  Shell(jet::Database& db, const SqlOptions& options, ShellInput* input)
      : db_(db), options_(options), input_(input), bail_(input == nullptr) {}
  ~Shell() { redirection_.Back(); }

  // Takes one line; false once the session is to end (.exit, or a failure under .bail on).
  bool Take(const std::string& line) {
    if (pending_.empty()) {
      pending_line_ = line_;
      const std::string word = Trimmed(line);
      if (word.empty()) return true;
      if (word[0] == '.') {
        Remember(word);
        return Dot(word);
      }
      if (OnlyComments(jet::Utf8ToUtf16(word))) return true;
    }
    pending_ += line;
    pending_ += '\n';
    lines_.push_back(line);
    if (std::optional<Utf8Fault> fault = FirstUtf8Fault(line)) {
      pending_.clear();
      lines_.clear();
      return Failed(jet::Status::InvalidArgument("la ligne n'est pas de l'UTF-8 valide (octet " + HexByte(fault->byte) + ")"));
    }
    std::u16string text = WithoutComments(jet::Utf8ToUtf16(pending_));
    if (!Complete(text)) return true;
    for (const std::string& entry : HistoryEntries(lines_)) Remember(entry);
    pending_.clear();
    lines_.clear();
    const bool go_on = RunText(text);
    redirection_.AfterStatement();
    return go_on;
  }

  // The lines of a script, numbered for its messages; false when the session is to end.
  bool TakeScript(std::string_view script) {
    const size_t outer_line = line_;
    line_ = 0;
    bool go_on = true;
    for (size_t start = 0; go_on && start < script.size();) {
      size_t end = script.find('\n', start);
      if (end == std::string_view::npos) end = script.size();
      ++line_;
      go_on = Take(std::string(script.substr(start, end - start)));
      start = end + 1;
    }
    if (go_on && !pending_.empty()) {
      pending_.clear();
      lines_.clear();
      go_on = Failed(jet::Status::InvalidArgument("l'instruction commencée n'a pas été lancée : il lui manque « ; »"));
    }
    line_ = outer_line;
    return go_on;
  }

  // The end of the input: a statement begun is said, a transaction left open rolled back.
  void End() {
    if (!pending_.empty()) Failed(jet::Status::InvalidArgument("l'instruction commencée n'a pas été lancée : il lui manque « ; »"));
    pending_.clear();
    pending_line_ = 0;
    if (db_.pager().in_write()) {
      db_.RollbackHeldWrite();
      Failed(jet::Status::InvalidArgument(
          "la transaction ouverte par BEGIN n'a pas été terminée par COMMIT : elle est annulée, rien n'en a été enregistré"));
    }
  }

  int exit_code() const { return exit_code_; }
  // Whether a statement has been begun and waits for its « ; ».
  bool typing() const { return !pending_.empty(); }
  // Ctrl-C at the prompt: the statement begun is forgotten.
  void Abandon() {
    pending_.clear();
    lines_.clear();
  }

 private:
  void Remember(const std::string& entry) {
    if (input_) input_->Remember(entry);
  }

  // Says why; in a script, where. Gives whether to go on.
  bool Failed(const jet::Status& status) {
    jet::Status said = status;
    if (!input_ && pending_line_ > 0) said = said.WithContext("ligne " + std::to_string(pending_line_));
    PrintError(said.message());
    // At a terminal the user has seen it: the session still ends well.
    if (!input_ && exit_code_ == kExitOk)
      exit_code_ = ExitCodeFor(status) == kExitOk ? kExitFileProblems : ExitCodeFor(status);
    return !bail_;
  }

  void Say(const std::string& text) {
    if (options_.show_changes) std::printf("%s\n", text.c_str());
    std::fflush(stdout);
  }

  // Runs every statement of the text; false when the session is to end.
  bool RunText(const std::u16string& text) {
    interrupted.store(false);
    CatchInterrupt catching;
    bool said = false;
    jet::Status status = jet::ForEachStatement(
        text, [&](jet::ScriptPiece&& piece, std::vector<jet::Token>& tokens) -> jet::Status {
          const auto started = std::chrono::steady_clock::now();
          jet::Status ran = RunOne(piece, tokens, &said);
          if (timer_) {
            const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
            char shown[64];
            std::snprintf(shown, sizeof shown, "durée : %.3f s", seconds);
            std::string t = shown;
            for (char& c : t)
              if (c == '.') c = ',';
            std::printf("%s\n", t.c_str());
          }
          return ran;
        });
    std::fflush(stdout);
    if (status.ok()) return true;
    if (said) return !bail_;
    return Failed(status);
  }

  // One statement. A failure is said here (`*said`) when there is more to say of it than why.
  jet::Status RunOne(const jet::ScriptPiece& piece, const std::vector<jet::Token>& tokens, bool* said) {
    if (Control c = ControlOf(tokens); c != Control::kNone) return Transaction(c);
    Script plan;
    ZORPA_RETURN_IF_ERROR(Plan(piece.text, {}, false, &plan));
    Runner runner(db_, options_, plan.shapes);
    for (Planned& p : plan.plan) {
      const bool in_transaction = db_.pager().in_write();
      const uint64_t before = db_.pager().modifications();
      jet::Status status = runner.Run(p);
      if (status.ok()) continue;
      Failed(status);
      *said = true;
      if (in_transaction) {
        if (db_.pager().modifications() == before) {
          PrintError("cette instruction n'a rien changé ; la transaction reste ouverte");
        } else {
          // Half a statement cannot be taken back alone: the write it is in goes with it.
          db_.RollbackHeldWrite();
          PrintError("la transaction est annulée : rien de ce qu'elle avait changé n'a été enregistré");
        }
      } else if (ChangesFile(StatementOf(p, plan.shapes))) {
        PrintError("rien n'a été changé");
      }
      return status;
    }
    return jet::Status::Ok();
  }

  jet::Status Transaction(Control c) {
    const bool open = db_.pager().in_write();
    if (c == Control::kBegin) {
      if (open) return jet::Status::InvalidArgument("une transaction est déjà ouverte : terminez-la par COMMIT ou ROLLBACK");
      ZORPA_RETURN_IF_ERROR(db_.BeginHeldWrite());
      Say("transaction commencée : rien ne sera enregistré avant COMMIT");
      return jet::Status::Ok();
    }
    if (!open)
      return jet::Status::InvalidArgument(std::string(c == Control::kCommit ? "COMMIT" : "ROLLBACK") +
                                          " sans transaction ouverte : commencez-la par BEGIN");
    if (c == Control::kRollback) {
      db_.RollbackHeldWrite();
      Say("transaction annulée : rien n'en a été enregistré");
      return jet::Status::Ok();
    }
    jet::Status committed = db_.CommitHeldWrite();
    if (!committed.ok())
      return committed.WithContext("la transaction n'a pas pu être enregistrée, rien n'en a été enregistré");
    Say("transaction enregistrée");
    return jet::Status::Ok();
  }

  // Whether `value` says on or off; a usage message otherwise.
  std::optional<bool> OnOff(const std::string& command, const std::string& value) {
    if (value == "on" || value == "oui") return true;
    if (value == "off" || value == "non") return false;
    Failed(jet::Status::InvalidArgument(command + " attend « on » ou « off »"));
    return std::nullopt;
  }

  // A path as typed, without the quotes around it if it has some.
  static std::string Unquoted(std::string s) {
    if (s.size() >= 2 && (s[0] == '"' || s[0] == '\'') && s.back() == s[0]) return s.substr(1, s.size() - 2);
    return s;
  }

  bool Dot(const std::string& line) {
    const size_t space = line.find_first_of(" \t");
    const std::string command = line.substr(0, space);
    const std::string rest = space == std::string::npos ? "" : Trimmed(line.substr(space));
    std::fflush(stdout);
    auto on_off = [&](bool* setting) {
      if (std::optional<bool> v = OnOff(command, rest)) *setting = *v;
      else return !bail_;
      return true;
    };
    if (command == ".quitter" || command == ".quit" || command == ".q") return false;
    if (command == ".exit") {
      if (!rest.empty()) {
        char* end = nullptr;
        const long code = std::strtol(rest.c_str(), &end, 10);
        if (*end != '\0' || code < 0 || code > 255) return Failed(jet::Status::InvalidArgument(".exit attend un code de 0 à 255"));
        exit_code_ = int(code);
      }
      return false;
    }
    if (command == ".tables") {
      RunTables({options_.path});
    } else if (command == ".schema") {
      if (jet::Status shown = Schema(Unquoted(rest)); !shown.ok()) return Failed(shown);
    } else if (command == ".dump") {
      if (jet::Status dumped = Dump(Unquoted(rest)); !dumped.ok()) return Failed(dumped);
    } else if (command == ".tableau") {
      options_.mode = options_.mode == SqlOptions::Mode::kTable ? SqlOptions::Mode::kCsv : SqlOptions::Mode::kTable;
    } else if (command == ".mode") {
      if (rest == "csv") options_.mode = SqlOptions::Mode::kCsv;
      else if (rest == "tableau") options_.mode = SqlOptions::Mode::kTable;
      else if (rest == "liste") options_.mode = SqlOptions::Mode::kList;
      else return Failed(jet::Status::InvalidArgument(".mode attend « csv », « tableau » ou « liste »"));
    } else if (command == ".headers") {
      return on_off(&options_.headers);
    } else if (command == ".changes") {
      return on_off(&options_.show_changes);
    } else if (command == ".timer") {
      return on_off(&timer_);
    } else if (command == ".bail") {
      return on_off(&bail_);
    } else if (command == ".nullvalue") {
      options_.null_text = Unquoted(rest);
    } else if (command == ".output" || command == ".once") {
      if (rest.empty()) {
        if (command == ".once") return Failed(jet::Status::InvalidArgument(".once attend un fichier"));
        redirection_.Back();
      } else if (jet::Status to = redirection_.To(Unquoted(rest), command == ".once"); !to.ok()) {
        return Failed(to);
      }
    } else if (command == ".read") {
      return Read(Unquoted(rest));
    } else if (command == ".aide" || command == ".help") {
      std::fputs(kShellHelp, input_ ? input_->chatter() : stdout);
    } else {
      return Failed(jet::Status::InvalidArgument("commande inconnue « " + command + " » : .aide donne la liste"));
    }
    std::fflush(stdout);
    return true;
  }

  // The tables' definitions as DDL, read through this session's database:
  // inside a transaction, what it has made so far.
  jet::Status Schema(const std::string& table) {
    ZORPA_ASSIGN_OR_RETURN(std::vector<std::u16string> names, TablesNamed(table));
    ZORPA_ASSIGN_OR_RETURN(std::vector<jet::Relationship> relationships, jet::ReadRelationships(db_));
    std::string out;
    for (const std::u16string& name : names) {
      ZORPA_ASSIGN_OR_RETURN(jet::TableDef def, db_.OpenTable(name));
      if (!out.empty()) out += "\n";
      out += TableDdl(def, db_.version(), relationships);
    }
    const std::string related = RelationshipsDdl(relationships, names);
    if (!related.empty()) out += "\n" + related;
    std::fputs(out.c_str(), stdout);
    return jet::Status::Ok();
  }

  // The table named, or every one.
  jet::Result<std::vector<std::u16string>> TablesNamed(const std::string& table) {
    if (table.empty()) return db_.UserTableNames();
    return std::vector<std::u16string>{jet::Utf8ToUtf16(table)};
  }

  // The tables' definitions, then their rows as INSERTs: run on an empty
  // file, they make the same tables with the same rows.
  jet::Status Dump(const std::string& table) {
    ZORPA_ASSIGN_OR_RETURN(std::vector<std::u16string> names, TablesNamed(table));
    return db_.Read([&]() -> jet::Status {
      ZORPA_ASSIGN_OR_RETURN(std::vector<jet::Relationship> relationships, jet::ReadRelationships(db_));
      std::vector<jet::TableDef> tables;
      Output out;
      for (const std::u16string& name : names) {
        ZORPA_ASSIGN_OR_RETURN(jet::TableDef def, db_.OpenTable(name));
        out.buffer() += TableDdl(def, db_.version(), relationships);
        tables.push_back(std::move(def));
      }
      std::vector<jet::Value> values;
      for (const jet::TableDef& def : tables) {
        std::string head = "INSERT INTO [" + jet::Utf16ToUtf8(def.name) + "] (";
        std::vector<size_t> kept;
        for (size_t i = 0; i < def.columns.size(); ++i) {
          // A calculated column's values come back from its formula on replay.
          if (!InDdl(def.columns[i], db_.version()) || def.columns[i].calculated()) continue;
          head += (kept.empty() ? "[" : ", [") + jet::Utf16ToUtf8(def.columns[i].name) + "]";
          kept.push_back(i);
        }
        head += ") VALUES (";
        jet::TableScan scan(db_.pager(), def);
        size_t row = 0;
        bool noted_older_order = false;
        while (scan.Next()) {
          ++row;
          if (interrupted.load()) return jet::Interrupted();
          ZORPA_RETURN_IF_ERROR(jet::DecodeRowValues(db_.pager(), def, scan.row(), &values));
          if (!noted_older_order) {
            const std::string note = OlderOrderNote(def, values, db_.version());
            out.buffer() += note;
            noted_older_order = !note.empty();
          }
          // A row whose value has no literal leaves no half statement behind it.
          const size_t statement_start = out.buffer().size();
          out.buffer() += head;
          for (size_t k = 0; k < kept.size(); ++k) {
            std::optional<std::string> literal = SqlLiteral(values[kept[k]]);
            if (!literal) {
              out.buffer().resize(statement_start);
              return jet::Status::NotSupported(".dump : la valeur de la colonne " + jet::Quoted(def.columns[kept[k]].name) +
                                               " de la table " + jet::Quoted(def.name) + " (ligne " + std::to_string(row) +
                                               ") n'a pas de littéral SQL (un réel infini ou NaN)");
            }
            if (k) out.buffer() += ", ";
            out.buffer() += *literal;
          }
          out.buffer() += ");\n";
          out.MaybeFlush();
        }
        ZORPA_RETURN_IF_ERROR(scan.status());
      }
      // After the rows, which the relationships would otherwise hold to an order.
      out.buffer() += RelationshipsDdl(relationships, names);
      return jet::Status::Ok();
    });
  }

  bool Read(const std::string& path) {
    if (path.empty()) return Failed(jet::Status::InvalidArgument(".read attend un fichier"));
    // A script that reads itself would never end.
    if (reading_depth_ >= 16) return Failed(jet::Status::InvalidArgument(".read : plus de 16 scripts lus l'un dans l'autre"));
    std::ifstream in(path, std::ios::binary);
    std::string script;
    if (!in || !ReadAll(in, &script)) return Failed(jet::Status::IoError("impossible de lire « " + path + " »"));
    ShellInput* const input = input_;
    const bool bail = bail_;
    // Its lines are a script's: numbered in messages, kept out of the history.
    input_ = nullptr;
    ++reading_depth_;
    const bool go_on = TakeScript(script);
    --reading_depth_;
    input_ = input;
    if (input_) {
      bail_ = bail;
      if (exit_code_ != kExitOk && go_on) exit_code_ = kExitOk;
      return true;
    }
    return go_on;
  }

  jet::Database& db_;
  SqlOptions options_;
  ShellInput* input_;  // null for a script
  bool bail_;
  bool timer_ = false;
  int exit_code_ = kExitOk;
  std::string pending_;
  std::vector<std::string> lines_;  // the lines of the statement being typed
  size_t line_ = 0;  // in a script, the line being read
  size_t pending_line_ = 0;  // and the one the pending statement starts on
  int reading_depth_ = 0;
  Redirection redirection_;
};

int RunShell(const SqlOptions& base) {
  if (!base.parameters.empty()) return UsageError("-p n'a pas de sens dans le shell : écrivez les valeurs");
  std::unique_ptr<jet::Database> db = OpenFor(base.path, true);
  if (!db) return kExitCannotOpen;
  db->StopWhen(&interrupted);
  ShellInput input;
  std::fprintf(input.chatter(),
               "zorpa-db sql sur « %s ». Terminez chaque instruction par « ; ». "
               ".tables, .schema [TABLE], .aide, .quitter\n",
               base.path.c_str());
  std::fflush(input.chatter());
  Shell shell(*db, base, &input);
  for (;;) {
    std::string line;
    ShellInput::Got got = input.ReadLine(shell.typing() ? " ..> " : "sql> ", &line);
    if (got == ShellInput::Got::kInterrupted) {
      shell.Abandon();
      continue;
    }
    if (got == ShellInput::Got::kEnd) {
      shell.End();
      break;
    }
    if (!shell.Take(line)) {
      shell.End();
      break;
    }
  }
  return shell.exit_code();
}

// A script with dot commands (a line that starts with « . »): run as the
// shell runs what is typed, a statement once its « ; » is reached.
int RunShellScript(const SqlOptions& options, const std::string& script) {
  if (!options.parameters.empty())
    return UsageError("-p ne va pas avec un script qui a des commandes « . » : écrivez les valeurs");
  std::unique_ptr<jet::Database> db = OpenFor(options.path, true);
  if (!db) return kExitCannotOpen;
  db->StopWhen(&interrupted);
  Shell shell(*db, options, nullptr);
  shell.TakeScript(script);
  shell.End();
  return shell.exit_code();
}

}  // namespace

}  // namespace zorpa::tool
