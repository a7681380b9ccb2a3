// notedb: makes, loads and inspects the note databases that the repair
// works on. main picks the subcommand, answers --help, and alone turns the
// outcome into messages and an exit status.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "command.h"
#include "interruption.h"
#include "status.h"

namespace notedb {
namespace {

constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

// Exit status of a command that looks for something (like cmp and diff)
// and could not look.
constexpr int kExitTrouble = 2;

const Command* const kCommands[] = {
    &kCreateCommand, &kImportCommand,   &kExportCommand,  &kListCommand,
    &kDumpCommand,   &kCheckCommand,    &kDiffCommand,    &kPreviewCommand,
    &kDemoCommand,   &kGenerateCommand, &kHistoryCommand, &kUndoCommand,
};

// The commands whose exit status 1 means "found something".
bool ReportsFindings(const Command& command) {
  return &command == &kCheckCommand || &command == &kDiffCommand ||
         &command == &kPreviewCommand || &command == &kHistoryCommand ||
         &command == &kUndoCommand;
}

// "--option=value" becomes "--option" "value", so that every command takes
// both forms.
std::vector<std::string> SplitOptionValues(
    const std::vector<std::string>& args) {
  std::vector<std::string> split;
  for (const std::string& arg : args) {
    const size_t equals = arg.find('=');
    if (arg.rfind("--", 0) == 0 && equals != std::string::npos) {
      split.push_back(arg.substr(0, equals));
      split.push_back(arg.substr(equals + 1));
    } else {
      split.push_back(arg);
    }
  }
  return split;
}

bool IsHelp(const std::string& arg) { return arg == "--help" || arg == "-h"; }

void PrintToolUsage(std::FILE* out) {
  std::fputs(
      "usage: notedb COMMAND ARGUMENTS...\n"
      "       notedb COMMAND --help\n"
      "\n"
      "       notedb --version\n"
      "\n"
      "Makes, loads and inspects note databases for the history-note repair.\n"
      "\n"
      "commands:\n",
      out);
  for (const Command* command : kCommands) {
    std::fprintf(out, "  %s %s\n      %s\n", command->name, command->synopsis,
                 command->summary);
  }
  std::fputs(
      "\n"
      "Options take their value as --option VALUE or --option=VALUE.\n"
      "\n"
      "Exit status: 0 done, 1 failed (the reason is on stderr), 2 wrong\n"
      "command line. check: 0 nothing found, 1 found records no head\n"
      "reaches, 2 could not check. diff and preview: 0 when the only\n"
      "differences are retitled notes (what a repair does), 1 when there\n"
      "are others, 2 could not compare. history --last: 0 the last run\n"
      "finished, 1 it did not, 2 no run. undo: 0 every note undone, 1 some\n"
      "left as they are, 2 could not undo.\n",
      out);
}

void PrintCommandUsage(const Command& command, std::FILE* out) {
  std::fprintf(out, "usage: notedb %s %s\n\n%s", command.name, command.synopsis,
               command.help);
}

const Command* FindCommand(const std::string& name) {
  for (const Command* command : kCommands) {
    if (name == command->name) return command;
  }
  return nullptr;
}

// Runs the command line and returns the exit status.
int Run(const std::vector<std::string>& args) {
  if (args.empty()) {
    PrintToolUsage(stderr);
    return kExitUsage;
  }
  if (IsHelp(args[0])) {
    PrintToolUsage(stdout);
    return 0;
  }
  if (args[0] == "--version") {
    std::printf("notedb %s\n", QUILLSTONE_VERSION);
    return 0;
  }
  const Command* command = FindCommand(args[0]);
  if (command == nullptr) {
    std::fprintf(stderr, "notedb: unknown command %s\n", args[0].c_str());
    PrintToolUsage(stderr);
    return kExitUsage;
  }
  const std::vector<std::string> rest =
      SplitOptionValues(std::vector<std::string>(args.begin() + 1, args.end()));
  for (const std::string& arg : rest) {
    if (IsHelp(arg)) {
      PrintCommandUsage(*command, stdout);
      return 0;
    }
  }
  Status status = command->run(rest);
  // Output that did not reach its file is a failure too.
  const bool printed = status.ok() || status.kind() == Status::Kind::kFound;
  if (printed && (std::fflush(stdout) != 0 || std::ferror(stdout))) {
    status = Status::Failure("standard output", DescribeError(errno));
  }
  switch (status.kind()) {
    case Status::Kind::kOk:
      return 0;
    case Status::Kind::kFound:
      std::fprintf(stderr, "notedb: %s\n", status.message().c_str());
      return kExitFailure;
    case Status::Kind::kUsage:
      std::fprintf(stderr, "notedb: %s\n", status.message().c_str());
      PrintCommandUsage(*command, stderr);
      return kExitUsage;
    case Status::Kind::kFailure:
      break;
  }
  std::fprintf(stderr, "notedb: %s\n", status.message().c_str());
  return ReportsFindings(*command) ? kExitTrouble : kExitFailure;
}

}  // namespace
}  // namespace notedb

int main(int argc, char** argv) {
  const int status =
      notedb::Run(std::vector<std::string>(argv + 1, argv + argc));
  notedb::EndIfStopped();
  return status;
}
