// Whole reads and writes of a file descriptor, for the files that a preview
// hands from its run to notedb (saved_changes.h, written_groups.h).
#ifndef PLATFORM_STORE_FILE_IO_H_
#define PLATFORM_STORE_FILE_IO_H_

#include <sys/types.h>

#include <cstddef>

namespace notestore {

// Writes all `length` bytes at the file's position, retrying after a signal
// and a short write. Returns an SQLite result: SQLITE_OK, SQLITE_FULL when
// the disk or the quota is full, else SQLITE_IOERR_WRITE.
int WriteWhole(int fd, const void* bytes, size_t length);

// Reads all `length` bytes at `offset`. Returns an SQLite result: SQLITE_OK,
// SQLITE_IOERR_READ, or SQLITE_CORRUPT when the file ends first.
int ReadWhole(int fd, void* bytes, size_t length, off_t offset);

// Whether the file has no byte at `offset` or behind it: what a reader of a
// file of known length checks last. A read error counts as bytes there.
bool EndsAt(int fd, off_t offset);

}  // namespace notestore

#endif  // PLATFORM_STORE_FILE_IO_H_
