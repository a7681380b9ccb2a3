// The frame of an SQLite VFS that lies over another one (a shim): it passes
// every call to the VFS below, but for the few that it changes.
//
// A shim's file is its own state, a struct that starts with ShimFile, and
// right behind it the file of the VFS below, which ShimFile points to.
#ifndef PLATFORM_STORE_VFS_SHIM_H_
#define PLATFORM_STORE_VFS_SHIM_H_

#include <sqlite3.h>

namespace notestore {

struct ShimFile {
  sqlite3_file base;
  sqlite3_file* below;  // the file of the VFS below, behind the shim's state
};

// The file below `file`, a ShimFile.
inline sqlite3_file* Below(sqlite3_file* file) {
  return reinterpret_cast<ShimFile*>(file)->below;
}

// Sets *methods to methods of version 2 (the WAL index in shared memory, no
// memory-mapped reads) that pass every call to the file below; the shim then
// replaces those it changes.
void ForwardEveryMethod(sqlite3_io_methods* methods);

// Makes *shim a copy of `below` named `name` (which must outlive it), whose
// files are `stateSize` bytes of the shim's own state, a struct that starts
// with ShimFile, followed by the file of `below`, and which opens them with
// `open`. The shim is not registered.
void MakeShimVfs(sqlite3_vfs* below, const char* name, int stateSize,
                 int (*open)(sqlite3_vfs*, const char*, sqlite3_file*, int,
                             int*),
                 sqlite3_vfs* shim);

// For a shim's xOpen: opens the file below `file` through the VFS below
// `shim` (made by MakeShimVfs) and gives `file` the shim's `methods`, or no
// methods when the file below has none (SQLite then does not close it).
// Returns the result of the open below.
int OpenBelow(sqlite3_vfs* shim, const char* name, sqlite3_file* file,
              int flags, int* outFlags, const sqlite3_io_methods* methods);

}  // namespace notestore

#endif  // PLATFORM_STORE_VFS_SHIM_H_
