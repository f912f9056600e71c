// zorpa-db sql: Access SQL statements run against a file. One statement from
// the command line, or a script (from -f or standard input) cut at its
// semicolons, or, on a terminal, a small shell. The whole script is read and
// checked before anything runs; then each statement that changes rows is one
// commit of its own (or the whole script one commit, --une-transaction), and
// a refused statement leaves the file as it was.
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <optional>
#include <sstream>
#include <variant>

#include "platform/jet/query/query.h"
#include "platform/jet/query/sql_change.h"
#include "platform/jet/query/sql_definition.h"
#include "platform/jet/sql/sql_expression_eval.h"
#include "platform/jet/sql/sql_lexer.h"
#include "platform/jet/query/sql_select_query.h"
#include "platform/jet/sql/sql_statement_parser.h"
#include "platform/jet/sql/sql_statement_shapes.h"
#include "platform/jet/base/text_encoding.h"
#include "tools/zorpa-db/catch_interrupt.h"
#include "tools/zorpa-db/csv_reader.h"
#include "tools/zorpa-db/csv_writer.h"
#include "tools/zorpa-db/shell_input.h"
#include "tools/zorpa-db/tool.h"
#include "tools/zorpa-db/utf8_check.h"

namespace zorpa::tool {
namespace {

constexpr const char* kUsage =
    "usage : zorpa-db sql FICHIER [INSTRUCTION] [-f SCRIPT] [-p VALEUR] [--une-transaction] [--tableau] "
    "[--delimiter ';']";

struct SqlOptions {
  std::string path;
  std::string statement;
  bool has_statement = false;
  std::string script_path;
  std::vector<std::u16string> parameters;
  bool one_transaction = false;
  bool table_output = false;
  char delimiter = ',';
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

// The rows of a SELECT as CSV, or as an aligned table (numbers to the right).
jet::Status PrintSelect(jet::Database& db, const jet::SelectStatement& select, const SqlOptions& options) {
  ZORPA_ASSIGN_OR_RETURN(std::unique_ptr<jet::Query> query, jet::Query::Prepare(db, select));
  jet::Query& q = *query;
  Output out;
  if (!options.table_output) {
    for (size_t i = 0; i < q.columns().size(); ++i) {
      if (i) out.buffer().push_back(options.delimiter);
      AppendCsvText(q.table().columns[size_t(q.columns()[i])].name, &out.buffer());
    }
    out.buffer().append("\r\n");
    while (q.Next()) {
      if (interrupted.load()) return jet::Interrupted();
      for (size_t i = 0; i < q.columns().size(); ++i) {
        if (i) out.buffer().push_back(options.delimiter);
        AppendCsvField(q.row()[size_t(q.columns()[i])], &out.buffer());
      }
      out.buffer().append("\r\n");
      out.MaybeFlush();
    }
    return q.status();
  }
  std::vector<std::string> header;
  for (int c : q.columns()) header.push_back(jet::Utf16ToUtf8(q.table().columns[size_t(c)].name));
  std::vector<std::vector<jet::Value>> rows;
  while (q.Next()) {
    if (interrupted.load()) return jet::Interrupted();
    std::vector<jet::Value> row;
    for (int c : q.columns()) row.push_back(q.row()[size_t(c)]);
    rows.push_back(std::move(row));
  }
  ZORPA_RETURN_IF_ERROR(q.status());
  PrintTable(header, rows, &out);
  return jet::Status::Ok();
}

// The rows of the fuller SELECT as CSV as they come, or aligned once all
// are there. A query that fails before its output has filled a buffer shows
// only why it failed.
jet::Status PrintQuery(jet::Database& db, jet::QueryStatement& query, const std::vector<std::u16string>& parameters,
                       double now, const SqlOptions& options) {
  Output out;
  std::vector<std::string> header;
  std::vector<std::vector<jet::Value>> rows;  // for --tableau
  jet::QueryOutput output;
  output.columns = [&](const std::vector<std::u16string>& columns) {
    for (const std::u16string& c : columns) header.push_back(jet::Utf16ToUtf8(c));
    if (options.table_output) return jet::Status::Ok();
    for (size_t i = 0; i < columns.size(); ++i) {
      if (i) out.buffer().push_back(options.delimiter);
      AppendCsvText(columns[i], &out.buffer());
    }
    out.buffer().append("\r\n");
    return jet::Status::Ok();
  };
  output.row = [&](const std::vector<jet::Value>& row) {
    if (options.table_output) {
      rows.push_back(row);
      return jet::Status::Ok();
    }
    for (size_t i = 0; i < row.size(); ++i) {
      if (i) out.buffer().push_back(options.delimiter);
      AppendCsvField(row[i], &out.buffer());
    }
    out.buffer().append("\r\n");
    out.MaybeFlush();
    return jet::Status::Ok();
  };
  jet::Status status = jet::RunQuery(db, query, parameters, now, output);
  if (!status.ok()) {
    if (!out.flushed()) out.buffer().clear();
    return status;
  }
  if (options.table_output) PrintTable(header, rows, &out);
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
};

class Runner {
 public:
  Runner(jet::Database& db, const SqlOptions& options, jet::StatementShapes& shapes)
      : db_(db), options_(options), shapes_(shapes) {}

