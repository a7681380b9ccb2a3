/*
 * Saves a WrittenBlocks to a new file and loads it back, and provides a read-only VFS that shows a
 * database with such a file laid over it. The file holds the magic, then the block size, the
 * database size and the block count as int64s. Then comes one entry per block: its int64 index and
 * its kBlockSize bytes. The int64s are copied in host byte order. The saved_changes VFS opens only
 * a main database with the kChangesParameter URI parameter. It loads the named file into a
 * WrittenBlocks over the database's own size, and it serves reads from those blocks first and from
 * the file below otherwise. Writes are refused.
 */
#include "store/saved_changes.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cstring>
#include <vector>

#include "store/file_io.h"
#include "store/vfs_shim.h"

namespace notestore {

namespace {

constexpr char kVfsName[] = "saved_changes";
constexpr int kIndexLength = sizeof(int64_t);
// Each entry is an 8-byte block index followed by kBlockSize bytes of the block.
constexpr int kEntryLength = kIndexLength + WrittenBlocks::kBlockSize;
// Blocks gathered for one write of the saved file.
constexpr int kEntriesPerWrite = 64;

// memcpy copies in host byte order and needs no alignment at `at`.
void PutInt64(unsigned char* at, int64_t value) {
  std::memcpy(at, &value, sizeof value);
}

int64_t GetInt64(const unsigned char* at) {
  int64_t value;
  std::memcpy(&value, at, sizeof value);
  return value;
}

}  // namespace

int SaveChanges(const WrittenBlocks& blocks, const char* path) {
  // O_EXCL and O_NOFOLLOW refuse an existing file or a symbolic link, so `path` must name a new
  // file. 0600 leaves it to its owner.
  const int fd =
      open(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return SQLITE_CANTOPEN;
  unsigned char header[kSavedChangesHeaderLength];
  std::memcpy(header, kSavedChangesMagic, sizeof kSavedChangesMagic);
  PutInt64(header + sizeof kSavedChangesMagic, WrittenBlocks::kBlockSize);
  PutInt64(header + sizeof kSavedChangesMagic + 8, blocks.size());
  PutInt64(header + sizeof kSavedChangesMagic + 16,
           static_cast<int64_t>(blocks.blocks().size()));
  // A failed header write leaves rc set, so the loop writes nothing.
  int rc = WriteWhole(fd, header, sizeof header);
  std::vector<unsigned char> batch;
  batch.reserve(kEntriesPerWrite * kEntryLength);
  // The loop runs once more at the end to write the last batch. For 130 blocks, it writes 64 at a
  // time twice, then 2. For none, an empty batch goes to WriteWhole.
  for (auto block = blocks.blocks().begin(); rc == SQLITE_OK;) {
    const bool last = block == blocks.blocks().end();
    if (!last) {
      batch.resize(batch.size() + kEntryLength);
      unsigned char* entry = batch.data() + batch.size() - kEntryLength;
      PutInt64(entry, block->first);
      std::memcpy(entry + kIndexLength, block->second.get(),
                  WrittenBlocks::kBlockSize);
      ++block;
    }
    // A batch is written when full or at the end, then emptied for the next entries.
    if (last || batch.size() == batch.capacity()) {
      rc = WriteWhole(fd, batch.data(), batch.size());
      batch.clear();
    }
    if (last) break;
  }
  close(fd);
  return rc;
}

int LoadChanges(const char* path, WrittenBlocks* blocks) {
  const int fd = open(path, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return SQLITE_CANTOPEN;
  // The header is zeroed, so a failed read leaves a count of 0 and not uninitialised bytes.
  unsigned char header[kSavedChangesHeaderLength] = {};
  int rc = ReadWhole(fd, header, sizeof header, 0);
  if (rc == SQLITE_OK && (std::memcmp(header, kSavedChangesMagic,
                                      sizeof kSavedChangesMagic) != 0 ||
                          GetInt64(header + sizeof kSavedChangesMagic) !=
                              WrittenBlocks::kBlockSize)) {
    // A different block size would give entries of a different length, so the file cannot be read.
    rc = SQLITE_CORRUPT;
  }
  const int64_t count = GetInt64(header + sizeof kSavedChangesMagic + 16);
  unsigned char entry[kEntryLength];
  off_t offset = sizeof header;
  // The loop stops at the first failed read; blocks before it stay in `blocks`.
  for (int64_t i = 0; rc == SQLITE_OK && i < count; ++i) {
    rc = ReadWhole(fd, entry, sizeof entry, offset);
    if (rc == SQLITE_OK)
      blocks->PutBlock(GetInt64(entry), entry + kIndexLength);
    offset += kEntryLength;
  }
  if (rc == SQLITE_OK) {
    // The saved size is set only after every entry has loaded. It replaces the size below given
    // when `blocks` was made.
    blocks->SetSize(GetInt64(header + sizeof kSavedChangesMagic + 8));
    // Nothing may follow the last block.
    if (!EndsAt(fd, offset)) rc = SQLITE_CORRUPT;
  }
  close(fd);
  return rc;
}

namespace {

sqlite3_vfs vfs;
sqlite3_io_methods methods;

// Begins with ShimFile so BlocksOf can cast the sqlite3_file SQLite hands in.
struct ViewFile {
  ShimFile shim;
  WrittenBlocks* blocks;  // owned
};

WrittenBlocks* BlocksOf(sqlite3_file* file) {
  return reinterpret_cast<ViewFile*>(file)->blocks;
}

int Close(sqlite3_file* f) {
  // The blocks come first; the file below is then closed, and its result is returned.
  delete BlocksOf(f);
  return Below(f)->pMethods->xClose(Below(f));
}

int Read(sqlite3_file* f, void* out, int amount, sqlite3_int64 offset) {
  return BlocksOf(f)->Read(
      out, amount, offset, [f](void* to, int length, int64_t at) {
        return Below(f)->pMethods->xRead(Below(f), to, length, at);
      });
}

// Writes and truncations are refused, so the view never changes.
int Write(sqlite3_file*, const void*, int, sqlite3_int64) {
  return SQLITE_READONLY;
}
int Truncate(sqlite3_file*, sqlite3_int64) { return SQLITE_READONLY; }
int Sync(sqlite3_file*, int) { return SQLITE_OK; }
int FileSize(sqlite3_file* f, sqlite3_int64* size) {
  *size = BlocksOf(f)->size();
  return SQLITE_OK;
}
// Locks are no-ops, and no lock is taken below.
int Lock(sqlite3_file*, int) { return SQLITE_OK; }
int Unlock(sqlite3_file*, int) { return SQLITE_OK; }
int CheckReservedLock(sqlite3_file*, int* out) {
  *out = 0;
  return SQLITE_OK;
}
// No file control is handled or passed below.
int FileControl(sqlite3_file*, int, void*) { return SQLITE_NOTFOUND; }
int SectorSize(sqlite3_file* f) {
  return Below(f)->pMethods->xSectorSize(Below(f));
}
// Tells SQLite the file cannot change while it is open.
int DeviceCharacteristics(sqlite3_file*) { return SQLITE_IOCAP_IMMUTABLE; }

int Open(sqlite3_vfs* shim, const char* name, sqlite3_file* f, int flags,
         int* outFlags) {
  const char* changes = name != nullptr
                            ? sqlite3_uri_parameter(name, kChangesParameter)
                            : nullptr;
  // Journals, WAL files and temporary files are refused, as is a database opened without the URI
  // parameter.
  if ((flags & SQLITE_OPEN_MAIN_DB) == 0 || changes == nullptr) {
    f->pMethods = nullptr;
    return SQLITE_CANTOPEN;
  }
  // Null before the open below, so a Close after a failed open deletes nothing.
  reinterpret_cast<ViewFile*>(f)->blocks = nullptr;
  // Opened read-only below, and never created: the database must exist.
  int rc = OpenBelow(shim, name, f,
                     (flags & ~(SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE)) |
                         SQLITE_OPEN_READONLY,
                     outFlags, &methods);
  if (rc != SQLITE_OK) return rc;
  sqlite3_int64 size = 0;
  rc = Below(f)->pMethods->xFileSize(Below(f), &size);
  // The blocks are made even when the size read failed, so one cleanup path frees them.
  auto* blocks = new WrittenBlocks(size);
  if (rc == SQLITE_OK) rc = LoadChanges(changes, blocks);
  reinterpret_cast<ViewFile*>(f)->blocks = blocks;
  if (rc != SQLITE_OK) {
    // Close frees the blocks and closes the file below. Clearing pMethods then keeps SQLite from
    // closing it again.
    Close(f);
    f->pMethods = nullptr;
  }
  return rc;
}

const char* Register() {
  sqlite3_vfs* below = sqlite3_vfs_find(nullptr);
  if (below == nullptr) return nullptr;
  // Unlike the preview VFS, xDelete is left as MakeShimVfs set it.
  MakeShimVfs(below, kVfsName, sizeof(ViewFile), Open, &vfs);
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
  return sqlite3_vfs_register(&vfs, 0) == SQLITE_OK ? kVfsName : nullptr;
}

}  // namespace

const char* SavedChangesVfs() {
  // Registered once; later calls return the same name or nullptr.
  static const char* const name = Register();
  return name;
}

}  // namespace notestore
