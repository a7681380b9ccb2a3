// The database file as a preview's run left it, saved beside the unchanged
// file: its size and the blocks it wrote (written_blocks.h). Written by the
// run (preview_vfs.h) and read back by notedb, through the VFS below, on top
// of the unchanged file: bounded by what the run changed.
//
// Layout, in the machine's own byte order (written and read back within one
// preview on one machine): kSavedChangesMagic, the block size (int64), the
// file's size (int64), the number of blocks (int64), then each block: its
// index (int64) and its kBlockSize bytes, by ascending index.
#ifndef PLATFORM_STORE_SAVED_CHANGES_H_
#define PLATFORM_STORE_SAVED_CHANGES_H_

#include <cstdint>

#include "store/written_blocks.h"

namespace notestore {

constexpr char kSavedChangesMagic[8] = {'Q', 'S', 'C', 'H', 'G', 'S', '0', '1'};
constexpr int kSavedChangesHeaderLength = sizeof kSavedChangesMagic + 3 * 8;

// Writes `blocks` to the new file `path` (mode 0600, never through a link).
// Returns an SQLite result: SQLITE_CANTOPEN, SQLITE_FULL or
// SQLITE_IOERR_WRITE on failure.
int SaveChanges(const WrittenBlocks& blocks, const char* path);

// Reads the changes saved at `path` into `blocks`. Returns an SQLite result:
// SQLITE_CANTOPEN, SQLITE_IOERR_READ, or SQLITE_CORRUPT for a file that is
// not whole.
int LoadChanges(const char* path, WrittenBlocks* blocks);

// The URI parameter of a database's name that names its saved changes.
constexpr char kChangesParameter[] = "changes";

// Registers once, over the default VFS and not as the default, the VFS that
// shows a database file with the changes saved at its kChangesParameter
// laid over it, and returns its name; nullptr when that failed. It only
// reads, takes no lock (open the database immutable=1, and hold the file's
// lock yourself) and opens no other file.
const char* SavedChangesVfs();

}  // namespace notestore

#endif  // PLATFORM_STORE_SAVED_CHANGES_H_
