#include "store/note_records.h"

#include "libraries/note_layout.h"
#include "store/note_key.h"

namespace notestore {

namespace {

// Parameters: ?1 the note file, ?2 to ?5 the key columns, ?6 the record.
constexpr int kFileParameter = 1;
constexpr int kKeyParameter = 2;
constexpr int kRecordParameter = kKeyParameter + kKeyColumns;

const char kInsertSql[] =
    "INSERT INTO note_record(file, RecordType, PTID, Sequence, NoteTitle,"
    " record) VALUES(?1, ?2, ?3, ?4, ?5, ?6)";
const char kDeleteSql[] =
    "DELETE FROM note_record WHERE file = ?1 AND RecordType = ?2 AND"
    " PTID = ?3 AND Sequence = ?4 AND NoteTitle = ?5";

// Prepares `sql` into *stmt unless it holds it already, and binds the note
// file and the key of `record`.
int PrepareKeyed(sqlite3* db, const char* sql, int64_t file,
                 const unsigned char* record, Statement* stmt) {
  int rc = PrepareOnce(db, sql, stmt);
  if (rc == SQLITE_OK)
    rc = sqlite3_bind_int64(stmt->get(), kFileParameter, file);
  if (rc == SQLITE_OK) {
    rc = BindKey(stmt->get(), kKeyParameter, KeyOfRecord(record));
  }
  return rc;
}

// Prepares `sql`, whose ?1 is a note file, into *stmt and binds `file`.
int PrepareForFile(sqlite3* db, const char* sql, int64_t file,
                   Statement* stmt) {
  int rc = Prepare(db, sql, stmt);
  if (rc == SQLITE_OK) {
    rc = sqlite3_bind_int64(stmt->get(), kFileParameter, file);
  }
  return rc;
}

}  // namespace

int PrepareInsert(sqlite3* db, int64_t file, const unsigned char* record,
                  Statement* stmt) {
  int rc = PrepareKeyed(db, kInsertSql, file, record, stmt);
  if (rc == SQLITE_OK) {
    rc = sqlite3_bind_blob(stmt->get(), kRecordParameter, record,
                           kNoteRecordLength, SQLITE_STATIC);
  }
  return rc;
}

int PrepareDelete(sqlite3* db, int64_t file, const unsigned char* record,
                  Statement* stmt) {
  return PrepareKeyed(db, kDeleteSql, file, record, stmt);
}

int PrepareRecordsInKeyOrder(sqlite3* db, int64_t file, Statement* stmt) {
  return PrepareForFile(db,
                        "SELECT record, RecordType, PTID, Sequence, NoteTitle"
                        " FROM note_record WHERE file = ?1"
                        " ORDER BY RecordType, PTID, Sequence, NoteTitle",
                        file, stmt);
}

int CountRecords(sqlite3* db, int64_t file, int64_t* count) {
  Statement query;
  int rc = PrepareForFile(
      db, "SELECT count(*) FROM note_record WHERE file = ?1", file, &query);
  if (rc == SQLITE_OK) rc = sqlite3_step(query.get());
  if (rc != SQLITE_ROW) return rc;
  *count = sqlite3_column_int64(query.get(), 0);
  return SQLITE_OK;
}

}  // namespace notestore
