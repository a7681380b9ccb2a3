/*
 * Sets or clears a POSIX record lock on a byte range through fcntl F_SETLK, which never blocks.
 */
#include "sqlite_locks.h"

namespace notedb {

bool LockRange(int fd, short type, off_t start, off_t length) {
  struct flock lock = {};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  lock.l_start = start;
  lock.l_len = length;
  return fcntl(fd, F_SETLK, &lock) == 0;
}

}  // namespace notedb
