#include "store/schema.h"

#include <string>

namespace notestore {

namespace {

const char kCreateSql[] =
    "CREATE TABLE note_file("
    "  id INTEGER PRIMARY KEY,"
    "  name TEXT NOT NULL UNIQUE);"
    "CREATE TABLE note_record("
    "  file INTEGER NOT NULL,"
    "  RecordType INTEGER NOT NULL,"
    "  PTID INTEGER NOT NULL,"
    "  Sequence INTEGER NOT NULL,"
    "  NoteTitle BLOB NOT NULL,"
    "  record BLOB NOT NULL,"
    "  PRIMARY KEY(file, RecordType, PTID, Sequence, NoteTitle)"
    ") WITHOUT ROWID;"
    // Date and Time are the signed 32-bit little-endian integers at record
    // offsets 8 and 12 (SQL positions 9 and 13). hex() spells their four
    // bytes as eight digits, least significant byte first: byte b is worth
    // the places of its two digits in the digit string, less one each,
    // shifted left by 8 * b. A high digit of 8 or more in the last byte is
    // the sign bit.
    "CREATE VIEW note AS"
    "  WITH place(b) AS (VALUES (0), (1), (2), (3))"
    "  SELECT f.name AS file, r.RecordType,"
    "  CASE WHEN r.PTID >= 2147483648 THEN r.PTID - 4294967296"
    "       ELSE r.PTID END AS PTID,"
    "  CASE WHEN r.Sequence >= 2147483648 THEN r.Sequence - 4294967296"
    "       ELSE r.Sequence END AS Sequence,"
    "  rtrim(CAST(r.NoteTitle AS TEXT), ' ') AS NoteTitle,"
    "  (SELECT sum((instr('0123456789ABCDEF', substr(x, 2 * b + 1, 1)) * 16"
    "               + instr('0123456789ABCDEF', substr(x, 2 * b + 2, 1)) - 17)"
    "              << (8 * b)) - (substr(x, 7, 1) >= '8') * 4294967296"
    "     FROM (SELECT hex(substr(r.record, 9, 4)) AS x), place) AS Date,"
    "  (SELECT sum((instr('0123456789ABCDEF', substr(x, 2 * b + 1, 1)) * 16"
    "               + instr('0123456789ABCDEF', substr(x, 2 * b + 2, 1)) - 17)"
    "              << (8 * b)) - (substr(x, 7, 1) >= '8') * 4294967296"
    "     FROM (SELECT hex(substr(r.record, 13, 4)) AS x), place) AS Time"
    "  FROM note_record r JOIN note_file f ON f.id = r.file;";

// Runs a query that yields one integer.
int QueryInt(sqlite3* db, const char* sql, int* value) {
  sqlite3_stmt* stmt = nullptr;
  int rc = sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr);
  if (rc == SQLITE_OK) {
    rc = sqlite3_step(stmt);
    if (rc == SQLITE_ROW) {
      *value = sqlite3_column_int(stmt, 0);
      rc = SQLITE_OK;
    }
  }
  sqlite3_finalize(stmt);
  return rc;
}

}  // namespace

int Exec(sqlite3* db, const char* sql, std::string* error) {
  char* message = nullptr;
  int rc = sqlite3_exec(db, sql, nullptr, nullptr, &message);
  if (rc != SQLITE_OK) {
    *error = message != nullptr ? message : sqlite3_errstr(rc);
  }
  sqlite3_free(message);
  return rc;
}

int CreateSchema(sqlite3* db, std::string* error) {
  // page_size only takes effect before the first table exists.
  const std::string sql =
      "PRAGMA page_size=" + std::to_string(kPageSize) +
      ";PRAGMA journal_mode=WAL;PRAGMA application_id=" +
      std::to_string(kApplicationId) +
      ";PRAGMA user_version=" + std::to_string(kSchemaVersion) + ";BEGIN;" +
      kCreateSql + "COMMIT;";
  int rc = Exec(db, sql.c_str(), error);
  if (rc != SQLITE_OK) Exec(db, "ROLLBACK", error);
  return rc;
}

bool HasSchema(sqlite3* db, std::string* why) {
  int application_id = 0;
  int rc = QueryInt(db, "PRAGMA application_id", &application_id);
  if (rc != SQLITE_OK) {
    *why = sqlite3_errstr(rc);
    return false;
  }
  if (application_id != kApplicationId) {
    *why = "not a note database";
    return false;
  }
  int version = 0;
  rc = QueryInt(db, "PRAGMA user_version", &version);
  if (rc != SQLITE_OK || version != kSchemaVersion) {
    *why = "unsupported note database version " + std::to_string(version);
    return false;
  }
  int tables = 0;
  rc = QueryInt(db,
                "SELECT count(*) FROM sqlite_schema WHERE type='table'"
                " AND name IN ('note_file','note_record')",
                &tables);
  if (rc != SQLITE_OK || tables != 2) {
    *why = "note tables missing";
    return false;
  }
  return true;
}

int ConfigureConnection(sqlite3* db, std::string* error) {
  return Exec(db, "PRAGMA journal_mode=WAL;PRAGMA synchronous=NORMAL;", error);
}

}  // namespace notestore
