// What zorpa-db accepts, in one table: its help, its manual page and its bash completion are
// all written from it, so that they cannot tell different stories.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace zorpa::tool {

// What a word on the command line stands for, so that completion can offer the right things.
enum class ArgKind {
  kDatabase,  // an existing or new .mdb or .accdb file
  kTable,     // a table of the database named just before
  kFile,      // any file (a CSV to import)
  kText,      // free text (a SELECT), nothing to offer
};

struct ArgHelp {
  std::string_view name;  // as shown: FICHIER, TABLE, CSV…
  ArgKind kind;
  bool optional = false;
};

struct OptionHelp {
  std::string_view name;      // --jet3
  std::string_view value;     // N for --rows N; empty when the option takes none
  std::string_view summary;   // the line of --help
};

struct CommandHelp {
  std::string_view name;
  std::vector<ArgHelp> args;
  std::vector<OptionHelp> options;
  // Mutually exclusive options shown together as [--jet3|--jet4] in the synopsis.
  std::vector<std::string_view> exclusive;
  std::string_view summary;  // the line of --help
  std::string_view details;  // the paragraph of the manual page, after the summary
};

struct ExitCodeHelp {
  int code;
  std::string_view summary;  // the words of --help
  std::string_view details;  // the manual page's explanation
};

// What the tool does, in one line: the help's first line and the manual page's NAME. The
// commands that change a file are named with those that read one.
inline constexpr std::string_view kToolPurpose =
    "examiner, exporter, vérifier, compacter et réparer des bases Access (.mdb, .accdb), en créer, les modifier "
    "(import CSV, SQL) et les migrer vers PostgreSQL ou SQLite";

// The subcommands, in the order of the help.
const std::vector<CommandHelp>& Commands();
// The options that stand alone: --help, --version.
const std::vector<OptionHelp>& GeneralOptions();
const std::vector<ExitCodeHelp>& ExitCodes();

// "FICHIER [--jet3|--jet4] [--rows N]": the arguments and options after the command's name.
std::string Synopsis(const CommandHelp& command);
// The text of `zorpa-db --help`.
std::string HelpText();
// "zorpa-db VERSION", the answer to --version.
std::string VersionText(std::string_view version);

// The manual page zorpa-db(1): the template's @ZORPA_VERSION@, @ZORPA_RELEASE_DATE@, @SYNOPSIS@, @COMMANDS@,
// @OPTIONS@ and @EXIT_CODES@ replaced by roff written from the table.
std::string ManualPage(std::string_view page_template, std::string_view version, std::string_view date);
// The bash completion script for zorpa-db.
std::string BashCompletion();

// Text made safe for roff: backslashes, minus signs, and a leading dot or quote.
std::string RoffEscape(std::string_view text);

}  // namespace zorpa::tool
