#include "store/schema.h"

#include <string>

#include "store/note_body.h"

namespace notestore {

namespace {

// The schema, with the positions of note_body.h spelled for SQL, which
// counts bytes from 1. The key row holds the title and the body the rest of
// the record (note_body.h); the note_record view joins them back into whole
// records, and its triggers split what is written through it, so that a
// record can be read, added, changed or removed by hand as one row.
std::string CreateSql() {
  const std::string head = std::to_string(kBodyHeadLength);
  const std::string title = std::to_string(kNoteTitleOffset + 1);
  const std::string width = std::to_string(kNoteTitleWidth);
  const std::string tail = std::to_string(kRecordTailOffset + 1);
  const std::string bodyTail = std::to_string(kBodyHeadLength + 1);
  const std::string length = std::to_string(kNoteRecordLength);
  const std::string oldKey =
      " file = OLD.file AND RecordType = OLD.RecordType AND PTID = OLD.PTID"
      " AND Sequence = OLD.Sequence AND NoteTitle = OLD.NoteTitle";
  const std::string newBody = "CAST(substr(NEW.record, 1, " + head +
                              ") || substr(NEW.record, " + tail + ") AS BLOB)";
  // A record written by hand must be whole and carry its key's title: the
  // title is kept once, in the key row.
  const std::string refuseBadRecord =
      "SELECT RAISE(ABORT, 'a record is " + length +
      " bytes and carries the title of NoteTitle')"
      " WHERE typeof(NEW.record) <> 'blob' OR length(NEW.record) <> " +
      length + " OR substr(NEW.record, " + title + ", " + width +
      ") IS NOT NEW.NoteTitle;";
  return "CREATE TABLE note_file("
         "  id INTEGER PRIMARY KEY,"
         "  name TEXT NOT NULL UNIQUE);"
         "CREATE TABLE note_body("
         "  id INTEGER PRIMARY KEY,"
         "  body BLOB NOT NULL);"
         "CREATE TABLE note_key("
         "  file INTEGER NOT NULL,"
         "  RecordType INTEGER NOT NULL,"
         "  PTID INTEGER NOT NULL,"
         "  Sequence INTEGER NOT NULL,"
         "  NoteTitle BLOB NOT NULL,"
         "  body INTEGER NOT NULL,"
         "  PRIMARY KEY(file, RecordType, PTID, Sequence, NoteTitle)"
         ") WITHOUT ROWID;"
         "CREATE VIEW note_record AS"
         "  SELECT k.file, k.RecordType, k.PTID, k.Sequence, k.NoteTitle,"
         "  CAST(substr(b.body, 1, " +
         head + ") || k.NoteTitle || substr(b.body, " + bodyTail +
         ") AS BLOB) AS record"
         "  FROM note_key AS k LEFT JOIN note_body AS b ON b.id = k.body;"
         "CREATE TRIGGER note_record_insert INSTEAD OF INSERT ON note_record"
         " BEGIN " +
         refuseBadRecord + "  INSERT INTO note_body(body) VALUES(" + newBody +
         ");"
         "  INSERT INTO note_key VALUES(NEW.file, NEW.RecordType, NEW.PTID,"
         "  NEW.Sequence, NEW.NoteTitle, last_insert_rowid());"
         " END;"
         "CREATE TRIGGER note_record_update INSTEAD OF UPDATE ON note_record"
         " BEGIN " +
         refuseBadRecord + "  UPDATE note_body SET body = " + newBody +
         "  WHERE id = (SELECT body FROM note_key WHERE" + oldKey +
         ");"
         "  UPDATE note_key SET file = NEW.file, RecordType = NEW.RecordType,"
         "  PTID = NEW.PTID, Sequence = NEW.Sequence, NoteTitle = NEW.NoteTitle"
         "  WHERE" +
         oldKey +
         ";"
         " END;"
         "CREATE TRIGGER note_record_delete INSTEAD OF DELETE ON note_record"
         " BEGIN"
         "  DELETE FROM note_body WHERE id = (SELECT body FROM note_key WHERE" +
         oldKey +
         ");"
         "  DELETE FROM note_key WHERE" +
         oldKey +
         ";"
         " END;"
         // Date and Time are the signed 32-bit little-endian integers at
         // offsets 8 and 12 (SQL positions 9 and 13), of a body as of a
         // record. hex() spells their four bytes as eight digits, least
         // significant byte first: byte b is worth the places of its two
         // digits in the digit string, less one each, shifted left by 8 * b.
         // A high digit of 8 or more in the last byte is the sign bit.
         "CREATE VIEW note AS"
         "  WITH place(b) AS (VALUES (0), (1), (2), (3))"
         "  SELECT f.name AS file, k.RecordType,"
         "  CASE WHEN k.PTID >= 2147483648 THEN k.PTID - 4294967296"
         "       ELSE k.PTID END AS PTID,"
         "  CASE WHEN k.Sequence >= 2147483648 THEN k.Sequence - 4294967296"
         "       ELSE k.Sequence END AS Sequence,"
         "  rtrim(CAST(k.NoteTitle AS TEXT), ' ') AS NoteTitle,"
         "  (SELECT sum((instr('0123456789ABCDEF', substr(x, 2 * b + 1, 1)) * "
         "16"
         "               + instr('0123456789ABCDEF', substr(x, 2 * b + 2, 1)) "
         "- 17)"
         "              << (8 * b)) - (substr(x, 7, 1) >= '8') * 4294967296"
         "     FROM (SELECT hex(substr(b.body, 9, 4)) AS x), place) AS Date,"
         "  (SELECT sum((instr('0123456789ABCDEF', substr(x, 2 * b + 1, 1)) * "
         "16"
         "               + instr('0123456789ABCDEF', substr(x, 2 * b + 2, 1)) "
         "- 17)"
         "              << (8 * b)) - (substr(x, 7, 1) >= '8') * 4294967296"
         "     FROM (SELECT hex(substr(b.body, 13, 4)) AS x), place) AS Time"
         "  FROM note_key AS k JOIN note_file AS f ON f.id = k.file"
         "  LEFT JOIN note_body AS b ON b.id = k.body;";
}

// The change journal (journal.h). A run's row: when it started, local time
// as "YYYY-MM-DD hh:mm:ss"; the program and its version; the database path as
// the program opened it; when it finished, after its last sync, or NULL
// when it did not. A note's row: the run; the note file by id and by name;
// the head's key fields (PTID and Sequence unsigned, as in note_key) with
// its Date and Time; the title before and after, 50 bytes each, as stored;
// the number of records; the digest of the records as the run left them;
// and whether the run changed nothing of them but the title.
const char kCreateJournalSql[] =
    "CREATE TABLE IF NOT EXISTS journal_run("
    "  id INTEGER PRIMARY KEY,"
    "  started TEXT NOT NULL,"
    "  program TEXT NOT NULL,"
    "  version TEXT NOT NULL,"
    "  path TEXT NOT NULL,"
    "  finished TEXT);"
    "CREATE TABLE IF NOT EXISTS journal_note("
    "  id INTEGER PRIMARY KEY,"
    "  run INTEGER NOT NULL REFERENCES journal_run(id),"
    "  file INTEGER NOT NULL,"
    "  file_name TEXT NOT NULL,"
    "  RecordType INTEGER NOT NULL,"
    "  PTID INTEGER NOT NULL,"
    "  Sequence INTEGER NOT NULL,"
    "  Date INTEGER NOT NULL,"
    "  Time INTEGER NOT NULL,"
    "  old_title BLOB NOT NULL,"
    "  new_title BLOB NOT NULL,"
    "  records INTEGER NOT NULL,"
    "  digest INTEGER NOT NULL,"
    "  title_only INTEGER NOT NULL);"
    "DROP INDEX IF EXISTS journal_note_run;";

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

int CheckNoteFileTable(sqlite3* db, std::string* problem) {
  sqlite3_stmt* stmt = nullptr;
  int rc = sqlite3_prepare_v2(db, "PRAGMA integrity_check(note_file)", -1,
                              &stmt, nullptr);
  if (rc == SQLITE_OK) rc = sqlite3_step(stmt);
  if (rc == SQLITE_ROW) {
    const char* first =
        reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
    *problem = first == nullptr || std::string(first) == "ok" ? "" : first;
    rc = SQLITE_OK;
  }
  sqlite3_finalize(stmt);
  return rc;
}

int CreateSchema(sqlite3* db, std::string* error) {
  // page_size only takes effect before the first table exists.
  const std::string sql =
      "PRAGMA page_size=" + std::to_string(kPageSize) +
      ";PRAGMA journal_mode=WAL;PRAGMA application_id=" +
      std::to_string(kApplicationId) +
      ";PRAGMA user_version=" + std::to_string(kSchemaVersion) + ";BEGIN;" +
      CreateSql() + "COMMIT;";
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
                " AND name IN ('note_file','note_body','note_key')",
                &tables);
  if (rc != SQLITE_OK || tables != 3) {
    *why = "note tables missing";
    return false;
  }
  return true;
}

int CreateJournalTables(sqlite3* db, std::string* error) {
  return Exec(db, kCreateJournalSql, error);
}

bool HasJournalTables(sqlite3* db, int* rc) {
  int tables = 0;
  *rc = QueryInt(db,
                 "SELECT count(*) FROM sqlite_schema WHERE type='table'"
                 " AND name IN ('journal_run','journal_note')",
                 &tables);
  return *rc == SQLITE_OK && tables == 2;
}

int ConfigureConnection(sqlite3* db, std::string* error) {
  return Exec(db, "PRAGMA journal_mode=WAL;PRAGMA synchronous=NORMAL;", error);
}

}  // namespace notestore
