// The record-file library over the note database that the utility library
// lends it (record_file_session.h).
//
// Reads: each handle owns a Cursor on its note file and the RecordRun of the
// records that cursor walked since its last seek. fspos and fsgetn answer
// from the run when it holds the answer, step the cursor's running statement
// when the answer lies a few records ahead of it, and seek afresh otherwise.
// So a walk in key order costs one step per record, a detour just behind it
// costs none, and every answer still depends only on the key asked for.
//
// Writes: fsdel opens a transaction if none is open; fsputs commits it, so a
// retitled record (one delete, one add) reaches the file in one commit and a
// process killed in between leaves the record under its old key. Every write
// first stops all cursors and clears all runs; the next read through a handle
// seeks again.
#include "libraries/record_file.h"

#include <climits>
#include <cstring>
#include <memory>
#include <vector>

#include "libraries/note_layout.h"
#include "record_file/cursor.h"
#include "record_file/record_file_session.h"
#include "record_file/record_run.h"
#include "store/note_key.h"
#include "store/statement.h"

namespace {

using notestore::CompareKeys;
using notestore::KeyOfRecord;
using notestore::NoteKey;
using notestore::Statement;
using recordfile::Bound;
using recordfile::Cursor;
using recordfile::RecordRun;

constexpr int kKeyNumber = 1;

// How far a cursor steps on towards a key before it seeks instead: a seek,
// with the changes of range that follow it, costs about as many
// instructions as this many steps (callgrind).
constexpr int kMaxSteps = 16;

const char kBeginSql[] = "BEGIN IMMEDIATE";
const char kCommitSql[] = "COMMIT";
const char kRollbackSql[] = "ROLLBACK";
const char kDeleteSql[] =
    "DELETE FROM note_record WHERE file = ?6 AND RecordType = ?1 AND"
    " PTID = ?2 AND Sequence = ?3 AND NoteTitle = ?4";
const char kInsertSql[] =
    "INSERT INTO note_record(RecordType, PTID, Sequence, NoteTitle, record,"
    " file) VALUES (?1, ?2, ?3, ?4, ?5, ?6)";

// What fsget finds at a handle's position.
enum class Position {
  kNone,      // no fspos yet
  kOnRecord,  // the record with `key`
  kNoRecord,  // none: the last move found none, or the record is gone
};

struct Handle {
  Handle(sqlite3* db, int64_t fileId) : file_id(fileId), cursor(db, fileId) {}

