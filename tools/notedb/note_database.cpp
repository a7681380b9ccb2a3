#include "note_database.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "libraries/note_layout.h"
#include "store/note_files.h"
#include "store/note_key.h"
#include "store/note_records.h"
#include "store/schema.h"

namespace notedb {

namespace {

// The tool's connections may use a larger page cache than the library's:
// imports in file order insert all over the table. Set only once the page
// size is known: SQLite turns the size into a page count when it is set.
constexpr char kCacheSetting[] = "PRAGMA cache_size=-65536";

constexpr char kInUse[] =
    "database is in use by another process (a repair may be running); try "
    "again when it has finished";

// SQLite's locks on a database file (its os_unix.c): readers hold a read
// lock on the shared range, taken while holding one on the pending byte; a
// writer about to change the file, and a repair for its whole run, holds a
// write lock on the shared range.
constexpr off_t kPendingByte = 0x40000000;
constexpr off_t kSharedFirst = kPendingByte + 2;
constexpr off_t kSharedSize = 510;

bool LockRange(int fd, short type, off_t start, off_t length) {
  struct flock lock = {};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  lock.l_start = start;
  lock.l_len = length;
  return fcntl(fd, F_SETLK, &lock) == 0;
}

// Takes a reader's shared lock on the database file open as `fd`, without
// waiting; false when a writer holds the file.
bool TakeSharedLock(int fd) {
  if (!LockRange(fd, F_RDLCK, kPendingByte, 1)) return false;
  const bool locked = LockRange(fd, F_RDLCK, kSharedFirst, kSharedSize);
  LockRange(fd, F_UNLCK, kPendingByte, 1);
  return locked;
}

bool FileExists(const std::string& path) {
  struct stat info;
  return lstat(path.c_str(), &info) == 0;
}

// `path` as an SQLite URI file name: the characters that end or escape the
// name there are percent-encoded.
std::string UriOfPath(const std::string& path) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string uri = "file:";
  for (const char c : path) {
    const unsigned char byte = static_cast<unsigned char>(c);
    if (byte == '?' || byte == '#' || byte == '%' || byte < 0x20 ||
        byte >= 0x7f) {
      uri += '%';
      uri += kHex[byte >> 4];
      uri += kHex[byte & 0xf];
    } else {
      uri += c;
    }
  }
  return uri;
}

std::string WithSystemError(const char* what, int error) {
  return error == 0 ? what : std::string(what) + ": " + std::strerror(error);
}

// Removes a database file made by a failed command, with the side files
// that SQLite keeps next to it.
void RemoveDatabaseFiles(const std::string& path) {
  for (const char* suffix : {"", "-wal", "-shm", "-journal"}) {
    unlink((path + suffix).c_str());
  }
}

}  // namespace

NoteDatabase::NoteDatabase(std::string path, sqlite3* connection)
    : path_(std::move(path)), connection_(connection) {}

NoteDatabase::~NoteDatabase() {
  // close_v2: the connection goes once the statements held as members have
  // been finalized right after this body. The lock's descriptor is closed
  // last: closing it drops every lock this process holds on the file.
  sqlite3_close_v2(connection_);
  if (lock_fd_ >= 0) close(lock_fd_);
}

Status NoteDatabase::SqlFailure(int rc) const {
  const int primary = rc & 0xff;
  if (primary == SQLITE_BUSY || primary == SQLITE_LOCKED) {
    return Status::Failure(path_, kInUse);
  }
  // What the system said, where SQLite keeps it: a full disk often comes
  // back from SQLite as an I/O error.
  const int error = sqlite3_system_errno(connection_);
  if (primary == SQLITE_FULL || error == ENOSPC || error == EDQUOT) {
    return Status::Failure(path_, "the disk is full");
  }
  switch (primary) {
    case SQLITE_NOTADB:
      return Status::Failure(path_, "not a note database");
    case SQLITE_CORRUPT:
      return Status::Failure(path_, "the database is damaged");
    case SQLITE_IOERR:
      return Status::Failure(path_, WithSystemError("I/O error", error));
    case SQLITE_READONLY:
      return Status::Failure(path_, "the file or its folder is read-only");
    case SQLITE_CANTOPEN:
      return Status::Failure(path_, WithSystemError("cannot open", error));
    default:
      return Status::Failure(path_, sqlite3_errstr(rc));
  }
}

