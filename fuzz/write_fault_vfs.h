// An SQLite VFS over the default one whose writes fail on a countdown, as a
// disk that is full or fails a write would: for failures injected into the
// record-file library.
#ifndef FUZZ_WRITE_FAULT_VFS_H_
#define FUZZ_WRITE_FAULT_VFS_H_

namespace fuzzsupport {

// The name under which the VFS is registered; open a database with it
// (sqlite3_open_v2's last argument) to have its writes counted.
extern const char kWriteFaultVfs[];

// Registers the VFS once (not as the default) and sets the countdown: the
// `failAt`-th write from now on, of any file of the database, fails with
// `code` (an SQLite I/O error or SQLITE_FULL) and later ones pass again; 0
// lets every write pass. Returns an SQLite code.
int SetWriteFault(int failAt, int code);

}  // namespace fuzzsupport

#endif  // FUZZ_WRITE_FAULT_VFS_H_
