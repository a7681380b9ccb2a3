// NoteDatabase's reading of the change journal, and of single records by
// key, which judging a journalled note needs.
#include "note_database.h"
#include "store/note_key.h"
#include "store/note_records.h"
#include "store/schema.h"

namespace notedb {

namespace {

// Selects one record by note file and whole key: ?1 is the file, and ?2 to ?5 are the key's
// fields, which BindKey fills from kFirstKeyParameter on.
constexpr char kSelectRecordSql[] = NOTESTORE_SELECT_RECORDS
    " WHERE k.file = ?1 AND k.RecordType = ?2 AND k.PTID = ?3"
    " AND k.Sequence = ?4 AND k.NoteTitle = ?5";
constexpr int kFileParameter = 1;
constexpr int kFirstKeyParameter = 2;

}  // namespace

Status NoteDatabase::JournalRuns(std::vector<notestore::JournalRun>* runs) {
  int rc = SQLITE_OK;
  // Without journal tables, Ok is returned and *runs is left as it was; only a failure of the
  // check itself is reported.
  if (!notestore::HasJournalTables(connection_, &rc)) {
    return rc == SQLITE_OK ? Status::Ok() : SqlFailure(rc);
  }
  rc = notestore::ReadJournalRuns(connection_, runs);
  return rc == SQLITE_OK ? Status::Ok() : SqlFailure(rc);
}

Status NoteDatabase::JournalNotes(int64_t run,
                                  std::vector<notestore::JournalNote>* notes) {
  int rc = SQLITE_OK;
  if (!notestore::HasJournalTables(connection_, &rc)) {
    return rc == SQLITE_OK ? Status::Ok() : SqlFailure(rc);
  }
  rc = notestore::ReadJournalNotes(connection_, run, notes);
  return rc == SQLITE_OK ? Status::Ok() : SqlFailure(rc);
}

Status NoteDatabase::ReadRecord(int64_t file, const unsigned char* key,
                                unsigned char* record, bool* found) {
  int rc = notestore::PrepareOnce(connection_, kSelectRecordSql, &select_one_);
  if (rc != SQLITE_OK) return SqlFailure(rc);
  sqlite3_stmt* stmt = select_one_.get();
  sqlite3_bind_int64(stmt, kFileParameter, file);
  notestore::BindKey(stmt, kFirstKeyParameter, notestore::KeyOfRecord(key));
  rc = sqlite3_step(stmt);
  *found = rc == SQLITE_ROW;
  Status status = Status::Ok();
  if (rc == SQLITE_ROW) {
    status = CheckedRecord(stmt, record);
  } else if (rc != SQLITE_DONE) {
    status = SqlFailure(rc);
  }
  // Reset on every path, so the next call can bind and step the statement again.
  sqlite3_reset(stmt);
  return status;
}

}  // namespace notedb
