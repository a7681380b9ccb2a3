// SQLite's locks on a database file (its os_unix.c), taken here beside
// SQLite's own: readers hold a read lock on the shared range, taken while
// holding one on the pending byte; a writer about to change the file, and a
// repair for its whole run, holds a write lock on the shared range.
#ifndef TOOLS_NOTEDB_SQLITE_LOCKS_H_
#define TOOLS_NOTEDB_SQLITE_LOCKS_H_

#include <fcntl.h>

namespace notedb {

constexpr off_t kPendingByte = 0x40000000;
constexpr off_t kSharedFirst = kPendingByte + 2;
constexpr off_t kSharedSize = 510;

// Takes (F_RDLCK, F_WRLCK) or drops (F_UNLCK) a lock on `length` bytes at
// `start` of the file open as `fd`, without waiting; false when another
// process holds a lock in the way.
bool LockRange(int fd, short type, off_t start, off_t length);

}  // namespace notedb

#endif  // TOOLS_NOTEDB_SQLITE_LOCKS_H_
