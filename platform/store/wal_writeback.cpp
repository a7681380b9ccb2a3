#include "store/wal_writeback.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

#include "store/vfs_shim.h"

namespace notestore {

namespace {

constexpr char kVfsName[] = "wal_writeback";

sqlite3_vfs vfs;
sqlite3_io_methods methods;
long hints = 0;

struct WritebackFile {
  ShimFile shim;
  int hint_fd;          // a WAL's descriptor for the hints, or -1
  sqlite3_int64 begin;  // the run of offsets written since the last hint
  sqlite3_int64 end;    // or sync: [begin, end)
};

WritebackFile* Of(sqlite3_file* file) {
  return reinterpret_cast<WritebackFile*>(file);
}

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

int Open(sqlite3_vfs* shim, const char* name, sqlite3_file* f, int flags,
         int* outFlags) {
  WritebackFile* file = Of(f);
  file->hint_fd = -1;
  file->begin = file->end = 0;
  const int rc = OpenBelow(shim, name, f, flags, outFlags, &methods);
  // The name SQLite just opened, as SQLite opens it (never through a link).
  if (rc == SQLITE_OK && (flags & SQLITE_OPEN_WAL) != 0 && name != nullptr) {
    file->hint_fd = open(name, O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  }
  return rc;
}

const char* Register() {
  sqlite3_vfs* below = sqlite3_vfs_find(nullptr);
  if (below == nullptr) return nullptr;
  MakeShimVfs(below, kVfsName, sizeof(WritebackFile), Open, &vfs);
  ForwardEveryMethod(&methods);
  methods.xClose = Close;
  methods.xWrite = Write;
  methods.xTruncate = Truncate;
  methods.xSync = Sync;
  return sqlite3_vfs_register(&vfs, 0) == SQLITE_OK ? kVfsName : nullptr;
}

}  // namespace

const char* WalWritebackVfs() {
  static const char* const name = Register();
  return name;
}

long WalWritebackHints() { return hints; }

}  // namespace notestore
