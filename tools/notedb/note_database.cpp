#include "note_database.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "interruption.h"
#include "libraries/note_layout.h"
#include "new_files.h"
#include "side_files.h"
#include "sqlite_locks.h"
#include "store/note_files.h"
#include "store/note_key.h"
#include "store/note_records.h"
#include "store/saved_changes.h"
#include "store/schema.h"
#include "temporary_database.h"

namespace notedb {

namespace {

// A connection that writes may use a larger page cache than the library's:
// imports in file order insert all over the table. One that only reads walks
// in key order or visits a few patients (preview), and rarely meets a page
// twice: a large cache would cost its memory, and the time to fault it in,
// for nothing. Set only once the page size is known: SQLite turns the size
// into a page count when it is set.
constexpr char kCacheSetting[] = "PRAGMA cache_size=-65536";
constexpr char kReadingCacheSetting[] = "PRAGMA cache_size=-8192";

constexpr char kInUse[] =
    "database is in use by another process (a repair may be running); try "
    "again when it has finished";

constexpr char kUnfinishedWrite[] =
    "holds an unfinished write: its -journal was left by a program stopped "
    "while it wrote; the next notedb import into it rolls that write back "
    "first (Quillstone refuses the database until then), so import the "
    "interrupted files again";

// What an interrupted command leaves, by whether it made the database.
constexpr char kNothingMade[] = "nothing was written";
constexpr char kNothingChanged[] =
    "nothing was written: the database is as it was";

// How often SQLite asks whether the command was interrupted: every so many
// steps of its virtual machine, a few microseconds apart.
constexpr int kStepsBetweenChecks = 1000;

int StopWhenInterrupted(void*) { return CaughtSignal() != 0 ? 1 : 0; }

// Takes a reader's shared lock on the database file open as `fd`, without
// waiting; false when a writer holds the file.
bool TakeSharedLock(int fd) {
  if (!LockRange(fd, F_RDLCK, kPendingByte, 1)) return false;
  const bool locked = LockRange(fd, F_RDLCK, kSharedFirst, kSharedSize);
  LockRange(fd, F_UNLCK, kPendingByte, 1);
  return locked;
}

// `path` as an SQLite URI file name, or as a value of its query: the
// characters that end or escape the name or a value there are
// percent-encoded.
std::string UriOfPath(const std::string& path, const char* prefix = "file:") {
  static const char kHex[] = "0123456789ABCDEF";
  std::string uri = prefix;
  for (const char c : path) {
    const unsigned char byte = static_cast<unsigned char>(c);
    if (byte == '?' || byte == '#' || byte == '%' || byte == '&' ||
        byte == '=' || byte < 0x20 || byte >= 0x7f) {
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

}  // namespace

NoteDatabase::NoteDatabase(std::string path, sqlite3* connection)
    : path_(std::move(path)), connection_(connection) {}

NoteDatabase::~NoteDatabase() {
  insert_record_.reset();
  // A statement still open elsewhere keeps the connection until it is
  // finalized (close_v2); the -shm file is then left to it.
  const bool closed = sqlite3_close(connection_) == SQLITE_OK;
  if (!closed) sqlite3_close_v2(connection_);
  if (closed && remove_shared_memory_) RemoveUnusedSharedMemory(path_);
  // Closed last: closing it drops every lock this process holds on the file.
  if (lock_fd_ >= 0) close(lock_fd_);
}

Status NoteDatabase::SqlFailure(int rc) const {
  const int primary = rc & 0xff;
  if (primary == SQLITE_BUSY || primary == SQLITE_LOCKED) {
    return Status::Failure(path_, kInUse);
  }
  if (rc == SQLITE_READONLY_ROLLBACK) {
    return Status::Failure(path_, kUnfinishedWrite);
  }
  if (rc == SQLITE_CANTOPEN_SYMLINK)
    return Status::Failure(path_, kSymbolicLink);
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
                             const std::string& file,
                             std::unique_ptr<NoteDatabase>* db) {
  sqlite3* connection = nullptr;
  // Never SQLITE_OPEN_CREATE: a missing file is an error, never made here.
  const int rc = sqlite3_open_v2(file.empty() ? path.c_str() : file.c_str(),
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

// The key that names a group of records (notestore::PrepareGroupInKeyOrder).
notestore::NoteKey GroupKey(int16_t recordType, uint32_t ptid) {
  notestore::NoteKey key{};
  key.record_type = recordType;
  key.ptid = ptid;
  return key;
}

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

Status NoteDatabase::CheckAndTune(bool writing) {
  Status status = CheckSchema();
  if (status.ok())
    status = Exec(writing ? kCacheSetting : kReadingCacheSetting);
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
  // SQLite makes a -shm file to read a write-ahead log where none is, and
  // leaves it: the object removes it again when it goes.
  const bool sideFiles = HasSideFiles(path);
  const bool madeShm = sideFiles && !FileExists(path + "-shm");
  status = Connect(
      path, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI,
      UriOfPath(path) + (sideFiles ? "?mode=ro" : "?mode=ro&immutable=1"), db);
  (*db)->lock_fd_ = fd;
  (*db)->remove_shared_memory_ = madeShm;
  if (status.ok()) status = (*db)->CheckAndTune(false);
  if (!status.ok()) db->reset();
  return status;
}

Status NoteDatabase::OpenWithChanges(const std::string& path,
                                     const std::string& changes,
                                     std::unique_ptr<NoteDatabase>* db) {
  const char* vfs = notestore::SavedChangesVfs();
  if (vfs == nullptr) return Status::Failure(path, "cannot read its changes");
  Status status =
      Connect(path, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI,
              UriOfPath(path) + "?mode=ro&immutable=1&vfs=" + vfs + "&" +
                  notestore::kChangesParameter + "=" + UriOfPath(changes, ""),
              db);
  if (status.ok()) status = (*db)->CheckAndTune(false);
  if (!status.ok()) db->reset();
  return status;
}

Status NoteDatabase::OpenForUpdate(const std::string& path,
                                   std::unique_ptr<NoteDatabase>* db) {
  Status status = CheckRegularFile(path);
  if (status.ok()) {
    status =
        Connect(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOFOLLOW, "", db);
  }
  if (status.ok()) status = (*db)->CheckAndTune(true);
  if (!status.ok()) db->reset();
  return status;
}

Status NoteDatabase::InTransaction(
    const std::function<Status(NoteDatabase&)>& fill) {
  sqlite3_progress_handler(connection_, kStepsBetweenChecks,
                           StopWhenInterrupted, nullptr);
  // IMMEDIATE: take the write lock at once, so that a database in use is
  // refused before any work is done.
  Status status = Exec("BEGIN IMMEDIATE");
  if (status.ok()) {
    status = fill(*this);
    if (status.ok() && CaughtSignal() != 0) {
      status = Status::Failure(path_, "interrupted");
    }
    if (status.ok()) status = Exec("COMMIT");
    sqlite3_progress_handler(connection_, 0, nullptr, nullptr);
    if (!status.ok()) Exec("ROLLBACK");
  }
  sqlite3_progress_handler(connection_, 0, nullptr, nullptr);
  return status;
}

Status NoteDatabase::Fill(const std::string& target,
                          const std::string& temporary,
                          const std::function<Status(NoteDatabase&)>& fill) {
  std::unique_ptr<NoteDatabase> db;
  Status status = Connect(target, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOFOLLOW,
                          temporary, &db);
  if (!status.ok()) return status;
  // The schema's text of a failure may be that of its own rollback; the
  // result code says what happened.
  std::string ignored;
  const int rc = notestore::CreateSchema(db->connection_, &ignored);
  if (rc != SQLITE_OK) return db->SqlFailure(rc);
  // The new file is filled through a rollback journal without syncs: pages
  // that did not exist before the transaction are not journaled, so a bulk
  // load writes each page once (a WAL would take each twice). Should the
  // machine fail meanwhile, what is lost is the temporary file. The switch
  // to WAL at the end, as the libraries expect, commits with a full sync.
  status = db->Exec(kCacheSetting);
  if (status.ok()) {
    status = db->Exec("PRAGMA journal_mode=DELETE;PRAGMA synchronous=OFF");
  }
  if (status.ok()) status = db->InTransaction(fill);
  if (status.ok()) status = db->Exec("PRAGMA synchronous=FULL");
  if (status.ok()) status = db->Configure();
  return status;
}

Status NoteDatabase::Build(const std::string& target,
                           const std::function<Status(NoteDatabase&)>& fill) {
  ClearLeftovers(target);
  const std::string temporary = TemporaryDatabaseName(target);
  // The file is made here, with its mode, before SQLite sees it: SQLite
  // would make it readable by everyone. Its failures are the folder's, told
  // by the name the user gave.
  const int fd = open(temporary.c_str(),
                      O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return Status::Failure(target, DescribeError(errno));
  close(fd);
  // Closed (and its WAL gone) before the file is synced and put in place.
  Status status = Fill(target, temporary, fill);
  if (status.ok()) status = SyncFile(temporary, target);
  // The rename is the point of no return: a signal that comes after this
  // check finds the database complete.
  if (CaughtSignal() != 0) {
    status = Stopped(target, kNothingMade);
  } else if (status.ok()) {
    status = PlaceNewFile(temporary, target);
  }
  if (!status.ok()) RemoveDatabaseFiles(temporary);
  return status;
}

Status NoteDatabase::Change(const std::string& path,
                            const std::function<Status(NoteDatabase&)>& fill) {
  std::unique_ptr<NoteDatabase> db;
  Status status = OpenForUpdate(path, &db);
  if (status.ok()) status = db->Configure();
  if (status.ok()) status = db->InTransaction(fill);
  if (!status.ok() && CaughtSignal() != 0) {
    status = Stopped(path, kNothingChanged);
  }
  return status;
}

Status NoteDatabase::Update(const std::string& path, Creation creation,
                            const std::function<Status(NoteDatabase&)>& fill) {
  const InterruptionCatcher catcher;
  struct stat info;
  if (lstat(path.c_str(), &info) != 0) {
    if (errno != ENOENT) return Status::Failure(path, DescribeError(errno));
    return Build(path, fill);
  }
  if (S_ISLNK(info.st_mode)) return Status::Failure(path, kSymbolicLink);
  if (creation == Creation::kMustCreate) {
    return Status::Failure(path, kFileExists);
  }
  return Change(path, fill);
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

Status NoteDatabase::CountRecords(int64_t file, int16_t recordType,
                                  uint32_t ptid, int64_t* count) {
  const int rc = notestore::CountGroupRecords(
      connection_, file, GroupKey(recordType, ptid), count);
  return rc == SQLITE_OK ? Status::Ok() : SqlFailure(rc);
}

Status NoteDatabase::CheckNoteFiles() {
  std::string problem;
  const int rc = notestore::CheckNoteFileTable(connection_, &problem);
  if (rc != SQLITE_OK) return SqlFailure(rc);
  if (problem.empty()) return Status::Ok();
  return Status::Failure(
      path_, "the database is damaged: the table of note files: " + problem);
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

Status NoteDatabase::CheckKeyRowsInPlace() {
  int64_t misplaced = 0;
  const int rc = notestore::CountMisplacedKeyRows(connection_, &misplaced);
  if (rc != SQLITE_OK) return SqlFailure(rc);
  if (misplaced == 0) return Status::Ok();
  return Status::Failure(path_,
                         "the database is damaged: record keys out of key "
                         "order or of no note file: " +
                             std::to_string(misplaced));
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
  cursor->by_group_ = false;
  const int rc =
      notestore::PrepareRecordsInKeyOrder(connection_, file, &cursor->query_);
  return rc == SQLITE_OK ? Status::Ok() : SqlFailure(rc);
}

Status NoteDatabase::OpenGroupCursor(int64_t file, int16_t recordType,
                                     uint32_t ptid, RecordCursor* cursor) {
  cursor->db_ = this;
  if (!cursor->by_group_) cursor->query_.reset();
  cursor->by_group_ = true;
  const int rc = notestore::PrepareGroupInKeyOrder(
      connection_, file, GroupKey(recordType, ptid), &cursor->query_);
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

Status NoteDatabase::AddNoteFile(const std::string& name, int64_t* id) {
  const int rc = notestore::AddNoteFile(connection_, name, id);
  return rc == SQLITE_OK ? Status::Ok() : SqlFailure(rc);
}

Status NoteDatabase::BeginSavepoint() { return Exec("SAVEPOINT mark"); }

Status NoteDatabase::EndSavepoint(bool keep) {
  Status status = Status::Ok();
  if (!keep) status = Exec("ROLLBACK TO mark");
  return status.ok() ? Exec("RELEASE mark") : status;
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