  int64_t file_id;
  Cursor cursor;  // while it runs, it stands on the newest record of `run`
  RecordRun run;
  Position position = Position::kNone;
  // kOnRecord: the record's number in `run`, which holds it until a write
  // clears the run, and its key, by which fsget finds it again after that.
  int64_t record = 0;
  NoteKey key{};
};

struct Library {
  bool initialised = false;
  sqlite3* db = nullptr;
  // Handles are numbered from first_handle on. Each attach numbers past the
  // handles of the one before, so that a handle kept across a detach is
  // refused instead of naming another note file.
  int first_handle = 0;
  std::vector<std::unique_ptr<Handle>> handles;
  Statement begin;
  Statement commit;
  Statement rollback;
  Statement remove;
  Statement insert;
};

Library& Lib() {
  static Library library;
  return library;
}

int StorageError(int sqliteCode) { return kFsStorageErrorBase - sqliteCode; }

// The checks that every operation makes, in this order. Sets *found and
// returns 0 when they pass, otherwise returns the failure.
int Check(int handle, int keyNumber, const void* record, int length,
          Handle** found) {
  const Library& lib = Lib();
  if (!lib.initialised || lib.db == nullptr) return kFsNotInitialised;
  const int64_t index = static_cast<int64_t>(handle) - lib.first_handle;
  if (index < 0 || index >= static_cast<int64_t>(lib.handles.size())) {
    return kFsUnknownHandle;
  }
  if (keyNumber != kKeyNumber) return kFsBadKeyNumber;
  if (record == nullptr || length != kNoteRecordLength) return kFsBadLength;
  *found = lib.handles[index].get();
  return 0;
}

// Runs a statement that yields no rows. Returns SQLITE_OK or the extended
// error code.
int Run(sqlite3_stmt* stmt) {
  int rc = sqlite3_step(stmt);
  rc = rc == SQLITE_DONE ? SQLITE_OK
                         : notestore::ExtendedCode(sqlite3_db_handle(stmt), rc);
  sqlite3_reset(stmt);
  return rc;
}

// Prepares `sql` once and runs it.
int PrepareAndRun(const char* sql, Statement* stmt) {
  const int rc = notestore::PrepareOnce(Lib().db, sql, stmt);
  return rc == SQLITE_OK ? Run(stmt->get()) : rc;
}

// Prepares once a statement that names a record by parameters 1 to 4 (its
// key) and 6 (its note file), and binds them for `record` in `handle`'s file.
int PrepareKeyed(const char* sql, Statement* stmt, const Handle& handle,
                 const unsigned char* record) {
  sqlite3* db = Lib().db;
  int rc = notestore::PrepareOnce(db, sql, stmt);
  if (rc == SQLITE_OK) {
    rc = notestore::BindKey(stmt->get(), 1, KeyOfRecord(record));
  }
  if (rc == SQLITE_OK) rc = sqlite3_bind_int64(stmt->get(), 6, handle.file_id);
  return rc == SQLITE_OK ? rc : notestore::ExtendedCode(db, rc);
}

// Ends every running read and forgets every run before the connection
// writes (Cursor::Stop): what they hold may change.
void StopCursors() {
  for (const auto& handle : Lib().handles) {
    handle->cursor.Stop();
    handle->run.Clear();
  }
}

// Finds the first record at or after `key` (kAtOrAfter) or after it
// (kAfter) for `h`: in its run when the run holds it, by stepping the cursor
// on when it lies a few records ahead, by a seek otherwise. Sets *found to
// its number in the run and returns SQLITE_ROW, or returns SQLITE_DONE when
// there is no such record, or an extended SQLite error code.
int FindRecord(Handle* h, const NoteKey& key, Bound bound, int64_t* found) {
  RecordRun& run = h->run;
  *found = run.Find(key, bound);
  // A running cursor stands on the newest record of the run.
  for (int steps = 0;
       *found == RecordRun::kBeyond && h->cursor.running() && steps < kMaxSteps;
       ++steps) {
    const int rc = h->cursor.Next();
    if (rc != SQLITE_ROW) return rc;  // every record lies before the key
    run.Append(h->cursor.record());
    if (recordfile::Satisfies(run.key(run.newest()), key, bound)) {
      *found = run.newest();
    }
  }
  if (*found >= 0) return SQLITE_ROW;
  run.Clear();
  const int rc = h->cursor.Seek(key, bound);
  if (rc != SQLITE_ROW) return rc;
  run.Append(h->cursor.record());
  *found = run.newest();
  return SQLITE_ROW;
}

// Positions `h` as FindRecord finds. Returns its result; a result other
// than SQLITE_ROW leaves the handle on no record.
int Locate(Handle* h, const NoteKey& key, Bound bound) {
  int64_t found = 0;
  const int rc = FindRecord(h, key, bound, &found);
  if (rc != SQLITE_ROW) {
    h->position = Position::kNoRecord;
    return rc;
  }
  h->position = Position::kOnRecord;
  h->record = found;
  h->key = h->run.key(found);
  return rc;
}

}  // namespace

int InitMidWare(int /*option*/) {
  Lib().initialised = true;
  return 0;
}

int fspos(int handle, int keyNumber, const void* record) {
  Handle* h = nullptr;
  int rc = Check(handle, keyNumber, record, kNoteRecordLength, &h);
  if (rc != 0) return rc;
  const NoteKey key = KeyOfRecord(static_cast<const unsigned char*>(record));
  rc = Locate(h, key, Bound::kAtOrAfter);
  if (rc != SQLITE_ROW) {
    return rc == SQLITE_DONE ? kFsPosNothingBehind : StorageError(rc);
  }
  return CompareKeys(h->key, key) == 0 ? kFsPosExactMatch : kFsPosNearMatch;
}

