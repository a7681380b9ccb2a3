/*
 * Gives a shim VFS its frame: pass-through methods, a copy of the VFS below, and an open that lays
 * out each file. Every forwarding method reaches the file below through `Below(f)` and calls that
 * file's own method with the same arguments. `MakeShimVfs` records the VFS below in `pAppData` and
 * sizes `szOsFile` as the rounded state plus the file below. `StateSize` and `OpenBelow` read both
 * back, so they work only on a VFS made by `MakeShimVfs`, and the forwarders only on files opened
 * through `OpenBelow`.
 */
#include "store/vfs_shim.h"

namespace notestore {

namespace {

// Valid only once `OpenBelow` has set the file's `below` pointer; a forwarder calls straight
// through with no null check.
int Close(sqlite3_file* f) { return Below(f)->pMethods->xClose(Below(f)); }
int Read(sqlite3_file* f, void* p, int n, sqlite3_int64 o) {
  return Below(f)->pMethods->xRead(Below(f), p, n, o);
}
int Write(sqlite3_file* f, const void* p, int n, sqlite3_int64 o) {
  return Below(f)->pMethods->xWrite(Below(f), p, n, o);
}
int Truncate(sqlite3_file* f, sqlite3_int64 size) {
  return Below(f)->pMethods->xTruncate(Below(f), size);
}
int Sync(sqlite3_file* f, int flags) {
  return Below(f)->pMethods->xSync(Below(f), flags);
}
int FileSize(sqlite3_file* f, sqlite3_int64* size) {
  return Below(f)->pMethods->xFileSize(Below(f), size);
}
int Lock(sqlite3_file* f, int level) {
  return Below(f)->pMethods->xLock(Below(f), level);
}
int Unlock(sqlite3_file* f, int level) {
  return Below(f)->pMethods->xUnlock(Below(f), level);
}
int CheckReservedLock(sqlite3_file* f, int* out) {
  return Below(f)->pMethods->xCheckReservedLock(Below(f), out);
}
int FileControl(sqlite3_file* f, int op, void* arg) {
  return Below(f)->pMethods->xFileControl(Below(f), op, arg);
}
int SectorSize(sqlite3_file* f) {
  return Below(f)->pMethods->xSectorSize(Below(f));
}
int DeviceCharacteristics(sqlite3_file* f) {
  return Below(f)->pMethods->xDeviceCharacteristics(Below(f));
}
int ShmMap(sqlite3_file* f, int region, int size, int extend,
           void volatile** out) {
  return Below(f)->pMethods->xShmMap(Below(f), region, size, extend, out);
}
int ShmLock(sqlite3_file* f, int offset, int n, int flags) {
  return Below(f)->pMethods->xShmLock(Below(f), offset, n, flags);
}
void ShmBarrier(sqlite3_file* f) { Below(f)->pMethods->xShmBarrier(Below(f)); }
int ShmUnmap(sqlite3_file* f, int deleteFlag) {
  return Below(f)->pMethods->xShmUnmap(Below(f), deleteFlag);
}

// A shim's state size, kept in its VFS's szOsFile along with the size of the
// file below.
int StateSize(const sqlite3_vfs* shim) {
  const sqlite3_vfs* below = static_cast<const sqlite3_vfs*>(shim->pAppData);
  // Recovers the rounded state size that `MakeShimVfs` added. For example, a 20-byte state rounds
  // to 24; with a 100-byte file below, `szOsFile` is 124 and this returns 24, the offset of the
  // file below.
  return shim->szOsFile - below->szOsFile;
}

}  // namespace

// Version 2 fills the members up to `xShmUnmap`; the two trailing nulls are the version-3 fetch
// methods, left unset.
void ForwardEveryMethod(sqlite3_io_methods* methods) {
  *methods = {2,
              Close,
              Read,
              Write,
              Truncate,
              Sync,
              FileSize,
              Lock,
              Unlock,
              CheckReservedLock,
              FileControl,
              SectorSize,
              DeviceCharacteristics,
              ShmMap,
              ShmLock,
              ShmBarrier,
              ShmUnmap,
              nullptr,
              nullptr};
}

void MakeShimVfs(sqlite3_vfs* below, const char* name, int stateSize,
                 int (*open)(sqlite3_vfs*, const char*, sqlite3_file*, int,
                             int*),
                 sqlite3_vfs* shim) {
  *shim = *below;
  shim->zName = name;
  // `StateSize` and `OpenBelow` read the VFS below from here.
  shim->pAppData = below;
  // The state rounded up so that the file below starts aligned.
  constexpr int kAlign = alignof(sqlite3_int64);
  shim->szOsFile = (stateSize + kAlign - 1) / kAlign * kAlign + below->szOsFile;
  shim->xOpen = open;
  // The copy would otherwise carry the list link of the VFS below into registration.
  shim->pNext = nullptr;
}

int OpenBelow(sqlite3_vfs* shim, const char* name, sqlite3_file* file,
              int flags, int* outFlags, const sqlite3_io_methods* methods) {
  sqlite3_vfs* below = static_cast<sqlite3_vfs*>(shim->pAppData);
  // The cast holds because the shim's state struct begins with `ShimFile`, whose first member is
  // the `sqlite3_file`.
  ShimFile* state = reinterpret_cast<ShimFile*>(file);
  state->below = reinterpret_cast<sqlite3_file*>(reinterpret_cast<char*>(file) +
                                                 StateSize(shim));
  // The result of the open below is passed up unchanged, whether or not it failed.
  const int rc = below->xOpen(below, name, state->below, flags, outFlags);
  // SQLite calls xClose only on a file whose pMethods is set.
  file->pMethods = state->below->pMethods != nullptr ? methods : nullptr;
  return rc;
}

}  // namespace notestore
