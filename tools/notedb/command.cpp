#include "command.h"

#include <algorithm>

namespace notedb {

Status ExpectArguments(const std::vector<std::string>& args, size_t least,
                       size_t most) {
  for (const std::string& arg : args) {
    if (arg.size() > 1 && arg[0] == '-') {
      return Status::Usage("unknown option " + arg);
    }
  }
  if (args.size() < least) return Status::Usage("missing argument");
  if (args.size() > most) return Status::Usage("too many arguments");
  return Status::Ok();
}

void TakeFlag(const char* flag, std::vector<std::string>* args, bool* set) {
  *set = false;
  for (auto it = args->begin(); it != args->end();) {
    if (*it == flag) {
      *set = true;
      it = args->erase(it);
    } else {
      ++it;
    }
  }
}

}  // namespace notedb
