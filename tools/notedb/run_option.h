// The --run N option of history and undo: a run of the change journal.
#ifndef TOOLS_NOTEDB_RUN_OPTION_H_
#define TOOLS_NOTEDB_RUN_OPTION_H_

#include <cstdint>
#include <string>
#include <vector>

#include "status.h"

namespace notedb {

// Removes "--run N" from *args. Sets *given when it was there and *run to
// N, a run number (1 or more). A usage failure for a missing or wrong N.
Status TakeRunOption(std::vector<std::string>* args, bool* given, int64_t* run);

}  // namespace notedb

#endif  // TOOLS_NOTEDB_RUN_OPTION_H_