int fsget(int handle, int keyNumber, void* buffer, int length) {
  Handle* h = nullptr;
  const int rc = Check(handle, keyNumber, buffer, length, &h);
  if (rc != 0) return rc;
  if (h->position == Position::kNone) return kFsNotPositioned;
  if (h->position == Position::kNoRecord) return kFsNoRecord;
  if (!h->run.Holds(h->record)) {
    // A write cleared the run: find the record again, if it still exists.
    const NoteKey key = h->key;
    const int found = Locate(h, key, Bound::kAtOrAfter);
    if (found != SQLITE_ROW && found != SQLITE_DONE) {
      return StorageError(found);
    }
    if (found == SQLITE_DONE || CompareKeys(h->key, key) != 0) {
      h->position = Position::kNoRecord;
      return kFsNoRecord;
    }
  }
  std::memcpy(buffer, h->run.record(h->record), kNoteRecordLength);
  return kFsRecordRead;
}

int fsgetn(int handle, int keyNumber, void* buffer, int length) {
  Handle* h = nullptr;
  int rc = Check(handle, keyNumber, buffer, length, &h);
  if (rc != 0) return rc;
  unsigned char* record = static_cast<unsigned char*>(buffer);
  rc = Locate(h, KeyOfRecord(record), Bound::kAfter);
  if (rc != SQLITE_ROW) {
    return rc == SQLITE_DONE ? kFsEndOfRecords : StorageError(rc);
  }
  std::memcpy(record, h->run.record(h->record), kNoteRecordLength);
  return kFsRecordRead;
}

int fsdel(int handle, const void* record, int length) {
  Handle* h = nullptr;
  int rc = Check(handle, kKeyNumber, record, length, &h);
  if (rc != 0) return rc;
  Library& lib = Lib();
  StopCursors();
  const bool begin = sqlite3_get_autocommit(lib.db) != 0;
  if (begin) {
    rc = PrepareAndRun(kBeginSql, &lib.begin);
    if (rc != SQLITE_OK) return StorageError(rc);
  }
  rc = PrepareKeyed(kDeleteSql, &lib.remove, *h,
                    static_cast<const unsigned char*>(record));
  if (rc == SQLITE_OK) rc = Run(lib.remove.get());
  if (rc == SQLITE_OK && sqlite3_changes(lib.db) > 0) return 0;
  // Nothing was deleted: end the transaction if it was begun for this call.
  if (begin && !sqlite3_get_autocommit(lib.db)) {
    PrepareAndRun(kRollbackSql, &lib.rollback);
  }
  return rc == SQLITE_OK ? kFsKeyNotFound : StorageError(rc);
}

int fsputs(int handle, const void* record, int length) {
  Handle* h = nullptr;
  int rc = Check(handle, kKeyNumber, record, length, &h);
  if (rc != 0) return rc;
  Library& lib = Lib();
  StopCursors();
  rc = PrepareKeyed(kInsertSql, &lib.insert, *h,
                    static_cast<const unsigned char*>(record));
  if (rc == SQLITE_OK) {
    rc = sqlite3_bind_blob(lib.insert.get(), 5, record, kNoteRecordLength,
                           SQLITE_TRANSIENT);
  }
  if (rc == SQLITE_OK) rc = Run(lib.insert.get());
  // A refused add leaves the transaction open: the caller's restoring add
  // commits it together with the pending deletes.
  if (rc == SQLITE_CONSTRAINT_PRIMARYKEY) return kFsDuplicateKey;
  if (rc != SQLITE_OK) return StorageError(rc);
  if (!sqlite3_get_autocommit(lib.db)) {
    rc = PrepareAndRun(kCommitSql, &lib.commit);
    if (rc != SQLITE_OK) return StorageError(rc);
  }
  return 0;
}

void RecordFileAttach(sqlite3* db) {
  RecordFileDetach();
  Lib().db = db;
}

void RecordFileDetach() {
  Library& lib = Lib();
  Library next;
  next.initialised = lib.initialised;
  const int64_t first =
      static_cast<int64_t>(lib.first_handle) + lib.handles.size();
  next.first_handle = first > INT_MAX / 2 ? 0 : static_cast<int>(first);
  lib = std::move(next);
}

int RecordFileOpenHandle(int64_t fileId) {
  Library& lib = Lib();
  if (lib.db == nullptr) return kFsNotInitialised;
  lib.handles.push_back(std::make_unique<Handle>(lib.db, fileId));
  return lib.first_handle + static_cast<int>(lib.handles.size()) - 1;
}
