#include "record_file/note_transaction.h"

#include <cstring>

#include "libraries/record_file.h"
#include "record_file/storage_result.h"
#include "store/note_records.h"

namespace recordfile {

namespace {

// SQLite's own automatic checkpoint, in WAL frames.
constexpr int kSqliteDefaultAutocheckpoint = 1000;

const char kBeginSql[] = "BEGIN IMMEDIATE";
const char kCommitSql[] = "COMMIT";
const char kRollbackSql[] = "ROLLBACK";

// The key of the record that follows `key` in its chain: Sequence one less,
// as an unsigned 32-bit number like the key's.
notestore::NoteKey NextInChain(notestore::NoteKey key) {
  --key.sequence;
  return key;
}

}  // namespace

NoteTransaction::NoteTransaction(sqlite3* db, int checkpointFrames)
    : db_(db), checkpoint_frames_(checkpointFrames) {
  sqlite3_wal_hook(db_, &NoteTransaction::OnWalCommit, this);
}

NoteTransaction::~NoteTransaction() {
  sqlite3_wal_autocheckpoint(db_, kSqliteDefaultAutocheckpoint);
}

int NoteTransaction::OnWalCommit(void* self, sqlite3* /*db*/,
                                 const char* /*schema*/, int frames) {
  static_cast<NoteTransaction*>(self)->wal_frames_ = frames;
  return SQLITE_OK;
}

void NoteTransaction::Deleted(const unsigned char* record, int64_t body) {
  std::memcpy(last_deleted_, record, kNoteRecordLength);
  bodies_.push_back(body);
}

bool NoteTransaction::Continues(int handle,
                                const notestore::NoteKey& key) const {
  if (!Joins(handle)) return false;
  // An open note has deleted a record: its first delete opened it.
  const notestore::NoteKey deleted = notestore::KeyOfRecord(last_deleted_);
  return notestore::CompareKeys(key, deleted) == 0 ||
         notestore::CompareKeys(key, NextInChain(deleted)) == 0;
}

int NoteTransaction::Run(const char* sql, notestore::Statement* stmt) {
  int rc = notestore::PrepareOnce(db_, sql, stmt);
  if (rc != SQLITE_OK) return rc;
  rc = sqlite3_step(stmt->get());
  rc = rc == SQLITE_DONE ? SQLITE_OK : notestore::ExtendedCode(db_, rc);
  sqlite3_reset(stmt->get());
  return rc;
}

int NoteTransaction::Open(int handle) {
  if (open_) return 0;
  const int rc = Run(kBeginSql, &begin_);
  if (rc != SQLITE_OK) return StorageError(rc);
  open_ = true;
  bodies_.clear();
  handle_ = handle;
  return 0;
}

int NoteTransaction::DeleteUnnamedBodies() {
  for (const int64_t body : bodies_) {
    int rc = notestore::PrepareDeleteBody(db_, body, &delete_body_);
    if (rc == SQLITE_OK) rc = sqlite3_step(delete_body_.get());
    rc = rc == SQLITE_DONE ? SQLITE_OK : notestore::ExtendedCode(db_, rc);
    sqlite3_reset(delete_body_.get());
    if (rc != SQLITE_OK) return rc;
  }
  bodies_.clear();
  return SQLITE_OK;
}

int NoteTransaction::Commit() {
  if (open_) {
    int rc = DeleteUnnamedBodies();
    if (rc == SQLITE_OK && journal_ != nullptr) rc = journal_->WriteNote();
    if (rc == SQLITE_OK) rc = Run(kCommitSql, &commit_);
    // A failed commit leaves nothing of the note behind: SQLite may have
    // rolled it back already, RollBack does it otherwise.
    if (rc != SQLITE_OK) return Fail(StorageError(rc));
    open_ = false;
    if (journal_ != nullptr) journal_->NoteEnded(true);
  }
  return CheckpointIfDue();
}

void NoteTransaction::RollBack() {
  if (!open_) return;
  open_ = false;
  bodies_.clear();
  if (journal_ != nullptr) journal_->NoteEnded(false);
  if (sqlite3_get_autocommit(db_) == 0) Run(kRollbackSql, &rollback_);
}

int NoteTransaction::CheckpointIfDue() {
  if (wal_frames_ < checkpoint_frames_) return 0;
  wal_frames_ = 0;
  const int rc = sqlite3_wal_checkpoint_v2(
      db_, "main", SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
  return rc == SQLITE_OK ? 0 : kFsNotDurable;
}

int NoteTransaction::Finish() {
  const int result = Commit();
  if (result != 0) return result;
  // TRUNCATE: every frame into the database file, both synced, and the WAL
  // emptied, so that the close has nothing left to do.
  const int rc = sqlite3_wal_checkpoint_v2(
      db_, "main", SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr);
  wal_frames_ = 0;
  return rc == SQLITE_OK ? 0 : kFsNotDurable;
}

}  // namespace recordfile
