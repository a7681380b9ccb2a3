/*
 * Gathers what the journal stores about a retitled note from the note's first delete and its adds,
 * and writes the run's row and the note's row. BeginRun resets the state. Deleted and Added fill
 * note_. WriteNote runs inside the note's open transaction. NoteEnded reports whether that
 * transaction committed, which decides whether the run's row must be written again. FinishRun
 * writes in a transaction of its own.
 */
#include "record_file/change_journal.h"

#include <cstring>
#include <string>

#include "store/schema.h"

namespace recordfile {

namespace {

constexpr char kBeginSql[] = "BEGIN IMMEDIATE";
constexpr char kCommitSql[] = "COMMIT";
constexpr char kRollbackSql[] = "ROLLBACK";

int Exec(sqlite3* db, const char* sql) {
  std::string ignored;
  const int rc = notestore::Exec(db, sql, &ignored);
  // Keeps SQLITE_OK as it is and turns any other code into the connection's extended code.
  return rc == SQLITE_OK ? rc : notestore::ExtendedCode(db, rc);
}

}  // namespace

void ChangeJournal::BeginRun(const notestore::JournalRun& run) {
  running_ = true;
  run_ = run;
  run_written_ = false;
  run_in_note_ = false;
  note_begun_ = false;
}

void ChangeJournal::Deleted(int64_t file, const unsigned char* record) {
  // Only the first delete after NoteEnded fills the note: that record is its head.
  if (!running_ || note_begun_) return;
  note_begun_ = true;
  note_ = notestore::JournalNote();
  note_.file = file;
  note_.record_type = DecodeFixed16(record + kRecordTypeOffset);
  note_.ptid = static_cast<uint32_t>(DecodeFixed32(record + kPtidOffset));
  note_.sequence =
      static_cast<uint32_t>(DecodeFixed32(record + kSequenceOffset));
  note_.date = DecodeFixed32(record + kDateOffset);
  note_.time = DecodeFixed32(record + kTimeOffset);
  std::memcpy(note_.old_title, record + kNoteTitleOffset, kNoteTitleWidth);
  note_.digest = notestore::kDigestSeed;
  note_.title_only = true;
}

void ChangeJournal::Added(const unsigned char* record, bool sameBody) {
  if (!note_begun_) return;
  if (note_.records == 0) {
    std::memcpy(note_.new_title, record + kNoteTitleOffset, kNoteTitleWidth);
  }
  ++note_.records;
  note_.digest = notestore::DigestRecord(note_.digest, record);
  // Stays true only while every add kept the body of the record deleted before it.
  note_.title_only = note_.title_only && sameBody;
}

int ChangeJournal::WriteRun() {
  if (run_written_ || run_in_note_) return SQLITE_OK;
  std::string ignored;
  int rc = notestore::CreateJournalTables(db_, &ignored);
  if (rc != SQLITE_OK) return notestore::ExtendedCode(db_, rc);
  rc = notestore::InsertJournalRun(db_, run_, &run_.id);
  if (rc == SQLITE_OK) run_in_note_ = true;
  return rc;
}

int ChangeJournal::WriteNote() {
  if (!note_begun_ || note_.records == 0 ||
      std::memcmp(note_.old_title, note_.new_title, kNoteTitleWidth) == 0) {
    return SQLITE_OK;
  }
  const int rc = WriteRun();
  if (rc != SQLITE_OK) return rc;
  note_.run = run_.id;
  return notestore::InsertJournalNote(db_, note_, &insert_note_);
}

void ChangeJournal::NoteEnded(bool committed) {
  // A rolled-back note took the run's row with it, so run_written_ stays false and the next
  // retitle or FinishRun writes the row again.
  if (run_in_note_) run_written_ = committed;
  run_in_note_ = false;
  note_begun_ = false;
}

int ChangeJournal::FinishRun() {
  if (!running_) return SQLITE_OK;
  int rc = Exec(db_, kBeginSql);
  if (rc != SQLITE_OK) return rc;
  rc = WriteRun();
  if (rc == SQLITE_OK) {
    rc = notestore::MarkJournalRunFinished(db_, run_.id,
                                           notestore::JournalTimeNow());
  }
  if (rc == SQLITE_OK) rc = Exec(db_, kCommitSql);
  // Rolls back only while the transaction is still open, since a failed COMMIT may already have
  // ended it.
  if (rc != SQLITE_OK && sqlite3_get_autocommit(db_) == 0) {
    Exec(db_, kRollbackSql);
  }
  NoteEnded(rc == SQLITE_OK);
  // On failure the run stays running, so FinishRun can be called again.
  if (rc == SQLITE_OK) running_ = false;
  return rc;
}

}  // namespace recordfile