Status NoteDatabase::CheckedRecord(sqlite3_stmt* row,
                                   unsigned char* record) const {
  notestore::RecordRow parts;
  const notestore::RowState state = notestore::CheckRecordRow(row, &parts);
  if (state == notestore::RowState::kDamaged) {
    return Status::Failure(path_,
                           "the database is damaged: a record's body or title "
                           "is missing or not of its length");
  }
  notestore::CopyRecordRow(parts, record);
  if (state == notestore::RowState::kKeyMismatch) {
    const notestore::NoteKey key = notestore::KeyOfRecord(record);
    return Status::Failure(
        path_, "the database is damaged: the record of PTID " +
                   std::to_string(static_cast<int32_t>(key.ptid)) +
                   ", RecordType " + std::to_string(key.record_type) +
                   ", Sequence " +
                   std::to_string(static_cast<int32_t>(key.sequence)) +
                   " is stored under another key");
  }
  return Status::Ok();
}

Status NoteDatabase::Exec(const char* sql) {
  const int rc = sqlite3_exec(connection_, sql, nullptr, nullptr, nullptr);
  return rc == SQLITE_OK ? Status::Ok() : SqlFailure(rc);
}

Status NoteDatabase::Connect(const std::string& path, int flags,
                             const std::string& uri,
                             std::unique_ptr<NoteDatabase>* db) {
  sqlite3* connection = nullptr;
  // Never SQLITE_OPEN_CREATE: a missing file is an error, never made here.
  const int rc = sqlite3_open_v2(uri.empty() ? path.c_str() : uri.c_str(),
                                 &connection, flags, nullptr);
  db->reset(new NoteDatabase(path, connection));
  if (rc != SQLITE_OK) return (*db)->SqlFailure(rc);
  sqlite3_extended_result_codes(connection, 1);
  return Status::Ok();
}

Status NoteDatabase::Configure() {
  std::string error;
  const int rc = notestore::ConfigureConnection(connection_, &error);
  return rc == SQLITE_OK ? Status::Ok() : SqlFailure(rc);
}

Status NoteDatabase::CheckSchema() {
  // Reading the schema cookie takes the file's shared lock, so a database
  // held exclusively by a repair is told apart from a damaged one here.
  Status status = Exec("PRAGMA schema_version");
  if (!status.ok()) return status;
  std::string why;
  if (!notestore::HasSchema(connection_, &why)) {
    return Status::Failure(path_, why);
  }
  return Status::Ok();
}

namespace {

Status CheckRegularFile(const std::string& path) {
  struct stat info;
  if (stat(path.c_str(), &info) != 0) {
    return Status::Failure(path, std::strerror(errno));
  }
  if (!S_ISREG(info.st_mode)) {
    return Status::Failure(path, "not a regular file");
  }
  return Status::Ok();
}

}  // namespace

Status NoteDatabase::CheckAndTune() {
  Status status = CheckSchema();
  if (status.ok()) status = Exec(kCacheSetting);
  return status;
}

Status NoteDatabase::Open(const std::string& path,
                          std::unique_ptr<NoteDatabase>* db) {
  Status status = CheckRegularFile(path);
  if (!status.ok()) return status;
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return Status::Failure(path, std::strerror(errno));
  if (!TakeSharedLock(fd)) {
    close(fd);
    return Status::Failure(path, kInUse);
  }
  // With no side file, everything is in the database file itself and,
  // under the lock, stays so: SQLite may read it as an immutable file, which
  // makes no side file and takes no lock of its own (so it works where
  // nothing can be written). Otherwise SQLite must read the write-ahead log
  // too, with its own locks: left by a run that was killed, or in use.
  const bool sideFiles = FileExists(path + "-wal") ||
                         FileExists(path + "-shm") ||
                         FileExists(path + "-journal");
  status = Connect(
      path, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI,
      UriOfPath(path) + (sideFiles ? "?mode=ro" : "?mode=ro&immutable=1"), db);
  (*db)->lock_fd_ = fd;
  if (status.ok()) status = (*db)->CheckAndTune();
  if (!status.ok()) db->reset();
  return status;
}

