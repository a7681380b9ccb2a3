#include "sync_fault_vfs.h"

#include <sqlite3.h>

namespace recordfiletest {

const char kSyncFaultVfs[] = "sync_fault";

namespace {

int fail_from = 0;
int syncs = 0;
sqlite3_vfs vfs;
sqlite3_io_methods methods;

// A file of the VFS: the default VFS's file lies right behind it.
struct FaultFile {
  sqlite3_file base;
};

sqlite3_file* Real(sqlite3_file* file) {
  return reinterpret_cast<sqlite3_file*>(reinterpret_cast<FaultFile*>(file) +
                                         1);
}

sqlite3_vfs* Default() { return static_cast<sqlite3_vfs*>(vfs.pAppData); }

int Sync(sqlite3_file* file, int flags) {
  ++syncs;
  if (fail_from > 0 && syncs >= fail_from) return SQLITE_IOERR_FSYNC;
  return Real(file)->pMethods->xSync(Real(file), flags);
}

// Every other method goes to the real file as it is.
int Close(sqlite3_file* f) { return Real(f)->pMethods->xClose(Real(f)); }
int Read(sqlite3_file* f, void* p, int n, sqlite3_int64 o) {
  return Real(f)->pMethods->xRead(Real(f), p, n, o);
}
int Write(sqlite3_file* f, const void* p, int n, sqlite3_int64 o) {
  return Real(f)->pMethods->xWrite(Real(f), p, n, o);
}
int Truncate(sqlite3_file* f, sqlite3_int64 size) {
  return Real(f)->pMethods->xTruncate(Real(f), size);
}
int FileSize(sqlite3_file* f, sqlite3_int64* size) {
  return Real(f)->pMethods->xFileSize(Real(f), size);
}
int Lock(sqlite3_file* f, int level) {
  return Real(f)->pMethods->xLock(Real(f), level);
}
int Unlock(sqlite3_file* f, int level) {
  return Real(f)->pMethods->xUnlock(Real(f), level);
}
int CheckReservedLock(sqlite3_file* f, int* out) {
  return Real(f)->pMethods->xCheckReservedLock(Real(f), out);
}
int FileControl(sqlite3_file* f, int op, void* arg) {
  return Real(f)->pMethods->xFileControl(Real(f), op, arg);
}
int SectorSize(sqlite3_file* f) {
  return Real(f)->pMethods->xSectorSize(Real(f));
}
int DeviceCharacteristics(sqlite3_file* f) {
  return Real(f)->pMethods->xDeviceCharacteristics(Real(f));
}
int ShmMap(sqlite3_file* f, int region, int size, int extend,
           void volatile** out) {
  return Real(f)->pMethods->xShmMap(Real(f), region, size, extend, out);
}
int ShmLock(sqlite3_file* f, int offset, int n, int flags) {
  return Real(f)->pMethods->xShmLock(Real(f), offset, n, flags);
}
void ShmBarrier(sqlite3_file* f) { Real(f)->pMethods->xShmBarrier(Real(f)); }
int ShmUnmap(sqlite3_file* f, int deleteFlag) {
  return Real(f)->pMethods->xShmUnmap(Real(f), deleteFlag);
}

int Open(sqlite3_vfs*, const char* name, sqlite3_file* file, int flags,
         int* outFlags) {
  const int rc = Default()->xOpen(Default(), name, Real(file), flags, outFlags);
  // SQLite calls xClose only on a file whose pMethods is set.
  file->pMethods = Real(file)->pMethods != nullptr ? &methods : nullptr;
  return rc;
}

int Register() {
  sqlite3_vfs* base = sqlite3_vfs_find(nullptr);
  if (base == nullptr) return SQLITE_ERROR;
  vfs = *base;
  vfs.zName = kSyncFaultVfs;
  vfs.pAppData = base;
  vfs.szOsFile = static_cast<int>(sizeof(FaultFile)) + base->szOsFile;
  vfs.xOpen = Open;
  vfs.pNext = nullptr;
  // Version 2 of the methods: the WAL index in shared memory, no mmap.
  methods = {2,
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
  return sqlite3_vfs_register(&vfs, 0);
}

}  // namespace

int SetSyncFault(int failFrom) {
  static const int registered = Register();
  fail_from = failFrom;
  syncs = 0;
  return registered;
}

int SyncsSinceSet() { return syncs; }

}  // namespace recordfiletest
