/*
 * Erases each "--run" with the argument behind it, so the last one given wins; that argument must
 * be a whole decimal number of at least 1.
 */
#include "run_option.h"

#include <cerrno>
#include <cstdlib>

namespace notedb {

Status TakeRunOption(std::vector<std::string>* args, bool* given,
                     int64_t* run) {
  *given = false;
  for (auto it = args->begin(); it != args->end();) {
    if (*it != "--run") {
      ++it;
      continue;
    }
    it = args->erase(it);
    if (it == args->end()) return Status::Usage("--run needs a run number");
    char* end = nullptr;
    errno = 0;
    const long long number = std::strtoll(it->c_str(), &end, 10);
    if (it->empty() || *end != '\0' || errno != 0 || number < 1) {
      return Status::Usage("--run needs a run number, not " + *it);
    }
    *given = true;
    *run = number;
    it = args->erase(it);
  }
  return Status::Ok();
}

}  // namespace notedb
