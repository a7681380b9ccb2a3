// The files that SQLite keeps beside a database file DB: DB-wal (the
// write-ahead log), DB-shm (its index, shared between the connections that
// use the log) and DB-journal (the rollback journal of a write in rollback
// mode).
#ifndef TOOLS_NOTEDB_SIDE_FILES_H_
#define TOOLS_NOTEDB_SIDE_FILES_H_

#include <string>

namespace notedb {

// Whether anything is at `path` (a link counts, and is not followed).
bool FileExists(const std::string& path);

// Whether any of the side files of the database `path` exists.
bool HasSideFiles(const std::string& path);

// Removes the database file `path` with its side files, as far as they are
// there.
void RemoveDatabaseFiles(const std::string& path);

// Removes `path`-shm, a regular file, when no connection has the database
// open: proved as SQLite proves it before removing the file itself, by a
// write lock on the range of the database file on which every connection
// holds a read lock while it is open. Leaves the file when the lock cannot
// be had (another program has the database open) or the database cannot be
// opened for writing to take it. Every lock this process holds on the
// database file is dropped on return: for its last use of the file.
void RemoveUnusedSharedMemory(const std::string& path);

}  // namespace notedb

#endif  // TOOLS_NOTEDB_SIDE_FILES_H_
