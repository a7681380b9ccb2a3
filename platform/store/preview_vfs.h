// An SQLite VFS over the default one for a preview's run (notedb preview):
// the run sees the database as it is on the disk, while nothing on the disk
// changes.
//
// Every file is opened read-only below, if it exists there (the database,
// a WAL a killed run left); every write, truncation and new file (the WAL,
// a journal, temporary files) stays in memory (written_blocks.h), a sync
// succeeds at once, and a removal removes nothing. The database file's
// first lock takes a shared lock below, held until it is closed, so that no
// writer can change the file meanwhile; the higher locks are the run's
// alone, in memory. No shared-memory WAL index: the connection must use
// exclusive locking mode, which keeps it in the process's memory.
#ifndef PLATFORM_STORE_PREVIEW_VFS_H_
#define PLATFORM_STORE_PREVIEW_VFS_H_

namespace notestore {

// The environment variable by which notedb preview asks the Quillstone it
// starts for a preview's run (utility/preview_mode.h): the path of a new file
// for the saved changes. Internal, for notedb preview only.
constexpr char kPreviewVariable[] = "QUILLSTONE_PREVIEW";

// The file control (sqlite3_file_control on "main") that writes the database
// file as the run left it, its written blocks and size, to the new file
// named by the argument (a const char*), as saved_changes.h lays them out.
// Returns an SQLite result.
constexpr int kSaveChangesControl = 0x51530001;

// Registers the VFS once, over the default VFS of that moment and not as the
// default, and returns its name for sqlite3_open_v2; nullptr when SQLite has
// no default VFS or the registration failed.
const char* PreviewVfs();

}  // namespace notestore

#endif  // PLATFORM_STORE_PREVIEW_VFS_H_
