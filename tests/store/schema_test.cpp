// The database file: what CreateSchema makes and what HasSchema accepts.
#include "store/schema.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>

#include "store/note_records.h"
#include "store/statement.h"
#include "test_support.h"

namespace {

using testing_support::MakeRecord;
using testing_support::RecordBytes;
using testing_support::TempDir;

// Returns the first column of the first row, or -1 when the statement fails to prepare or yields
// no row; sqlite3_finalize accepts the null statement left after a failed prepare.
int QueryInt(sqlite3* db, const char* sql) {
  sqlite3_stmt* stmt = nullptr;
  int value = -1;
  if (sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr) == SQLITE_OK &&
      sqlite3_step(stmt) == SQLITE_ROW) {
    value = sqlite3_column_int(stmt, 0);
  }
  sqlite3_finalize(stmt);
  return value;
}

// This uses a file, not ":memory:": an in-memory database can only report the MEMORY or OFF
// journal mode, so it could never show WAL.
TEST(SchemaTest, CreatesTheNoteTablesWithTheirSettings) {
  TempDir dir;
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(dir.File("notes.db").c_str(), &db), SQLITE_OK);
  std::string error;
  ASSERT_EQ(notestore::CreateSchema(db, &error), SQLITE_OK) << error;
  std::string why;
  EXPECT_TRUE(notestore::HasSchema(db, &why)) << why;
  EXPECT_EQ(QueryInt(db, "PRAGMA page_size"), notestore::kPageSize);
  // The comparison gives 1 only when the current journal mode is WAL, and 0 for any other mode.
  EXPECT_EQ(QueryInt(db,
                     "SELECT journal_mode = 'wal' FROM"
                     " pragma_journal_mode"),
            1);
  // A second CreateSchema fails and leaves the first one intact.
  EXPECT_NE(notestore::CreateSchema(db, &error), SQLITE_OK);
  // The same check repeated after the failed call shows that the failure left the tables and
  // settings as they were.
  EXPECT_TRUE(notestore::HasSchema(db, &why)) << why;
  sqlite3_close(db);
}

// Each case changes a freshly created schema with one SQL text and names the exact reason
// HasSchema must give.
struct RefusedCase {
  const char* name;
  const char* sql;  // run on a database that has the schema
  const char* why;
};

// The version case checks that the unsupported number, 99, appears in the reason text.
const RefusedCase kRefusedCases[] = {
    {"foreign application", "PRAGMA application_id = 7", "not a note database"},
    {"other version", "PRAGMA user_version = 99",
     "unsupported note database version 99"},
    {"table missing",
     "DROP VIEW note; DROP VIEW note_record; DROP TABLE note_key",
     "note tables missing"},
};

// Each case gets its own in-memory database, so a change made by one case cannot leak into the
// next.
TEST(SchemaTest, RefusesADatabaseThatIsNotOfThisSchema) {
  for (const RefusedCase& c : kRefusedCases) {
    SCOPED_TRACE(c.name);
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(":memory:", &db), SQLITE_OK);
    std::string error;
    ASSERT_EQ(notestore::CreateSchema(db, &error), SQLITE_OK) << error;
    ASSERT_EQ(notestore::Exec(db, c.sql, &error), SQLITE_OK) << error;
    std::string why;
    EXPECT_FALSE(notestore::HasSchema(db, &why));
    EXPECT_EQ(why, c.why);
    sqlite3_close(db);
  }
}

// sqlite3_open succeeds even on the text file, because SQLite reads no header when it opens a
// file; the refusal has to come from HasSchema itself. Only a non-empty reason is required here,
// not its wording.
TEST(SchemaTest, RefusesAnEmptyDatabaseAndAFileThatIsNoDatabase) {
  TempDir dir;
  std::ofstream(dir.File("text.db")) << "not a database, just some text\n";
  for (const std::string& path :
       {std::string(":memory:"), dir.File("text.db")}) {
    SCOPED_TRACE(path);
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    std::string why;
    EXPECT_FALSE(notestore::HasSchema(db, &why));
    EXPECT_FALSE(why.empty());
    sqlite3_close(db);
  }
}

