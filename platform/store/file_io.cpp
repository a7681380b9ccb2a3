/*
 * Gives the preview's hand-off files whole-buffer writes and positioned reads by looping over
 * write and pread until every byte is moved, mapping failures to SQLite result codes so callers
 * report them like database errors.
 */
#include "store/file_io.h"

#include <sqlite3.h>
#include <unistd.h>

#include <cerrno>

namespace notestore {

int WriteWhole(int fd, const void* bytes, size_t length) {
  const auto* at = static_cast<const unsigned char*>(bytes);
  while (length > 0) {
    const ssize_t done = write(fd, at, length);
    // An interrupted call moved nothing, so the same bytes are tried again.
    if (done < 0 && errno == EINTR) continue;
    // A zero-byte write also counts as failure, since looping on it would never end.
    if (done <= 0) {
      return errno == ENOSPC || errno == EDQUOT ? SQLITE_FULL
                                                : SQLITE_IOERR_WRITE;
    }
    at += done;
    length -= static_cast<size_t>(done);
  }
  return SQLITE_OK;
}

int ReadWhole(int fd, void* bytes, size_t length, off_t offset) {
  auto* at = static_cast<unsigned char*>(bytes);
  while (length > 0) {
    const ssize_t done = pread(fd, at, length, offset);
    if (done < 0 && errno == EINTR) continue;
    if (done < 0) return SQLITE_IOERR_READ;
    // pread returning 0 means end of file before `length` bytes arrived.
    if (done == 0) return SQLITE_CORRUPT;
    at += done;
    offset += done;
    length -= static_cast<size_t>(done);
  }
  return SQLITE_OK;
}

bool EndsAt(int fd, off_t offset) {
  unsigned char byte;
  // Only a read of zero bytes proves the end; a byte read or an error (-1) both return false.
  return pread(fd, &byte, 1, offset) == 0;
}

}  // namespace notestore
