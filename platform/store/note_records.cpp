#include "store/note_records.h"

#include <string>
#include <tuple>
#include <utility>

#include "libraries/note_layout.h"
#include "store/note_body.h"
#include "store/note_key.h"

namespace notestore {

namespace {

// Columns of a select of records (NOTESTORE_SELECT_RECORDS).
constexpr int kBodyColumn = 0;
constexpr int kFirstKeyColumn = 1;
constexpr int kTitleColumn = kFirstKeyColumn + 3;
constexpr int kBodyIdColumn = kTitleColumn + 1;

// Parameters: ?1 the note file, ?2 to ?5 the key columns, ?6 the record or
// the body's id.
constexpr int kFileParameter = 1;
constexpr int kKeyParameter = 2;
constexpr int kValueParameter = kKeyParameter + kKeyColumns;

// Through the note_record view, whose trigger splits the record into its
// body and its key row within the one statement.
const char kInsertSql[] =
    "INSERT INTO note_record(file, RecordType, PTID, Sequence, NoteTitle,"
    " record) VALUES(?1, ?2, ?3, ?4, ?5, ?6)";
const char kInsertKeySql[] =
    "INSERT INTO note_key(file, RecordType, PTID, Sequence, NoteTitle, body)"
    " VALUES(?1, ?2, ?3, ?4, ?5, ?6)";
const char kDeleteKeySql[] =
    "DELETE FROM note_key WHERE file = ?1 AND RecordType = ?2 AND"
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

// Prepares `sql` into *stmt unless it holds it already, and binds `id` to
// its ?1.
int PrepareWithId(sqlite3* db, const char* sql, int64_t id, Statement* stmt) {
  int rc = PrepareOnce(db, sql, stmt);
  if (rc == SQLITE_OK) rc = sqlite3_bind_int64(stmt->get(), 1, id);
  return rc;
}

}  // namespace

RowState CheckRecordRow(sqlite3_stmt* stmt, RecordRow* row) {
  // sqlite3_column_value once per column rather than a column call for each
  // of type, length and bytes: each column call costs a lookup of its own.
  sqlite3_value* body = sqlite3_column_value(stmt, kBodyColumn);
  sqlite3_value* title = sqlite3_column_value(stmt, kTitleColumn);
  if (sqlite3_value_type(body) != SQLITE_BLOB ||
      sqlite3_value_type(title) != SQLITE_BLOB) {
    return RowState::kDamaged;
  }
  row->body = static_cast<const unsigned char*>(sqlite3_value_blob(body));
  row->title = static_cast<const unsigned char*>(sqlite3_value_blob(title));
  if (sqlite3_value_bytes(body) != kBodyLength ||
      sqlite3_value_bytes(title) != kNoteTitleWidth) {
    return RowState::kDamaged;
  }
  row->body_id = sqlite3_column_int64(stmt, kBodyIdColumn);
  return KeyColumnsMatch(stmt, kFirstKeyColumn, row->body)
             ? RowState::kSound
             : RowState::kKeyMismatch;
}

void CopyRecordRow(const RecordRow& row, unsigned char* record) {
  JoinRecord(row.body, row.title, record);
}

int PrepareInsert(sqlite3* db, int64_t file, const unsigned char* record,
                  Statement* stmt) {
  int rc = PrepareKeyed(db, kInsertSql, file, record, stmt);
  if (rc == SQLITE_OK) {
    rc = sqlite3_bind_blob(stmt->get(), kValueParameter, record,
                           kNoteRecordLength, SQLITE_STATIC);
  }
  return rc;
}

int PrepareInsertKey(sqlite3* db, int64_t file, const unsigned char* record,
                     int64_t body, Statement* stmt) {
  int rc = PrepareKeyed(db, kInsertKeySql, file, record, stmt);
  if (rc == SQLITE_OK) {
    rc = sqlite3_bind_int64(stmt->get(), kValueParameter, body);
  }
  return rc;
}

int PrepareDeleteKey(sqlite3* db, int64_t file, const unsigned char* record,
                     Statement* stmt) {
  return PrepareKeyed(db, kDeleteKeySql, file, record, stmt);
}

int PrepareDeleteBody(sqlite3* db, int64_t body, Statement* stmt) {
  return PrepareWithId(db, "DELETE FROM note_body WHERE id = ?1", body, stmt);
}

int PrepareRecordsInKeyOrder(sqlite3* db, int64_t file, Statement* stmt) {
  int rc = Prepare(db,
                   NOTESTORE_SELECT_RECORDS
                   " WHERE k.file = ?1"
                   " ORDER BY k.RecordType, k.PTID, k.Sequence, k.NoteTitle",
                   stmt);
  if (rc == SQLITE_OK) {
    rc = sqlite3_bind_int64(stmt->get(), kFileParameter, file);
  }
  return rc;
}

int PrepareGroupInKeyOrder(sqlite3* db, int64_t file, const NoteKey& group,
                           Statement* stmt) {
  int rc =
      PrepareOnce(db,
                  NOTESTORE_SELECT_RECORDS
                  " WHERE k.file = ?1 AND k.RecordType = ?2 AND k.PTID = ?3"
                  " ORDER BY k.Sequence, k.NoteTitle",
                  stmt);
  if (rc != SQLITE_OK) return rc;
  sqlite3_reset(stmt->get());
  rc = sqlite3_bind_int64(stmt->get(), kFileParameter, file);
  return rc == SQLITE_OK ? BindKey(stmt->get(), kKeyParameter, group, 2) : rc;
}

namespace {

// Runs `sql`, a count of the key rows of the note file at ?1 and of the
// first `keyColumns` key columns of `key` from ?2 on, into *count.
int CountKeyRows(sqlite3* db, const char* sql, int64_t file, const NoteKey& key,
                 int keyColumns, int64_t* count) {
  Statement query;
  int rc = Prepare(db, sql, &query);
  if (rc == SQLITE_OK) {
    rc = sqlite3_bind_int64(query.get(), kFileParameter, file);
  }
  if (rc == SQLITE_OK) {
    rc = BindKey(query.get(), kKeyParameter, key, keyColumns);
  }
  if (rc == SQLITE_OK) rc = sqlite3_step(query.get());
  if (rc != SQLITE_ROW) return rc;
  *count = sqlite3_column_int64(query.get(), 0);
  return SQLITE_OK;
}

}  // namespace

int CountRecords(sqlite3* db, int64_t file, int64_t* count) {
  return CountKeyRows(db, "SELECT count(*) FROM note_key WHERE file = ?1", file,
                      NoteKey{}, 0, count);
}

int CountGroupRecords(sqlite3* db, int64_t file, const NoteKey& group,
                      int64_t* count) {
  return CountKeyRows(db,
                      "SELECT count(*) FROM note_key WHERE file = ?1 AND"
                      " RecordType = ?2 AND PTID = ?3",
                      file, group, 2, count);
}

int CountUnpairedRows(sqlite3* db, int64_t* unpaired) {
  Statement query;
  // Each body named once: as many bodies as distinct names, and as many
  // names as key rows, all of them bodies that exist.
  int rc = Prepare(db,
                   "SELECT (SELECT count(*) FROM note_body)"
                   " + (SELECT count(*) FROM note_key)"
                   " - 2 * (SELECT count(DISTINCT k.body) FROM note_key AS k"
                   "        JOIN note_body AS b ON b.id = k.body)",
                   &query);
  if (rc == SQLITE_OK) rc = sqlite3_step(query.get());
  if (rc != SQLITE_ROW) return rc;
  *unpaired = sqlite3_column_int64(query.get(), 0);
  return SQLITE_OK;
}

int CountMisplacedKeyRows(sqlite3* db, int64_t* misplaced) {
  *misplaced = 0;
  Statement query;
  // A scan without ORDER BY visits the rows of a WITHOUT ROWID table as its
  // B-tree holds them.
  int rc = Prepare(db,
                   "SELECT file, RecordType, PTID, Sequence, NoteTitle,"
                   " file IN (SELECT id FROM note_file) FROM note_key",
                   &query);
  if (rc != SQLITE_OK) return rc;
  using Key = std::tuple<int64_t, int64_t, int64_t, int64_t, std::string>;
  Key previous;
  bool first = true;
  sqlite3_stmt* row = query.get();
  while ((rc = sqlite3_step(row)) == SQLITE_ROW) {
    const auto* title = static_cast<const char*>(sqlite3_column_blob(row, 4));
    Key key(sqlite3_column_int64(row, 0), sqlite3_column_int64(row, 1),
            sqlite3_column_int64(row, 2), sqlite3_column_int64(row, 3),
            std::string(title != nullptr ? title : "",
                        static_cast<size_t>(sqlite3_column_bytes(row, 4))));
    if ((!first && !(previous < key)) || sqlite3_column_int(row, 5) == 0) {
      ++*misplaced;
    }
    previous = std::move(key);
    first = false;
  }
  return rc == SQLITE_DONE ? SQLITE_OK : rc;
}

}  // namespace notestore
