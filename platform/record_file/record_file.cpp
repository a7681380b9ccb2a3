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
// Writes: a note is rewritten in one transaction (note_transaction.h), so a
// process killed at any instant, or a failure, leaves every note whole under
// its old title or whole under its new one. A retitle rewrites key rows
// alone: the add that follows a delete names the deleted record's body again
// when it holds the same bytes (store/note_body.h). Every write first stops all
// cursors and has the runs of its note file forget the records at or after
// its key (record_run.h); a rollback clears every run.
//
// Handles: when the utility library hands out the next note file, the
// handles of the earlier ones are retired and their cursors, with their
// prepared statements and runs, serve the new handles, so that neither time
// nor memory grows with the number of note files.
#include "libraries/record_file.h"

#include <climits>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include "libraries/note_layout.h"
#include "record_file/change_journal.h"
#include "record_file/cursor.h"
#include "record_file/note_transaction.h"
#include "record_file/record_file_session.h"
#include "record_file/record_run.h"
#include "record_file/storage_result.h"
#include "store/note_body.h"
#include "store/note_key.h"
#include "store/note_records.h"
#include "store/statement.h"

namespace {

using notestore::CompareKeys;
using notestore::KeyOfRecord;
using notestore::NoteKey;
using notestore::Statement;
using recordfile::Bound;
using recordfile::Cursor;
using recordfile::NoteTransaction;
using recordfile::RecordRun;
using recordfile::StorageError;

constexpr int kKeyNumber = 1;

// How far a cursor steps on towards a key before it seeks instead: a seek,
// with the changes of range that follow it, costs about as many
// instructions as this many steps (callgrind).
constexpr int kMaxSteps = 16;

// What fsget finds at a handle's position.
enum class Position {
  kNone,      // no fspos yet
  kOnRecord,  // the record with `key`
  kNoRecord,  // none: the last move found none, or the record is gone
};

struct Handle {
  Handle(sqlite3* db, int64_t fileId, int handleNumber)
      : number(handleNumber), file_id(fileId), cursor(db, fileId) {}

  // Makes a retired handle serve as handle `handleNumber` on note file
  // `fileId`, keeping the cursor's prepared statements.
  void Reopen(int64_t fileId, int handleNumber) {
    number = handleNumber;
    file_id = fileId;
    cursor.Reopen(fileId);
    run.Clear();
    position = Position::kNone;
  }

