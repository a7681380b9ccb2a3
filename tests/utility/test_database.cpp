/*
 * Builds note databases for the tests by direct SQLite inserts and offers a fixture around them.
 * MakeNoteDatabase creates the schema, then adds each file's note_file row and links its records
 * to that row's id. ExecElsewhere runs SQL on a connection of its own, so a test can see whether
 * another connection still holds a lock. DatabaseTest points the library's path variable at its
 * own folder before starting the library and closes the database when it ends.
 */
#include "test_database.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <memory>

#include "libraries/record_file.h"
#include "libraries/utility.h"
#include "store/note_key.h"
#include "store/schema.h"
#include "store/statement.h"
#include "utility/file_checks.h"

namespace utilitytest {

namespace {

struct Closer {
  void operator()(sqlite3* db) const { sqlite3_close(db); }
};

// A failed prepare fails the test without stopping it and yields a null statement, which the
// caller checks before use.
notestore::Statement Prepare(sqlite3* db, const char* sql) {
  sqlite3_stmt* stmt = nullptr;
  EXPECT_EQ(sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr), SQLITE_OK)
      << sqlite3_errmsg(db);
  return notestore::Statement(stmt);
}

// Runs a bound statement that yields no rows, then resets it.
void Run(sqlite3_stmt* stmt) {
  // An ASSERT here only leaves Run, so callers wrap it in ASSERT_NO_FATAL_FAILURE to stop too.
  ASSERT_EQ(sqlite3_step(stmt), SQLITE_DONE)
      << sqlite3_errmsg(sqlite3_db_handle(stmt));
  // Resetting lets the same statement be bound and stepped again for the next row.
  sqlite3_reset(stmt);
}

}  // namespace

void MakeNoteDatabase(const std::string& path,
                      const std::vector<NoteFile>& files) {
  sqlite3* opened = nullptr;
  const int rc = sqlite3_open(path.c_str(), &opened);
  // The handle is owned before rc is checked, since sqlite3_open can return a handle even when it
  // fails, and every early ASSERT return must close it.
  const std::unique_ptr<sqlite3, Closer> db(opened);
  ASSERT_EQ(rc, SQLITE_OK) << path;
  std::string error;
  ASSERT_EQ(notestore::CreateSchema(db.get(), &error), SQLITE_OK) << error;
  // Declared after `db`, so finalised before it closes.
  const notestore::Statement addFile =
      Prepare(db.get(), "INSERT INTO note_file(name) VALUES (?1)");
  const notestore::Statement addRecord =
      Prepare(db.get(),
              "INSERT INTO note_record(RecordType, PTID, Sequence, NoteTitle,"
              " file, record) VALUES (?1, ?2, ?3, ?4, ?5, ?6)");
  ASSERT_TRUE(addFile != nullptr && addRecord != nullptr);
  for (const NoteFile& file : files) {
    sqlite3_bind_text(addFile.get(), 1, file.name.c_str(), -1,
                      SQLITE_TRANSIENT);
    ASSERT_NO_FATAL_FAILURE(Run(addFile.get()));
    // The id of the note_file row just inserted ties each of this file's records to it.
    const sqlite3_int64 fileId = sqlite3_last_insert_rowid(db.get());
    for (const auto& record : file.records) {
      // The key is taken from the record's own bytes, so the key columns and the stored blob
      // agree.
      notestore::BindKey(addRecord.get(), 1,
                         notestore::KeyOfRecord(record.data()));
      sqlite3_bind_int64(addRecord.get(), 5, fileId);
      sqlite3_bind_blob(addRecord.get(), 6, record.data(), kNoteRecordLength,
                        SQLITE_STATIC);
      ASSERT_NO_FATAL_FAILURE(Run(addRecord.get()));
    }
  }
}

int ExecElsewhere(const std::string& path, const char* sql) {
  sqlite3* db = nullptr;
  // No SQLITE_OPEN_CREATE: a missing file gives an error instead of a new, empty database.
  int rc = sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr);
  if (rc == SQLITE_OK) rc = sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
  sqlite3_close(db);
  return rc;
}

DatabaseTest::DatabaseTest() {
  // The path is set before InitMidWare, so the library finds this test's own halden.db.
  setenv(utilitylib::kDatabasePathVariable, db_path().c_str(), 1);
  InitMidWare(78);
}

DatabaseTest::~DatabaseTest() {
  ErrorInfo info{};
  // The variable is cleared after the close, so no later test inherits this folder's path.
  Halden_CloseDBFiles(&info);
  unsetenv(utilitylib::kDatabasePathVariable);
}

}  // namespace utilitytest
