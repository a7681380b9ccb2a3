// Which file Halden_OpenDBFiles opens, and the checks on it and its folder,
// made before SQLite sees the file, so that each common cause of a failed
// open gets its own message and SQLite never gets the chance to create
// anything.
#ifndef PLATFORM_UTILITY_FILE_CHECKS_H_
#define PLATFORM_UTILITY_FILE_CHECKS_H_

#include <string>

#include "utility/open_failure.h"

namespace utilitylib {

constexpr char kDatabasePathVariable[] = "HALDEN_DB";
constexpr char kDefaultDatabaseName[] = "halden.db";

// The value of kDatabasePathVariable when it is set and not empty, else
// kDefaultDatabaseName (relative: in the working directory).
std::string DatabasePath();

// Whether `path` names an existing regular file with one name (no hard
// link) that, when `forWriting`, may be written, without an
// unfinished write in a rollback journal beside it (a notedb import that was
// killed); otherwise fills *failure (step kOpenStepFile). The superuser
// passes every access() test, so a file without any write permission bit
// counts as read-only for every user.
bool CheckDatabaseFile(const std::string& path, bool forWriting,
                       OpenFailure* failure);

// Whether the folder of `path` takes new files, as SQLite makes the WAL file
// beside the database; otherwise fills *failure (step kOpenStepFolder). A
// folder without any write permission bit counts as read-only, as above.
bool CheckDatabaseFolder(const std::string& path, OpenFailure* failure);

}  // namespace utilitylib

#endif  // PLATFORM_UTILITY_FILE_CHECKS_H_