Status NoteDatabase::OpenForUpdate(const std::string& path,
                                   std::unique_ptr<NoteDatabase>* db) {
  Status status = CheckRegularFile(path);
  if (status.ok()) status = Connect(path, SQLITE_OPEN_READWRITE, "", db);
  if (status.ok()) status = (*db)->CheckAndTune();
  if (!status.ok()) db->reset();
  return status;
}

Status NoteDatabase::CreateOrConnect(const std::string& path, Creation creation,
                                     std::unique_ptr<NoteDatabase>* db,
                                     bool* created) {
  *created = false;
  // The file is made here, with its mode, before SQLite sees it: SQLite
  // would make it readable by everyone.
  const int fd =
      open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) {
    if (errno == EEXIST && creation == Creation::kCreateIfMissing) {
      return OpenForUpdate(path, db);
    }
    return Status::Failure(
        path, errno == EEXIST ? "file exists already" : std::strerror(errno));
  }
  close(fd);
  *created = true;
  Status status = Connect(path, SQLITE_OPEN_READWRITE, "", db);
  if (!status.ok()) return status;
  // The schema's text of a failure may be that of its own rollback; the
  // result code says what happened.
  std::string ignored;
  const int rc = notestore::CreateSchema((*db)->connection_, &ignored);
  if (rc != SQLITE_OK) return (*db)->SqlFailure(rc);
  return (*db)->Exec(kCacheSetting);
}

Status NoteDatabase::Update(const std::string& path, Creation creation,
                            const std::function<Status(NoteDatabase&)>& fill) {
  std::unique_ptr<NoteDatabase> db;
  bool created = false;
  Status status = CreateOrConnect(path, creation, &db, &created);
  // A new file is filled through a rollback journal without syncs: pages
  // that did not exist before the transaction are not journaled, so a bulk
  // load writes each page once (a WAL would take each twice). Should the
  // machine fail meanwhile, the file lost was never complete. The switch to
  // WAL at the end, as the libraries expect, commits with a full sync, which
  // brings the whole file to disk.
  if (status.ok()) {
    status = created ? db->Exec(
                           "PRAGMA journal_mode=DELETE;"
                           "PRAGMA synchronous=OFF")
                     : db->Configure();
  }
  // IMMEDIATE: take the write lock at once, so that a database in use is
  // refused before any work is done.
  if (status.ok()) status = db->Exec("BEGIN IMMEDIATE");
  if (status.ok()) {
    status = fill(*db);
    if (status.ok()) status = db->Exec("COMMIT");
    if (!status.ok()) db->Exec("ROLLBACK");
  }
  if (status.ok() && created) {
    status = db->Exec("PRAGMA synchronous=FULL");
    if (status.ok()) status = db->Configure();
  }
  db.reset();
  if (!status.ok() && created) RemoveDatabaseFiles(path);
  return status;
}

Status NoteDatabase::NoteFiles(std::vector<NoteFile>* files) {
  const int rc = notestore::ReadNoteFiles(connection_, files);
  return rc == SQLITE_OK ? Status::Ok() : SqlFailure(rc);
}

Status NoteDatabase::FindNoteFile(const std::string& name, NoteFile* file,
                                  bool* found) {
  int64_t id = 0;
  const int rc = notestore::FindNoteFile(connection_, name, &id, found);
  if (*found) *file = NoteFile{id, name};
  return rc == SQLITE_OK ? Status::Ok() : SqlFailure(rc);
}

Status NoteDatabase::CountRecords(int64_t file, int64_t* count) {
  const int rc = notestore::CountRecords(connection_, file, count);
  return rc == SQLITE_OK ? Status::Ok() : SqlFailure(rc);
}

