#include "store/wal_writeback.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

namespace notestore {

namespace {

constexpr char kVfsName[] = "wal_writeback";

sqlite3_vfs vfs;
sqlite3_io_methods methods;
long hints = 0;

// A file of the VFS. The file of the VFS below lies right behind it.
struct WritebackFile {
  sqlite3_file base;
  int hint_fd;          // a WAL's descriptor for the hints, or -1
  sqlite3_int64 begin;  // the run of offsets written since the last hint
  sqlite3_int64 end;    // or sync: [begin, end)
};

static_assert(sizeof(WritebackFile) % alignof(sqlite3_int64) == 0,
              "the file below starts aligned");

WritebackFile* Of(sqlite3_file* file) {
  return reinterpret_cast<WritebackFile*>(file);
}

sqlite3_file* Below(sqlite3_file* file) {
  return reinterpret_cast<sqlite3_file*>(Of(file) + 1);
}

sqlite3_vfs* BelowVfs() { return static_cast<sqlite3_vfs*>(vfs.pAppData); }

// Starts the writing of the bytes written since the last hint. Its result is
// not needed: the sync that follows reports what went wrong.
void StartWriteback(WritebackFile* file) {
  if (file->end > file->begin) {
    sync_file_range(file->hint_fd, file->begin, file->end - file->begin,
                    SYNC_FILE_RANGE_WRITE);
    ++hints;
  }
  file->begin = file->end;
}

int Write(sqlite3_file* f, const void* bytes, int amount,
          sqlite3_int64 offset) {
  const int rc = Below(f)->pMethods->xWrite(Below(f), bytes, amount, offset);
  WritebackFile* file = Of(f);
  if (rc != SQLITE_OK || file->hint_fd < 0) return rc;
  // A WAL is written frame after frame; a write elsewhere (the header, or
  // the first frame after the WAL restarts) begins a new run.
  if (offset != file->end) {
    StartWriteback(file);
    file->begin = offset;
  }
  file->end = offset + amount;
  if (file->end - file->begin >= kWritebackChunk) StartWriteback(file);
  return rc;
}

int Sync(sqlite3_file* f, int flags) {
  const int rc = Below(f)->pMethods->xSync(Below(f), flags);
  if (rc == SQLITE_OK) Of(f)->begin = Of(f)->end;
  return rc;
}

int Truncate(sqlite3_file* f, sqlite3_int64 size) {
  const int rc = Below(f)->pMethods->xTruncate(Below(f), size);
  Of(f)->begin = Of(f)->end = size;
  return rc;
}

int Close(sqlite3_file* f) {
  if (Of(f)->hint_fd >= 0) close(Of(f)->hint_fd);
  return Below(f)->pMethods->xClose(Below(f));
}

// Every other method goes to the file below as it is.
int Read(sqlite3_file* f, void* p, int n, sqlite3_int64 o) {
  return Below(f)->pMethods->xRead(Below(f), p, n, o);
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

int Open(sqlite3_vfs*, const char* name, sqlite3_file* f, int flags,
         int* outFlags) {
  WritebackFile* file = Of(f);
  file->hint_fd = -1;
  file->begin = file->end = 0;
  const int rc = BelowVfs()->xOpen(BelowVfs(), name, Below(f), flags, outFlags);
  // SQLite calls xClose only on a file whose pMethods is set.
  if (Below(f)->pMethods == nullptr) {
    f->pMethods = nullptr;
    return rc;
  }
  f->pMethods = &methods;
  if (rc == SQLITE_OK && (flags & SQLITE_OPEN_WAL) != 0 && name != nullptr) {
    file->hint_fd = open(name, O_RDONLY | O_CLOEXEC);
  }
  return rc;
}

const char* Register() {
  sqlite3_vfs* below = sqlite3_vfs_find(nullptr);
  if (below == nullptr) return nullptr;
  vfs = *below;
  vfs.zName = kVfsName;
  vfs.pAppData = below;
  vfs.szOsFile = static_cast<int>(sizeof(WritebackFile)) + below->szOsFile;
  vfs.xOpen = Open;
  vfs.pNext = nullptr;
  // Version 2: the WAL index in shared memory, no memory-mapped reads.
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
  return sqlite3_vfs_register(&vfs, 0) == SQLITE_OK ? kVfsName : nullptr;
}

}  // namespace

const char* WalWritebackVfs() {
  static const char* const name = Register();
  return name;
}

long WalWritebackHints() { return hints; }

}  // namespace notestore