  int number;  // the handle as the caller knows it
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
  // The live handles are numbered from first_handle on. Retiring them, and
  // each attach, numbers past them, so that a handle kept too long is
  // refused instead of naming another note file.
  int first_handle = 0;
  std::vector<std::unique_ptr<Handle>> handles;
  std::vector<std::unique_ptr<Handle>> retired;  // to serve new handles
  // While a database is attached: the journal of the notes, and the note.
  std::unique_ptr<recordfile::ChangeJournal> journal;
  std::unique_ptr<NoteTransaction> note;
  notestore::WrittenGroups* written_groups = nullptr;  // not owned
  Statement remove;
  Statement insert;
  Statement insert_key;
};

Library& Lib() {
  static Library library;
  return library;
}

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

// Prepares once `prepare`'s statement on `record` in `handle`'s note file
// (store/note_records.h), ready to run. Returns SQLITE_OK or the extended
// error code.
int PrepareKeyed(int (*prepare)(sqlite3*, int64_t, const unsigned char*,
                                Statement*),
                 Statement* stmt, const Handle& handle,
                 const unsigned char* record) {
  sqlite3* db = Lib().db;
  const int rc = prepare(db, handle.file_id, record, stmt);
  return rc == SQLITE_OK ? rc : notestore::ExtendedCode(db, rc);
}

// Ends every running read, as must happen before the connection writes or
// commits (Cursor::Stop). The runs stay: they hold copies.
void StopCursors() {
  for (const auto& handle : Lib().handles) handle->cursor.Stop();
}

// Stops every cursor before a write at `key` in note file `file`, and has
// each run of that file forget its records at or after `key`: those before
// it stay consecutive records as stored, whatever the write does at the key.
// So the next record of a chain, which lies before its deleted and added
// records, is still read from the run. Records the write's group when asked
// to.
void BeforeWrite(int64_t file, const NoteKey& key) {
  Library& lib = Lib();
  for (const auto& handle : lib.handles) {
    handle->cursor.Stop();
    if (handle->file_id == file) handle->run.DropFrom(key);
  }
  if (lib.written_groups != nullptr) {
    lib.written_groups->insert({file, key.record_type, key.ptid});
  }
}

// Rolls the open note back after `failure` and forgets every run, which may
// hold records the rollback took away or lack records it brought back.
// Returns `failure`.
int RollBackNote(int failure) {
  for (const auto& handle : Lib().handles) handle->run.Clear();
  return Lib().note->Fail(failure);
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
    run.Append(h->cursor);
    if (recordfile::Satisfies(run.key(run.newest()), key, bound)) {
      *found = run.newest();
    }
  }
  if (*found >= 0) return SQLITE_ROW;
  run.Clear();
  const int rc = h->cursor.Seek(key, bound);
  if (rc != SQLITE_ROW) return rc;
  run.Append(h->cursor);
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

// Numbers past the live handles and keeps them to serve new ones.
void RetireHandles() {
  Library& lib = Lib();
  const int64_t next =
      static_cast<int64_t>(lib.first_handle) + lib.handles.size();
  lib.first_handle = next > INT_MAX / 2 ? 0 : static_cast<int>(next);
  for (auto& handle : lib.handles) lib.retired.push_back(std::move(handle));
  lib.handles.clear();
}

// Commits the open note, if any, with every cursor stopped: a checkpoint may
// follow, which no running statement of the connection may overlap. Returns
// 0 or the failure (NoteTransaction::Commit).
int CommitNote() {
  NoteTransaction& note = *Lib().note;
  if (!note.open()) return 0;
  StopCursors();
  const int result = note.Commit();
  // A failed commit rolled the note back; after a failed checkpoint there is
  // nothing to roll back, and the runs are forgotten all the same.
  return result == 0 ? 0 : RollBackNote(result);
}

// The result of a storage failure `code` of a call; inside the open note it
// rolls the note back first.
int ReadFailure(bool inNote, int code) {
  return inNote ? RollBackNote(StorageError(code)) : StorageError(code);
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
  const bool inNote = Lib().note->Continues(h->number, key);
  if (!inNote && (rc = CommitNote()) != 0) return rc;
  const int found = Locate(h, key, Bound::kAtOrAfter);
  if (found != SQLITE_ROW && found != SQLITE_DONE) {
    return ReadFailure(inNote, found);
  }
  const bool exact = found == SQLITE_ROW && CompareKeys(h->key, key) == 0;
  // No next record: the chain, and so the note, is complete.
  if (inNote && !exact && (rc = CommitNote()) != 0) return rc;
  if (found == SQLITE_DONE) return kFsPosNothingBehind;
  return exact ? kFsPosExactMatch : kFsPosNearMatch;
}

int fsget(int handle, int keyNumber, void* buffer, int length) {
  Handle* h = nullptr;
  int rc = Check(handle, keyNumber, buffer, length, &h);
  if (rc != 0) return rc;
  const bool inNote = h->position == Position::kOnRecord &&
                      Lib().note->Continues(h->number, h->key);
  if (!inNote && (rc = CommitNote()) != 0) return rc;
  if (h->position == Position::kNone) return kFsNotPositioned;
  if (h->position == Position::kNoRecord) return kFsNoRecord;
  if (!h->run.Holds(h->record)) {
    // A write cleared the run: find the record again, if it still exists.
    const NoteKey key = h->key;
    const int found = Locate(h, key, Bound::kAtOrAfter);
    if (found != SQLITE_ROW && found != SQLITE_DONE) {
      return ReadFailure(inNote, found);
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
  if ((rc = CommitNote()) != 0) return rc;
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
  NoteTransaction& note = *lib.note;
  const auto* bytes = static_cast<const unsigned char*>(record);
  const NoteKey key = KeyOfRecord(bytes);
  const bool inNote = note.Continues(h->number, key);
  if (!inNote && (rc = CommitNote()) != 0) return rc;
  // The stored record, found like any read (usually in the run, read just
  // before the delete), so that a damaged one is refused before anything
  // changes. The note keeps its bytes and body for the add that follows.
  int64_t found = 0;
  rc = FindRecord(h, key, Bound::kAtOrAfter, &found);
  if (rc == SQLITE_ROW && CompareKeys(h->run.key(found), key) != 0) {
    rc = SQLITE_DONE;
  }
  if (rc != SQLITE_ROW) {
    const int failure = rc == SQLITE_DONE ? kFsKeyNotFound : StorageError(rc);
    return inNote ? RollBackNote(failure) : failure;
  }
  // Stopping the cursors leaves the run: the note takes the record from it
  // before the write drops it. Should the delete fail, the rollback forgets
  // it again.
  StopCursors();
  if ((rc = note.Open(h->number)) != 0) return rc;
  note.Deleted(h->run.record(found), h->run.body(found));
  lib.journal->Deleted(h->file_id, h->run.record(found));
  BeforeWrite(h->file_id, key);
  rc = PrepareKeyed(notestore::PrepareDeleteKey, &lib.remove, *h, bytes);
  if (rc == SQLITE_OK) rc = Run(lib.remove.get());
  if (rc != SQLITE_OK) return RollBackNote(StorageError(rc));
  if (sqlite3_changes(lib.db) != 1) return RollBackNote(kFsKeyNotFound);
  return 0;
}

int fsputs(int handle, const void* record, int length) {
  Handle* h = nullptr;
  int rc = Check(handle, kKeyNumber, record, length, &h);
  if (rc != 0) return rc;
  Library& lib = Lib();
  NoteTransaction& note = *lib.note;
  const bool inNote = note.Joins(h->number);
  if (!inNote && (rc = CommitNote()) != 0) return rc;
  const auto* bytes = static_cast<const unsigned char*>(record);
  BeforeWrite(h->file_id, KeyOfRecord(bytes));
  // The record deleted last again, under its new title: its body stays as it
  // is.
  int64_t body = 0;
  const unsigned char* deleted = nullptr;
  const bool same = inNote && note.DeletedBody(&body, &deleted) &&
                    notestore::SameBody(deleted, bytes);
  if (same) {
    rc = notestore::PrepareInsertKey(lib.db, h->file_id, bytes, body,
                                     &lib.insert_key);
    rc = rc == SQLITE_OK ? Run(lib.insert_key.get())
                         : notestore::ExtendedCode(lib.db, rc);
    if (rc == SQLITE_OK) note.BodyTaken();
  } else {
    rc = PrepareKeyed(notestore::PrepareInsert, &lib.insert, *h, bytes);
    if (rc == SQLITE_OK) rc = Run(lib.insert.get());
  }
  if (rc != SQLITE_OK) {
    const int failure =
        rc == SQLITE_CONSTRAINT_PRIMARYKEY ? kFsDuplicateKey : StorageError(rc);
    return inNote ? RollBackNote(failure) : failure;
  }
  if (inNote) lib.journal->Added(bytes, same);
  // An add outside a note was committed on its own.
  return inNote ? 0 : note.AfterAutocommit();
}

void RecordFileAttach(sqlite3* db) {
  RecordFileDetach();
  Library& lib = Lib();
  lib.db = db;
  lib.journal = std::make_unique<recordfile::ChangeJournal>(db);
  lib.note = std::make_unique<NoteTransaction>(db);
  lib.note->Journal(lib.journal.get());
}

void RecordFileRecordGroups(notestore::WrittenGroups* groups) {
  Lib().written_groups = groups;
}

void RecordFileBeginRun(const notestore::JournalRun& run) {
  if (Lib().journal != nullptr) Lib().journal->BeginRun(run);
}

int RecordFileFinish() {
  Library& lib = Lib();
  if (lib.db == nullptr) return 0;
  StopCursors();
  int result = lib.note->Finish();
  if (result != 0) return RollBackNote(result);
  // A run finishes once every commit is on the disk; then that it finished
  // is put on the disk as well.
  if (!lib.journal->running()) return 0;
  const int rc = lib.journal->FinishRun();
  if (rc != SQLITE_OK) return StorageError(rc);
  result = lib.note->Finish();
  return result == 0 ? 0 : RollBackNote(result);
}

void RecordFileDetach() {
  Library& lib = Lib();
  if (lib.note != nullptr) lib.note->RollBack();
  RetireHandles();
  Library next;
  next.initialised = lib.initialised;
  next.first_handle = lib.first_handle;
  lib = std::move(next);
}

void RecordFileRetireHandles() {
  if (Lib().db != nullptr) RetireHandles();
}

int RecordFileOpenHandle(int64_t fileId) {
  Library& lib = Lib();
  if (lib.db == nullptr) return kFsNotInitialised;
  const int number = lib.first_handle + static_cast<int>(lib.handles.size());
  if (lib.retired.empty()) {
    lib.handles.push_back(std::make_unique<Handle>(lib.db, fileId, number));
  } else {
    lib.handles.push_back(std::move(lib.retired.back()));
    lib.retired.pop_back();
    lib.handles.back()->Reopen(fileId, number);
  }
  return number;
}