Status NoteDatabase::CheckRecordPairs() {
  int64_t unpaired = 0;
  const int rc = notestore::CountUnpairedRows(connection_, &unpaired);
  if (rc != SQLITE_OK) return SqlFailure(rc);
  if (unpaired == 0) return Status::Ok();
  return Status::Failure(
      path_,
      "the database is damaged: record keys and bodies that are not "
      "pairs: " +
          std::to_string(unpaired));
}

Status NoteDatabase::ForEachRecord(int64_t file, const RecordVisitor& visit) {
  notestore::Statement query;
  int rc = notestore::PrepareRecordsInKeyOrder(connection_, file, &query);
  if (rc != SQLITE_OK) return SqlFailure(rc);
  unsigned char record[kNoteRecordLength];
  while ((rc = sqlite3_step(query.get())) == SQLITE_ROW) {
    Status status = CheckedRecord(query.get(), record);
    if (status.ok()) status = visit(record);
    if (!status.ok()) return status;
  }
  return rc == SQLITE_DONE ? Status::Ok() : SqlFailure(rc);
}

Status NoteDatabase::OpenCursor(int64_t file, RecordCursor* cursor) {
  cursor->db_ = this;
  const int rc =
      notestore::PrepareRecordsInKeyOrder(connection_, file, &cursor->query_);
  return rc == SQLITE_OK ? Status::Ok() : SqlFailure(rc);
}

Status NoteDatabase::RecordCursor::Next(const unsigned char** record) {
  *record = nullptr;
  const int rc = sqlite3_step(query_.get());
  if (rc == SQLITE_DONE) return Status::Ok();
  if (rc != SQLITE_ROW) return db_->SqlFailure(rc);
  const Status status = db_->CheckedRecord(query_.get(), record_);
  if (status.ok()) *record = record_;
  return status;
}

Status NoteDatabase::CopyTo(const std::string& target,
                            const std::function<bool()>& interrupted) {
  // Pages per step: small enough to answer an interruption soon.
  constexpr int kPagesPerStep = 256;
  const int fd =
      open(target.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return Status::Failure(target, std::strerror(errno));
  close(fd);
  std::unique_ptr<NoteDatabase> copy;
  Status status = Connect(target, SQLITE_OPEN_READWRITE, "", &copy);
  if (!status.ok()) return status;
  sqlite3_backup* backup =
      sqlite3_backup_init(copy->connection_, "main", connection_, "main");
  if (backup == nullptr)
    return copy->SqlFailure(sqlite3_errcode(copy->connection_));
  int rc = SQLITE_OK;
  while (rc == SQLITE_OK && !interrupted()) {
    rc = sqlite3_backup_step(backup, kPagesPerStep);
  }
  sqlite3_backup_finish(backup);
  if (rc == SQLITE_OK) return Status::Failure(target, "interrupted");
  if (rc != SQLITE_DONE) {
    const int primary = rc & 0xff;
    return primary == SQLITE_BUSY || primary == SQLITE_LOCKED
               ? SqlFailure(rc)
               : copy->SqlFailure(rc);
  }
  return Status::Ok();
}

Status NoteDatabase::AddNoteFile(const std::string& name, int64_t* id) {
  const int rc = notestore::AddNoteFile(connection_, name, id);
  return rc == SQLITE_OK ? Status::Ok() : SqlFailure(rc);
}

Status NoteDatabase::InsertRecord(int64_t file, const unsigned char* record,
                                  bool* duplicate) {
  int rc = notestore::PrepareInsert(connection_, file, record, &insert_record_);
  if (rc == SQLITE_OK) rc = sqlite3_step(insert_record_.get());
  sqlite3_reset(insert_record_.get());
  *duplicate = rc == SQLITE_CONSTRAINT_PRIMARYKEY;
  return rc == SQLITE_DONE || *duplicate ? Status::Ok() : SqlFailure(rc);
}

}  // namespace notedb
