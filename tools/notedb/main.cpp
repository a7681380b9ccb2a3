// notedb: makes, loads and inspects the note databases that the repair
// works on. main picks the subcommand, answers --help, and alone turns the
// outcome into messages and an exit status.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "command.h"
#include "status.h"

namespace notedb {
namespace {

constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

const Command* const kCommands[] = {
    &kCreateCommand, &kImportCommand, &kExportCommand, &kListCommand,
    &kDumpCommand,   &kCheckCommand,  &kDemoCommand,   &kGenerateCommand,
};

bool IsHelp(const std::string& arg) { return arg == "--help" || arg == "-h"; }

void PrintToolUsage(std::FILE* out) {
  std::fputs(
      "usage: notedb COMMAND ARGUMENTS...\n"
      "       notedb COMMAND --help\n"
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
      "Exit status: 0 done, 1 failed (the reason is on stderr), 2 wrong\n"
      "command line.\n",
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
  const Command* command = FindCommand(args[0]);
  if (command == nullptr) {
    std::fprintf(stderr, "notedb: unknown command %s\n", args[0].c_str());
    PrintToolUsage(stderr);
    return kExitUsage;
  }
  const std::vector<std::string> rest(args.begin() + 1, args.end());
  for (const std::string& arg : rest) {
    if (IsHelp(arg)) {
      PrintCommandUsage(*command, stdout);
      return 0;
    }
  }
  Status status = command->run(rest);
  // Output that did not reach its file is a failure too.
  if (status.ok() && (std::fflush(stdout) != 0 || std::ferror(stdout))) {
    status = Status::Failure("standard output", std::strerror(errno));
  }
  switch (status.kind()) {
    case Status::Kind::kOk:
      return 0;
    case Status::Kind::kUsage:
      std::fprintf(stderr, "notedb: %s\n", status.message().c_str());
      PrintCommandUsage(*command, stderr);
      return kExitUsage;
    case Status::Kind::kFailure:
      break;
  }
  std::fprintf(stderr, "notedb: %s\n", status.message().c_str());
  return kExitFailure;
}

}  // namespace
}  // namespace notedb

int main(int argc, char** argv) {
  return notedb::Run(std::vector<std::string>(argv + 1, argv + argc));
}
