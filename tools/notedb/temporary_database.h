// The temporary file under which notedb builds a new database before it
// puts it in place: ".NAME.notedb-PID.tmp" in the folder of the database
// NAME, PID the process that builds it. A run that was killed (SIGKILL, a
// crash, a power cut) leaves it there; the next run that builds NAME finds
// it and removes it, or names it when it cannot prove it abandoned.
#ifndef TOOLS_NOTEDB_TEMPORARY_DATABASE_H_
#define TOOLS_NOTEDB_TEMPORARY_DATABASE_H_

#include <string>

namespace notedb {

// The temporary name for building the database `target` in this process.
std::string TemporaryDatabaseName(const std::string& target);

// Looks in the folder of `target` for temporary databases of `target` left
// by other processes. One whose process has ended and that nobody holds a
// lock on is removed, with its side files, and a line on stderr says so;
// any other is named on stderr and left. Finds nothing in a folder it cannot
// read, which the build will then report.
void ClearLeftovers(const std::string& target);

}  // namespace notedb

#endif  // TOOLS_NOTEDB_TEMPORARY_DATABASE_H_
