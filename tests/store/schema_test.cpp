// The database file: what CreateSchema makes and what HasSchema accepts.
#include "store/schema.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>

#include "test_support.h"

namespace {

using testing_support::MakeRecord;
using testing_support::RecordBytes;
using testing_support::TempDir;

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

TEST(SchemaTest, CreatesTheNoteTablesWithTheirSettings) {
  TempDir dir;
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(dir.File("notes.db").c_str(), &db), SQLITE_OK);
  std::string error;
  ASSERT_EQ(notestore::CreateSchema(db, &error), SQLITE_OK) << error;
  std::string why;
  EXPECT_TRUE(notestore::HasSchema(db, &why)) << why;
  EXPECT_EQ(QueryInt(db, "PRAGMA page_size"), notestore::kPageSize);
  EXPECT_EQ(QueryInt(db,
                     "SELECT journal_mode = 'wal' FROM"
                     " pragma_journal_mode"),
            1);
  // A second CreateSchema fails and leaves the first one intact.
  EXPECT_NE(notestore::CreateSchema(db, &error), SQLITE_OK);
  EXPECT_TRUE(notestore::HasSchema(db, &why)) << why;
  sqlite3_close(db);
}

struct RefusedCase {
  const char* name;
  const char* sql;  // run on a database that has the schema
  const char* why;
};

const RefusedCase kRefusedCases[] = {
    {"foreign application", "PRAGMA application_id = 7", "not a note database"},
    {"other version", "PRAGMA user_version = 99",
     "unsupported note database version 99"},
    {"table missing", "DROP VIEW note; DROP TABLE note_record",
     "note tables missing"},
};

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
  ASSERT_EQ(
      notestore::Exec(db, "INSERT INTO note_file VALUES(1, 'north')", &error),
      SQLITE_OK)
      << error;
  sqlite3_stmt* insert = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(db,
                               "INSERT INTO note_record VALUES(1, 5, 7, ?1,"
                               " x'20', ?2)",
                               -1, &insert, nullptr),
            SQLITE_OK);
  for (int i = 0; i < static_cast<int>(std::size(kCases)); ++i) {
    RecordBytes record = MakeRecord(7, 5, i, "", i);
    EncodeFixed32(record.data() + kDateOffset, kCases[i].date);
    EncodeFixed32(record.data() + kTimeOffset, kCases[i].time);
    sqlite3_bind_int(insert, 1, i);
    sqlite3_bind_blob(insert, 2, record.data(), kNoteRecordLength,
                      SQLITE_TRANSIENT);
    ASSERT_EQ(sqlite3_step(insert), SQLITE_DONE);
    sqlite3_reset(insert);
  }
  sqlite3_finalize(insert);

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
    EXPECT_EQ(sqlite3_column_type(query, 1), SQLITE_INTEGER);
    EXPECT_EQ(sqlite3_column_int64(query, 1), kCases[i].date);
    EXPECT_EQ(sqlite3_column_int64(query, 2), kCases[i].time);
    ++rows;
  }
  EXPECT_EQ(rows, static_cast<int>(std::size(kCases)));
  sqlite3_finalize(query);
  sqlite3_close(db);
}

}  // namespace
