/*
 * Argument helpers for the subcommands: ExpectArguments checks the plain arguments against a
 * command's synopsis, and TakeFlag strips value-less flags before that check.
 */
#include "command.h"

#include <sstream>

namespace notedb {

Status ExpectArguments(const std::vector<std::string>& args,
                       const Command& command) {
  for (const std::string& arg : args) {
    // A lone "-" is not an option and passes as an argument.
    if (arg.size() > 1 && arg[0] == '-') {
      return Status::Usage("unknown option " + arg);
    }
  }
  std::istringstream synopsis(command.synopsis);
  std::string word;
  size_t position = 0;
  bool repeated = false;
  while (synopsis >> word) {
    if (word.rfind("[-", 0) == 0) continue;
    const bool optional = word.front() == '[';
    // Set for every word, so only the synopsis's last word decides whether extra arguments are
    // taken.
    repeated = word.size() > 3 && word.compare(word.size() - 3, 3, "...") == 0;
    if (!optional && position >= args.size()) {
      // Synopsis "DB FILE..." with args {"a"} fails here with "missing argument FILE"; with
      // {"a","b","c"} it passes, since the last word repeats.
      return Status::Usage("missing argument " +
                           word.substr(0, word.size() - (repeated ? 3 : 0)));
    }
    ++position;
  }
  if (!repeated && args.size() > position) {
    return Status::Usage("too many arguments");
  }
  return Status::Ok();
}

void TakeFlag(const char* flag, std::vector<std::string>* args, bool* set) {
  *set = false;
  for (auto it = args->begin(); it != args->end();) {
    if (*it == flag) {
      *set = true;
      // erase returns the next element, so every repeated flag is removed without skipping one.
      it = args->erase(it);
    } else {
      ++it;
    }
  }
}

}  // namespace notedb
