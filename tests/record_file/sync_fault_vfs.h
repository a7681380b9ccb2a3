// An SQLite VFS over the default one whose syncs fail on a countdown, as a
// disk whose flushes fail would: for the record-file library's checkpoints.
#ifndef TESTS_RECORD_FILE_SYNC_FAULT_VFS_H_
#define TESTS_RECORD_FILE_SYNC_FAULT_VFS_H_

namespace recordfiletest {

// The name under which the VFS is registered; open a database with it
// (sqlite3_open_v2's last argument) to have its syncs counted.
extern const char kSyncFaultVfs[];

// Registers the VFS once (not as the default) and sets the countdown: the
// `failFrom`-th sync from now on and every later one fail with
// SQLITE_IOERR_FSYNC; 0 lets every sync pass. Returns an SQLite code.
int SetSyncFault(int failFrom);

// How many syncs were asked for since the last SetSyncFault.
int SyncsSinceSet();

}  // namespace recordfiletest

#endif  // TESTS_RECORD_FILE_SYNC_FAULT_VFS_H_
