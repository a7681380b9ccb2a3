// The subcommands of notedb. Each lives in a file of its own and is listed
// once in main's table.
#ifndef TOOLS_NOTEDB_COMMAND_H_
#define TOOLS_NOTEDB_COMMAND_H_

#include <cstddef>
#include <string>
#include <vector>

#include "status.h"

namespace notedb {

struct Command {
  const char* name;      // e.g. "create"
  const char* synopsis;  // its arguments, e.g. "DB"
  const char* summary;   // one line for the tool's usage
  const char* help;      // the rest of its --help text
  // Runs the command on the arguments behind its name (without --help,
  // which main answers). Prints its results on stdout.
  Status (*run)(const std::vector<std::string>& args);
};

extern const Command kCreateCommand;
extern const Command kImportCommand;
extern const Command kExportCommand;
extern const Command kListCommand;
extern const Command kDumpCommand;
extern const Command kCheckCommand;
extern const Command kDemoCommand;
extern const Command kGenerateCommand;
extern const Command kDiffCommand;
extern const Command kPreviewCommand;
extern const Command kHistoryCommand;
extern const Command kUndoCommand;

// Checks that `args` (the flags already taken) are the plain arguments that
// the synopsis of `command` names: "DB" one, "[NAME]" one that may be left
// out, "FILE..." one or more; a bracketed option ("[--header]") is skipped.
// A usage failure otherwise, which names the first argument missing.
Status ExpectArguments(const std::vector<std::string>& args,
                       const Command& command);

// Removes every `flag` (an option without a value) from *args and sets *set
// when there was one.
void TakeFlag(const char* flag, std::vector<std::string>* args, bool* set);

}  // namespace notedb

#endif  // TOOLS_NOTEDB_COMMAND_H_