TEST(SchemaTest, NoteViewShowsDateAndTimeAsSignedNumbers) {
  struct Stamp {
    int32_t date;
    int32_t time;
  };
  // Each byte of the fields in play: the sign, a high bit in a low byte,
  // and the extremes.
  const Stamp kCases[] = {
      {20140421, 135040}, {0, -1},          {-2147483647 - 1, 2147483647},
      {128, 255},         {-129, 16777216}, {-20140421, 0x7f80ff01},
  };
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(":memory:", &db), SQLITE_OK);
  std::string error;
  ASSERT_EQ(notestore::CreateSchema(db, &error), SQLITE_OK) << error;
  // Adds note_file row 1, the file id that is passed to PrepareInsert below.
  ASSERT_EQ(
      notestore::Exec(db, "INSERT INTO note_file VALUES(1, 'north')", &error),
      SQLITE_OK)
      << error;
  notestore::Statement insert;
  for (int i = 0; i < static_cast<int>(std::size(kCases)); ++i) {
    // The record's sequence is the case index i, so ORDER BY Sequence returns the cases in array
    // order and column 0 indexes kCases.
    RecordBytes record = MakeRecord(7, 5, i, "", i);
    EncodeFixed32(record.data() + kDateOffset, kCases[i].date);
    EncodeFixed32(record.data() + kTimeOffset, kCases[i].time);
    ASSERT_EQ(notestore::PrepareInsert(db, 1, record.data(), &insert),
              SQLITE_OK);
    ASSERT_EQ(sqlite3_step(insert.get()), SQLITE_DONE);
    // Resetting after each step lets the same Statement be used again on the next pass.
    sqlite3_reset(insert.get());
  }
  // The insert is released here, not at the end of scope, which comes after sqlite3_close:
  // sqlite3_close returns SQLITE_BUSY while any statement on the connection is still unfinalized.
  insert.reset();

  sqlite3_stmt* query = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(db,
                               "SELECT Sequence, Date, Time FROM note"
                               " ORDER BY Sequence",
                               -1, &query, nullptr),
            SQLITE_OK);
  int rows = 0;
  while (sqlite3_step(query) == SQLITE_ROW) {
    const int i = sqlite3_column_int(query, 0);
    ASSERT_EQ(i, rows);
    SCOPED_TRACE(i);
    // An INTEGER type rules out a view that returns the raw bytes as a blob.
    EXPECT_EQ(sqlite3_column_type(query, 1), SQLITE_INTEGER);
    // The view's value is read as int64 and compared with the int32 case, so a view that read the
    // field as unsigned would fail here on every negative case, for example -1 against 4294967295.
    EXPECT_EQ(sqlite3_column_int64(query, 1), kCases[i].date);
    EXPECT_EQ(sqlite3_column_int64(query, 2), kCases[i].time);
    ++rows;
  }
  EXPECT_EQ(rows, static_cast<int>(std::size(kCases)));
  sqlite3_finalize(query);
  sqlite3_close(db);
}

}  // namespace