  // Runs one statement; prints its outcome. Inside --une-transaction the
  // write is already open and stays open. `next` is the statement to run after it.
  jet::Status Run(Planned& p, const Planned* next = nullptr) {
    jet::ParsedStatement* parsed = p.parsed.get();
    if (p.shape != jet::StatementShapes::kNone) {
      ZORPA_ASSIGN_OR_RETURN(parsed, shapes_.Bind(p.shape, p.text, &p.values));
    }
    jet::Statement& s = parsed->statement;
    next_ = next;
    // A Ctrl-C between statements stops the script before the next one.
    if (interrupted.load()) return jet::Interrupted();
    in_transaction_ = db_.pager().in_write();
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
    if (status.ok()) std::printf("%s\n", said.c_str());
    // A terminal shows each outcome at once; a file or a pipe gets them in
    // large writes (PrintError writes out what came before a message).
    if (stdout_is_terminal_) std::fflush(stdout);
    return status;
  }

 private:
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
      o->table_output = true;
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

// Every statement of the script parsed, with its share of the parameters;
// the first mistake stops everything before the file is opened.
jet::Status Plan(std::u16string_view script, const std::vector<std::u16string>& parameters, bool numbered,
                 Script* out) {
  std::vector<Planned>& plan = out->plan;
  size_t next_parameter = 0;
  ZORPA_RETURN_IF_ERROR(jet::ForEachStatement(
      script, [&](jet::ScriptPiece&& piece, std::vector<jet::Token>& tokens) -> jet::Status {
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
        const int parameter_count =
            p.parsed ? p.parsed->parameter_count : out->shapes.statement(p.shape).parameter_count;
        for (int k = 0; k < parameter_count; ++k) {
          if (next_parameter >= parameters.size())
            return jet::Status::InvalidArgument("le « ? » n° " + std::to_string(next_parameter + 1) +
                                                " n'a pas de valeur : donnez-en une par -p");
          p.parameters.push_back(parameters[next_parameter++]);
        }
        plan.push_back(std::move(p));
        return jet::Status::Ok();
      }));
  if (next_parameter < parameters.size())
    return jet::Status::InvalidArgument(std::to_string(parameters.size()) + " valeurs données par -p pour " +
                                        std::to_string(next_parameter) + " « ? » dans les instructions");
  return jet::Status::Ok();
}

int RunPlan(jet::Database& db, Script& script, const SqlOptions& options, bool numbered) {
  std::vector<Planned>& plan = script.plan;
  Runner runner(db, options, script.shapes);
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
  jet::OpenOptions open;
  open.read_only = !write;
  auto db = jet::Database::Open(path, open);
  if (!db.ok()) {
    PrintError(db.status().message());
    return nullptr;
  }
  return std::move(db).value();
}

int RunShell(const SqlOptions& options);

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
  // Refused whole, as import refuses a file: run up to the bad byte, a script
  // would stop half done for a fault that was there before it started.
  if (std::optional<Utf8Fault> fault = FirstUtf8Fault(script)) {
    PrintError("le texte SQL n'est pas de l'UTF-8 valide (" + Describe(*fault) + ") ; aucune instruction n'a été exécutée");
    return kExitUsage;
  }
  std::u16string text = jet::Utf8ToUtf16(script);
  std::string().swap(script);  // the UTF-16 text is the one read from now on
  Script plan;
  if (jet::Status planned = Plan(text, options.parameters, numbered, &plan); !planned.ok()) {
    PrintError(planned.message());
    return kExitUsage;
  }
  if (plan.plan.empty()) return UsageError("aucune instruction SQL");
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
    ".tables : les tables ; .schema [TABLE] : colonnes et index ; "
    ".tableau : résultats alignés ou CSV ; .quitter : sortir (ou Ctrl-D)\n"
    "Flèches haut et bas : les instructions déjà tapées ; Ctrl-C : efface la ligne ou l'instruction commencée, "
    "ou arrête celle qui tourne sans rien en enregistrer\n";

int RunShell(const SqlOptions& base) {
  SqlOptions options = base;
  if (!options.parameters.empty()) return UsageError("-p n'a pas de sens dans le shell : écrivez les valeurs");
  std::unique_ptr<jet::Database> db = OpenFor(options.path, true);
  if (!db) return kExitCannotOpen;
  db->StopWhen(&interrupted);
  ShellInput input;
  std::fprintf(input.chatter(),
               "zorpa-db sql sur « %s ». Terminez chaque instruction par « ; ». "
               ".tables, .schema [TABLE], .aide, .quitter\n",
               options.path.c_str());
  std::string pending;
  std::vector<std::string> lines;  // the lines of the statement being typed
  for (;;) {
    std::string line;
    ShellInput::Got got = input.ReadLine(pending.empty() ? "sql> " : " ..> ", &line);
    if (got == ShellInput::Got::kInterrupted) {
      pending.clear();
      lines.clear();
      continue;
    }
    if (got == ShellInput::Got::kEnd) {
      if (!pending.empty()) PrintError("l'instruction commencée n'a pas été lancée : il lui manque « ; »");
      break;
    }
    if (pending.empty()) {
      size_t start = line.find_first_not_of(" \t");
      std::string word = start == std::string::npos ? "" : line.substr(start);
      while (!word.empty() && (word.back() == ' ' || word.back() == '\t' || word.back() == '\r')) word.pop_back();
      if (word.empty()) continue;
      if (word[0] == '.') {
        input.Remember(word);
        std::istringstream words(word);
        std::string command, table;
        words >> command >> table;
        if (command == ".quitter" || command == ".quit" || command == ".q") break;
        if (command == ".tables") RunTables({options.path});
        else if (command == ".schema") RunSchema(table.empty() ? Args{options.path} : Args{options.path, table});
        else if (command == ".tableau") options.table_output = !options.table_output;
        else std::fputs(kShellHelp, input.chatter());
        std::fflush(stdout);
        continue;
      }
    }
    pending += line;
    pending += '\n';
    lines.push_back(line);
    if (std::optional<Utf8Fault> fault = FirstUtf8Fault(line)) {
      PrintError("la ligne n'est pas de l'UTF-8 valide (octet " + HexByte(fault->byte) + ")");
      pending.clear();
      lines.clear();
      continue;
    }
    std::u16string text = jet::Utf8ToUtf16(pending);
    if (!Complete(text)) continue;
    for (const std::string& entry : HistoryEntries(lines)) input.Remember(entry);
    pending.clear();
    lines.clear();
    Script plan;
    if (jet::Status planned = Plan(text, {}, false, &plan); !planned.ok()) {
      PrintError(planned.message());
      continue;
    }
    // A Ctrl-C while they run stops them and brings the prompt back.
    interrupted.store(false);
    CatchInterrupt catching;
    Runner runner(*db, options, plan.shapes);
    for (Planned& p : plan.plan) {
      jet::Status status = runner.Run(p);
      if (!status.ok()) {
        PrintError(status.message());
        if (ChangesFile(StatementOf(p, plan.shapes))) PrintError("rien n'a été changé");
        break;
      }
    }
    std::fflush(stdout);
  }
  return kExitOk;
}

}  // namespace

}  // namespace zorpa::tool
