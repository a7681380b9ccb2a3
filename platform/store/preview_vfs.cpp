/*
 * Implements the preview VFS as a shim over the default VFS. Every PreviewFile reads and writes
 * through its own WrittenBlocks, which holds written blocks and the current size in memory and
 * fetches other bytes through the BelowOf reader from the file opened read-only below. Open sizes
 * the WrittenBlocks from the file below, or from zero for a file made in memory. Lock takes the
 * one shared lock below. FileControl hands the blocks to SaveChanges on request. PreviewVfs fills
 * the shared vfs and methods through Register once.
 */
#include "store/preview_vfs.h"

#include <sqlite3.h>

#include "store/saved_changes.h"
#include "store/vfs_shim.h"
#include "store/written_blocks.h"

namespace notestore {

namespace {

constexpr char kVfsName[] = "preview";
// Sector size reported for a file that exists only in memory.
constexpr int kSectorSize = 4096;

// Filled by Register and shared by every open file; methods becomes each opened file's pMethods.
sqlite3_vfs vfs;
sqlite3_io_methods methods;

// Begins with ShimFile so Of can cast the sqlite3_file SQLite hands in; Register passes its size
// to MakeShimVfs.
struct PreviewFile {
  ShimFile shim;
  bool has_below;         // whether the file exists below, opened read-only
  bool is_database;       // the main database file
  bool holds_shared;      // whether the shared lock below is taken
  int lock;               // the lock SQLite holds, in memory
  // Created in Open, deleted in Close.
  WrittenBlocks* blocks;  // owned
};

PreviewFile* Of(sqlite3_file* file) {
  return reinterpret_cast<PreviewFile*>(file);
}

ReadBelow BelowOf(sqlite3_file* f) {
  // Captures the sqlite3_file so WrittenBlocks can read the bytes it does not hold from the file
  // below.
  return [f](void* out, int amount, int64_t offset) {
    return Below(f)->pMethods->xRead(Below(f), out, amount, offset);
  };
}

int Close(sqlite3_file* f) {
  delete Of(f)->blocks;
  Of(f)->blocks = nullptr;
  // A file made in memory has nothing below to close.
  return Of(f)->has_below ? Below(f)->pMethods->xClose(Below(f)) : SQLITE_OK;
}

int Read(sqlite3_file* f, void* out, int amount, sqlite3_int64 offset) {
  return Of(f)->blocks->Read(out, amount, offset, BelowOf(f));
}

int Write(sqlite3_file* f, const void* data, int amount, sqlite3_int64 offset) {
  return Of(f)->blocks->Write(data, amount, offset, BelowOf(f));
}

int Truncate(sqlite3_file* f, sqlite3_int64 size) {
  // Only the size in memory changes; the file below keeps its length.
  Of(f)->blocks->Truncate(size);
  return SQLITE_OK;
}

// Nothing is written below, so there is nothing to sync.
int Sync(sqlite3_file*, int) { return SQLITE_OK; }

int FileSize(sqlite3_file* f, sqlite3_int64* size) {
  *size = Of(f)->blocks->size();
  return SQLITE_OK;
}

int Lock(sqlite3_file* f, int level) {
  PreviewFile* file = Of(f);
  // Only the database takes a lock below, and only once. For example, SHARED then RESERVED then
  // EXCLUSIVE makes one xLock call below and leaves lock at SQLITE_LOCK_EXCLUSIVE.
  if (file->is_database && !file->holds_shared && level >= SQLITE_LOCK_SHARED) {
    const int rc = Below(f)->pMethods->xLock(Below(f), SQLITE_LOCK_SHARED);
    if (rc != SQLITE_OK) return rc;
    file->holds_shared = true;
  }
  // The level only rises here; Unlock lowers it.
  if (level > file->lock) file->lock = level;
  return SQLITE_OK;
}

// The shared lock below stays until the file is closed.
int Unlock(sqlite3_file* f, int level) {
  Of(f)->lock = level;
  return SQLITE_OK;
}

// No other process can hold a lock above shared while this one holds its.
int CheckReservedLock(sqlite3_file*, int* out) {
  *out = 0;
  return SQLITE_OK;
}

int FileControl(sqlite3_file* f, int op, void* arg) {
  switch (op) {
    case kSaveChangesControl:
      // Writes the blocks and size as the run left them, not the file below.
      return SaveChanges(*Of(f)->blocks, static_cast<const char*>(arg));
    case SQLITE_FCNTL_SIZE_HINT:
    case SQLITE_FCNTL_CHUNK_SIZE:
      // Hints for growing the file below, which never grows.
      return SQLITE_OK;
    default:
      return Of(f)->has_below
                 ? Below(f)->pMethods->xFileControl(Below(f), op, arg)
                 : SQLITE_NOTFOUND;
  }
}

int SectorSize(sqlite3_file* f) {
  // An in-memory file has no device below, so it reports kSectorSize and no device
  // characteristics.
  return Of(f)->has_below ? Below(f)->pMethods->xSectorSize(Below(f))
                          : kSectorSize;
}

int DeviceCharacteristics(sqlite3_file* f) {
  return Of(f)->has_below ? Below(f)->pMethods->xDeviceCharacteristics(Below(f))
                          : 0;
}

int Open(sqlite3_vfs* shim, const char* name, sqlite3_file* f, int flags,
         int* outFlags) {
  PreviewFile* file = Of(f);
  // The fields are set before any return, so every path leaves them defined.
  file->has_below = false;
  file->is_database = (flags & SQLITE_OPEN_MAIN_DB) != 0;
  file->holds_shared = false;
  file->lock = SQLITE_LOCK_NONE;
  file->blocks = nullptr;
  sqlite3_int64 size = 0;
  // A file without a name, such as a temporary file, lives in memory from size 0.
  if (name != nullptr) {
    // Dropping these flags keeps the open below from creating, locking exclusively or deleting a
    // file on close.
    constexpr int kWriting = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE |
                             SQLITE_OPEN_EXCLUSIVE | SQLITE_OPEN_DELETEONCLOSE;
    const int rc =
        OpenBelow(shim, name, f, (flags & ~kWriting) | SQLITE_OPEN_READONLY,
                  nullptr, &methods);
    // A side file that fails to open below is not an error; it is made in memory.
    file->has_below = rc == SQLITE_OK && f->pMethods != nullptr;
    // Only the database must be there; a side file is made in memory.
    if (!file->has_below && file->is_database) {
      return rc != SQLITE_OK ? rc : SQLITE_CANTOPEN;
    }
    if (file->has_below &&
        (Below(f)->pMethods->xFileSize(Below(f), &size)) != SQLITE_OK) {
      Below(f)->pMethods->xClose(Below(f));
      // Clearing pMethods tells SQLite there is nothing to close after the failed open.
      f->pMethods = nullptr;
      return SQLITE_IOERR_FSTAT;
    }
  }
  file->blocks = new WrittenBlocks(size);
  f->pMethods = &methods;
  // Reports the flags SQLite asked for, not the read-only ones below, so SQLite treats the file as
  // writable.
  if (outFlags != nullptr) *outFlags = flags;
  return SQLITE_OK;
}

// Nothing is removed: what SQLite removes lived in memory, or is the disk's.
int Delete(sqlite3_vfs*, const char*, int) { return SQLITE_OK; }

const char* Register() {
  sqlite3_vfs* below = sqlite3_vfs_find(nullptr);
  if (below == nullptr) return nullptr;
  MakeShimVfs(below, kVfsName, sizeof(PreviewFile), Open, &vfs);
  // Replaced so that removals never reach the disk.
  vfs.xDelete = Delete;
  // Version 1 of the methods has no shared-memory or memory-map entries.
  methods = {1,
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
             nullptr,
             nullptr,
             nullptr,
             nullptr,
             nullptr,
             nullptr};
  // Registered with makeDflt 0, so the default VFS stays as it was.
  return sqlite3_vfs_register(&vfs, 0) == SQLITE_OK ? kVfsName : nullptr;
}

}  // namespace

const char* PreviewVfs() {
  // The static initialises once, so Register runs once. Later calls return its result, nullptr
  // included.
  static const char* const name = Register();
  return name;
}

}  // namespace notestore