// Hand edits go through the note_record view: each add, change and removal
// keeps exactly one body per key row, and a record whose bytes cannot be
// split into a body and its key's title is refused.
class NoteRecordViewTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(sqlite3_open(":memory:", &db_), SQLITE_OK);
    std::string error;
    ASSERT_EQ(notestore::CreateSchema(db_, &error), SQLITE_OK) << error;
  }
  void TearDown() override { sqlite3_close(db_); }

  // Runs `sql` with `record` bound to ?1 and `title` to ?2; returns the
  // result of the step.
  int Run(const char* sql, const RecordBytes& record, const void* title,
          int titleLength) {
    // SQLITE_TRANSIENT makes SQLite copy both blobs, so a literal or temporary title is fine. The
    // step's code is returned unchecked, so a caller can read sqlite3_errmsg afterwards.
    notestore::Statement stmt;
    EXPECT_EQ(notestore::Prepare(db_, sql, &stmt), SQLITE_OK)
        << sqlite3_errmsg(db_);
    sqlite3_bind_blob(stmt.get(), 1, record.data(), kNoteRecordLength,
                      SQLITE_TRANSIENT);
    sqlite3_bind_blob(stmt.get(), 2, title, titleLength, SQLITE_TRANSIENT);
    return sqlite3_step(stmt.get());
  }
  int Run(const char* sql, const RecordBytes& record) {
    // The title is passed as the record's whole fixed-width title field, padding included, so it
    // matches the bytes in the record exactly.
    return Run(sql, record, record.data() + kNoteTitleOffset, kNoteTitleWidth);
  }

  int64_t Count(const char* sql) {
    notestore::Statement stmt;
    EXPECT_EQ(notestore::Prepare(db_, sql, &stmt), SQLITE_OK);
    EXPECT_EQ(sqlite3_step(stmt.get()), SQLITE_ROW);
    return sqlite3_column_int64(stmt.get(), 0);
  }

  // The one record of the view, as it joins it.
  RecordBytes Stored() {
    notestore::Statement stmt;
    EXPECT_EQ(notestore::Prepare(db_, "SELECT record FROM note_record", &stmt),
              SQLITE_OK);
    RecordBytes record{};
    EXPECT_EQ(sqlite3_step(stmt.get()), SQLITE_ROW);
    EXPECT_EQ(sqlite3_column_bytes(stmt.get(), 0), kNoteRecordLength);
    const auto* bytes =
        static_cast<const unsigned char*>(sqlite3_column_blob(stmt.get(), 0));
    if (bytes != nullptr) {
      std::copy(bytes, bytes + kNoteRecordLength, record.begin());
    }
    EXPECT_EQ(sqlite3_step(stmt.get()), SQLITE_DONE);
    return record;
  }

  // Equal counts of bodies and keys, plus no key pointing at a missing body.
  void ExpectOneBodyPerKey() {
    EXPECT_EQ(Count("SELECT count(*) FROM note_body"),
              Count("SELECT count(*) FROM note_key"));
    EXPECT_EQ(Count("SELECT count(*) FROM note_key k WHERE NOT EXISTS"
                    " (SELECT 1 FROM note_body b WHERE b.id = k.body)"),
              0);
  }

  sqlite3* db_ = nullptr;
};

TEST_F(NoteRecordViewTest, AddsChangesAndRemovesWholeRecords) {
  // The 5, 7 and 9999 repeat the values given to MakeRecord below, so the key columns agree with
  // the record's bytes.
  const char kInsert[] =
      "INSERT INTO note_record VALUES(1, 5, 7, 9999, ?2, ?1)";
  const RecordBytes record = MakeRecord(7, 5, 9999, "PAST MEDICAL HISTORY", 3);
  ASSERT_EQ(Run(kInsert, record), SQLITE_DONE) << sqlite3_errmsg(db_);
  EXPECT_EQ(Stored(), record);
  ExpectOneBodyPerKey();

  // Refused, and nothing added: a duplicate key, a title that is not the
  // key's, a record of the wrong length.
  EXPECT_EQ(Run(kInsert, record), SQLITE_CONSTRAINT);
  // The title "OTHER" (5 bytes) is not the title held in the record's bytes.
  EXPECT_EQ(Run(kInsert, record, "OTHER", 5), SQLITE_CONSTRAINT);
  RecordBytes other = MakeRecord(8, 5, 9999, "PAST MEDICAL HISTORY", 3);
  // substr(?1, 2) drops the first byte, so this record is one byte short of kNoteRecordLength.
  EXPECT_EQ(Run("INSERT INTO note_record VALUES(1, 5, 8, 9999, ?2,"
                " substr(?1, 2))",
                other),
            SQLITE_CONSTRAINT);
  EXPECT_EQ(Count("SELECT count(*) FROM note_key"), 1);
  ExpectOneBodyPerKey();

  // A retitle by hand, as docs/reliability.md mends a split note.
  const RecordBytes retitled =
      MakeRecord(7, 5, 9999, "PAST MEDICAL HISTORY 2", 3);
  // Title and record change in one statement, so the new title and the new record's bytes agree.
  ASSERT_EQ(Run("UPDATE note_record SET NoteTitle = ?2, record = ?1", retitled),
            SQLITE_DONE)
      << sqlite3_errmsg(db_);
  EXPECT_EQ(Stored(), retitled);
  ExpectOneBodyPerKey();

  ASSERT_EQ(Run("DELETE FROM note_record WHERE NoteTitle = ?2", retitled),
            SQLITE_DONE);
  EXPECT_EQ(Count("SELECT count(*) FROM note_key"), 0);
  ExpectOneBodyPerKey();
}
