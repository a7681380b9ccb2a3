#include "stored_notes.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdio>
#include <cstring>

namespace reliability {

namespace {

// The mending statement of docs/reliability.md, which shows it with the
// numbers filled in: a record's title is kept in its key row alone.
std::string MendSql() {
  char sql[1000];
  // Each "%%" becomes "%", which gives SQL's printf its format and the modulus its operator. The
  // title is padded with spaces to kNoteTitleWidth and then cut to it. The PTID arithmetic maps a
  // signed value onto the stored unsigned one, so -1 becomes 4294967295 while 5 stays 5. The head
  // itself is excluded, and so is any chain row that already has a head under its own title.
  std::snprintf(
      sql, sizeof sql,
      "UPDATE note_key AS r\n"
      "   SET NoteTitle = CAST(substr(printf('%%-%ds', :title), 1, %d) AS "
      "BLOB)\n"
      " WHERE r.file = (SELECT id FROM note_file WHERE name = :file)\n"
      "   AND r.PTID = (:ptid + 4294967296) %% 4294967296\n"
      "   AND r.RecordType = :type\n"
      "   AND r.Sequence <> %d\n"
      "   AND NOT EXISTS (SELECT 1 FROM note_key AS h\n"
      "                    WHERE h.file = r.file AND h.PTID = r.PTID\n"
      "                      AND h.RecordType = r.RecordType\n"
      "                      AND h.Sequence = %d\n"
      "                      AND h.NoteTitle = r.NoteTitle);",
      kNoteTitleWidth, kNoteTitleWidth, kHeadSequence, kHeadSequence);
  return sql;
}

// A connection to an existing file, closed when it goes away.
class Connection {
 public:
  explicit Connection(const std::string& path) {
    // Without SQLITE_OPEN_CREATE a missing file fails to open rather than being created empty.
    if (sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE, nullptr) !=
        SQLITE_OK) {
      error_ = sqlite3_errmsg(db_);
    }
  }
  ~Connection() { sqlite3_close_v2(db_); }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  // Prepares `sql`; null on failure, with the reason in error().
  sqlite3_stmt* Prepare(const char* sql) {
    sqlite3_stmt* stmt = nullptr;
    // After an earlier error no statement is prepared, and null comes back with that error kept.
    if (error_.empty() &&
        sqlite3_prepare_v2(db_, sql, -1, &stmt, nullptr) != SQLITE_OK) {
      error_ = sqlite3_errmsg(db_);
    }
    return stmt;
  }

  // Runs `stmt` to its end and finalises it; false on failure, with the
  // reason in error().
  bool Finish(sqlite3_stmt* stmt) {
    if (stmt == nullptr) return false;
    // Only one step is taken, and a row as well as done counts as success.
    const int rc = sqlite3_step(stmt);
    if (rc != SQLITE_DONE && rc != SQLITE_ROW) error_ = sqlite3_errmsg(db_);
    sqlite3_finalize(stmt);
    // The result is also false when an error was recorded before this call.
    return error_.empty();
  }

  bool Exec(const char* sql) { return Finish(Prepare(sql)); }

  sqlite3* get() const { return db_; }
  const std::string& error() const { return error_; }

 private:
  sqlite3* db_ = nullptr;
  std::string error_;
};

}  // namespace

std::string IntegrityCheck(const std::string& path) {
  Connection db(path);
  sqlite3_stmt* stmt = db.Prepare("PRAGMA integrity_check");
  if (stmt == nullptr) return db.error();
  std::string result = "no result";
  if (sqlite3_step(stmt) == SQLITE_ROW) {
    result = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
  }
  sqlite3_finalize(stmt);
  return result;
}

std::vector<StoredRecord> ReadStoredRecords(const std::string& path) {
  std::vector<StoredRecord> records;
  Connection db(path);
  sqlite3_stmt* stmt = db.Prepare(
      "SELECT f.name, r.record FROM note_record r"
      " JOIN note_file f ON f.id = r.file"
      " ORDER BY r.file, r.RecordType, r.PTID, r.Sequence, r.NoteTitle");
  if (stmt == nullptr) {
    ADD_FAILURE() << path << ": " << db.error();
    return records;
  }
  while (sqlite3_step(stmt) == SQLITE_ROW) {
    StoredRecord stored;
    stored.file = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
    // The length is checked before the memcpy, so a short or long blob is never copied into the
    // fixed array.
    if (sqlite3_column_bytes(stmt, 1) != kNoteRecordLength) {
      ADD_FAILURE() << path << ": a record of " << sqlite3_column_bytes(stmt, 1)
                    << " bytes";
      // Stops at the first bad record, and the records read before it are still returned.
      break;
    }
    std::memcpy(stored.record.data(), sqlite3_column_blob(stmt, 1),
                kNoteRecordLength);
    records.push_back(stored);
  }
  sqlite3_finalize(stmt);
  return records;
}

std::string MendSplitNote(const std::string& path, const std::string& file,
                          int32_t ptid, int16_t record_type,
                          const std::string& title) {
  Connection db(path);
  // IMMEDIATE takes the write lock at once, so the update cannot meet a lock it has to upgrade
  // mid-way.
  if (!db.Exec("BEGIN IMMEDIATE")) return db.error();
  sqlite3_stmt* stmt = db.Prepare(MendSql().c_str());
  // If prepare failed, stmt is null and Finish returns false, which sends the call down the
  // rollback path.
  if (stmt != nullptr) {
    sqlite3_bind_text(stmt, sqlite3_bind_parameter_index(stmt, ":title"),
                      title.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(stmt, sqlite3_bind_parameter_index(stmt, ":file"),
                      file.c_str(), -1, SQLITE_TRANSIENT);
    // Binds the signed PTID; the statement itself converts it to the stored unsigned form.
    sqlite3_bind_int64(stmt, sqlite3_bind_parameter_index(stmt, ":ptid"), ptid);
    sqlite3_bind_int(stmt, sqlite3_bind_parameter_index(stmt, ":type"),
                     record_type);
  }
  // The message is copied before ROLLBACK. ROLLBACK goes through sqlite3_exec directly, because
  // db.Exec would refuse to prepare anything once error_ is set.
  if (!db.Finish(stmt) || !db.Exec("COMMIT")) {
    const std::string error = db.error();
    sqlite3_exec(db.get(), "ROLLBACK", nullptr, nullptr, nullptr);
    return error;
  }
  // An empty string means the update and the commit both succeeded.
  return "";
}

}  // namespace reliability
