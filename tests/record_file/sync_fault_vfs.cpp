/*
 * Wraps the default SQLite VFS so that every sync is counted and, from a chosen count on, fails.
 * Register builds the shim and its file methods once; Open hands each file the same methods.
 * SetSyncFault and Sync share the file-level counter and threshold.
 */
#include "sync_fault_vfs.h"

#include <sqlite3.h>

#include "store/vfs_shim.h"

namespace recordfiletest {

const char kSyncFaultVfs[] = "sync_fault";

namespace {

int fail_from = 0;
int syncs = 0;
sqlite3_vfs vfs;
sqlite3_io_methods methods;

int Sync(sqlite3_file* file, int flags) {
  ++syncs;
  // With fail_from 3, syncs 1 and 2 pass, and sync 3 and every later one fail; 0 never fails.
  if (fail_from > 0 && syncs >= fail_from) return SQLITE_IOERR_FSYNC;
  sqlite3_file* below = notestore::Below(file);
  return below->pMethods->xSync(below, flags);
}

int Open(sqlite3_vfs* shim, const char* name, sqlite3_file* file, int flags,
         int* outFlags) {
  return notestore::OpenBelow(shim, name, file, flags, outFlags, &methods);
}

int Register() {
  sqlite3_vfs* below = sqlite3_vfs_find(nullptr);
  if (below == nullptr) return SQLITE_ERROR;
  notestore::MakeShimVfs(below, kSyncFaultVfs, sizeof(notestore::ShimFile),
                         Open, &vfs);
  notestore::ForwardEveryMethod(&methods);
  // This is set after forwarding, so it replaces the forwarded xSync.
  methods.xSync = Sync;
  return sqlite3_vfs_register(&vfs, 0);
}

}  // namespace

int SetSyncFault(int failFrom) {
  // The static runs Register only on the first call; later calls return that first result.
  static const int registered = Register();
  fail_from = failFrom;
  syncs = 0;
  return registered;
}

int SyncsSinceSet() { return syncs; }

}  // namespace recordfiletest
