// The store's statements on its tables: note files in hand-out order, and
// records added, deleted, counted and read back in key order, each note file
// apart from the others.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "store/note_files.h"
#include "store/note_records.h"
#include "store/schema.h"
#include "store/statement.h"
#include "test_support.h"

namespace {

using testing_support::MakeRecord;
using testing_support::RecordBytes;

class NoteTablesTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(sqlite3_open(":memory:", &db_), SQLITE_OK);
    sqlite3_extended_result_codes(db_, 1);
    std::string error;
    ASSERT_EQ(notestore::CreateSchema(db_, &error), SQLITE_OK) << error;
  }
  // The statement first: a connection with a statement left is not closed.
  void TearDown() override {
    insert_.reset();
    EXPECT_EQ(sqlite3_close(db_), SQLITE_OK);
  }

  int64_t AddFile(const std::string& name) {
    int64_t id = -1;
    EXPECT_EQ(notestore::AddNoteFile(db_, name, &id), SQLITE_OK);
    return id;
  }

  // Adds `record` to `file`; returns the result of the step.
  int Insert(int64_t file, const RecordBytes& record) {
    int rc = notestore::PrepareInsert(db_, file, record.data(), &insert_);
    if (rc == SQLITE_OK) rc = sqlite3_step(insert_.get());
    sqlite3_reset(insert_.get());
    return rc;
  }

  // The records of `file` as the key-ordered select returns them, and, when
  // `bodyIds` is given, the ids of the bodies their key rows name.
  std::vector<RecordBytes> Records(int64_t file,
                                   std::vector<int64_t>* bodyIds = nullptr) {
    std::vector<RecordBytes> records;
    notestore::Statement select;
    EXPECT_EQ(notestore::PrepareRecordsInKeyOrder(db_, file, &select),
              SQLITE_OK);
    while (sqlite3_step(select.get()) == SQLITE_ROW) {
      RecordBytes record{};
      notestore::RecordRow row;
      EXPECT_EQ(notestore::CheckRecordRow(select.get(), &row),
                notestore::RowState::kSound);
      notestore::CopyRecordRow(row, record.data());
      records.push_back(record);
      if (bodyIds != nullptr) bodyIds->push_back(row.body_id);
    }
    return records;
  }

  // The number of stored bodies, named or not.
  int64_t Bodies() {
    notestore::Statement query;
    EXPECT_EQ(notestore::Prepare(db_, "SELECT count(*) FROM note_body", &query),
              SQLITE_OK);
    EXPECT_EQ(sqlite3_step(query.get()), SQLITE_ROW);
    return sqlite3_column_int64(query.get(), 0);
  }

  int64_t Count(int64_t file) {
    int64_t count = -1;
    EXPECT_EQ(notestore::CountRecords(db_, file, &count), SQLITE_OK);
    return count;
  }

  sqlite3* db_ = nullptr;
  notestore::Statement insert_;
};

TEST_F(NoteTablesTest, NoteFilesComeInTheOrderTheyWereAddedAndAreFoundByName) {
  std::vector<notestore::NoteFile> files;
  ASSERT_EQ(notestore::ReadNoteFiles(db_, &files), SQLITE_OK);
  EXPECT_TRUE(files.empty());

  // Added out of name order: the order of adding is the hand-out order.
  const int64_t south = AddFile("MRTX02");
  const int64_t north = AddFile("MRTX01");
  int64_t ignored = 0;
  EXPECT_EQ(notestore::AddNoteFile(db_, "MRTX01", &ignored),
            SQLITE_CONSTRAINT_UNIQUE);

  ASSERT_EQ(notestore::ReadNoteFiles(db_, &files), SQLITE_OK);
  ASSERT_EQ(files.size(), 2u);
  EXPECT_EQ(files[0].id, south);
  EXPECT_EQ(files[0].name, "MRTX02");
  EXPECT_EQ(files[1].id, north);
  EXPECT_EQ(files[1].name, "MRTX01");

  int64_t id = -1;
  bool found = false;
  ASSERT_EQ(notestore::FindNoteFile(db_, "MRTX01", &id, &found), SQLITE_OK);
  EXPECT_TRUE(found);
  EXPECT_EQ(id, north);
  ASSERT_EQ(notestore::FindNoteFile(db_, "MRTX03", &id, &found), SQLITE_OK);
  EXPECT_FALSE(found);
}

// Records added in any order come back in key-1 order, whole, from their own
// note file only; a second record with a key is refused and a delete takes
// exactly the record with its key from its own note file.
// A name that a damaged row holds as null is damage, never a crash; a name
// that holds a zero byte is read whole.
TEST_F(NoteTablesTest, NoteFileNamesAreReadWholeAndANullOneIsDamage) {
  ASSERT_EQ(
      sqlite3_exec(db_,
                   "DROP TABLE note_file;"
                   "CREATE TABLE note_file(id INTEGER PRIMARY KEY,"
                   " name TEXT);"
                   "INSERT INTO note_file VALUES(1, 'A' || char(0) || 'B')",
                   nullptr, nullptr, nullptr),
      SQLITE_OK);
  std::vector<notestore::NoteFile> files;
  ASSERT_EQ(notestore::ReadNoteFiles(db_, &files), SQLITE_OK);
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(files[0].name, std::string("A\0B", 3));

  ASSERT_EQ(sqlite3_exec(db_, "INSERT INTO note_file VALUES(2, NULL)", nullptr,
                         nullptr, nullptr),
            SQLITE_OK);
  EXPECT_EQ(notestore::ReadNoteFiles(db_, &files), SQLITE_CORRUPT);
}

TEST_F(NoteTablesTest, RecordsAreAddedDeletedAndReadInKeyOrderPerNoteFile) {
  const int64_t first = AddFile("MRTX01");
  const int64_t second = AddFile("MRTX02");
  // Ascending in key 1: type, then PTID and Sequence unsigned, then title.
  const std::vector<RecordBytes> ascending = {
      MakeRecord(7, -5, 9999, "A", 1), MakeRecord(7, 5, 9998, "B", 2),
      MakeRecord(7, 5, 9999, "A", 3),  MakeRecord(7, 5, 9999, "B", 4),
      MakeRecord(7, 5, -1, "A", 5),    MakeRecord(-1, 5, 9999, "A", 6),
      MakeRecord(3, 6, 9999, "A", 7)};
  std::vector<RecordBytes> shuffled = ascending;
  std::shuffle(shuffled.begin(), shuffled.end(), std::mt19937(11));
  for (const RecordBytes& record : shuffled) {
    ASSERT_EQ(Insert(first, record), SQLITE_DONE) << sqlite3_errmsg(db_);
  }
  const RecordBytes other = MakeRecord(7, 5, 9999, "A", 99);
  ASSERT_EQ(Insert(second, other), SQLITE_DONE);

  EXPECT_EQ(Records(first), ascending);
  EXPECT_EQ(Count(first), static_cast<int64_t>(ascending.size()));
  EXPECT_EQ(Count(second), 1);
  // Same key, other bytes: refused, and nothing changes.
  EXPECT_EQ(Insert(first, MakeRecord(7, 5, 9999, "A", 50)),
            SQLITE_CONSTRAINT_PRIMARYKEY);
  EXPECT_EQ(Records(first), ascending);

  EXPECT_EQ(Bodies(), Count(first) + Count(second));

  // The delete names the key row by its key (other bytes, same key); its
  // body stays until it is deleted on its own.
  std::vector<int64_t> bodyIds;
  Records(first, &bodyIds);
  const int64_t body = bodyIds.at(2);
  notestore::Statement remove;
  const RecordBytes sameKey = MakeRecord(7, 5, 9999, "A", 60);
  ASSERT_EQ(notestore::PrepareDeleteKey(db_, first, sameKey.data(), &remove),
            SQLITE_OK);
  ASSERT_EQ(sqlite3_step(remove.get()), SQLITE_DONE);
  EXPECT_EQ(sqlite3_changes(db_), 1);
  sqlite3_reset(remove.get());
  EXPECT_EQ(Bodies(), Count(first) + Count(second) + 1);
  notestore::Statement removeBody;
  ASSERT_EQ(notestore::PrepareDeleteBody(db_, body, &removeBody), SQLITE_OK);
  ASSERT_EQ(sqlite3_step(removeBody.get()), SQLITE_DONE);
  EXPECT_EQ(Bodies(), Count(first) + Count(second));
  // Reused for a key that is not there.
  ASSERT_EQ(notestore::PrepareDeleteKey(
                db_, first, MakeRecord(8, 5, 9999, "A").data(), &remove),
            SQLITE_OK);
  ASSERT_EQ(sqlite3_step(remove.get()), SQLITE_DONE);
  EXPECT_EQ(sqlite3_changes(db_), 0);
  sqlite3_reset(remove.get());

  std::vector<RecordBytes> left = ascending;
  left.erase(left.begin() + 2);
  EXPECT_EQ(Records(first), left);
  EXPECT_EQ(Records(second), std::vector<RecordBytes>{other});
}

}  // namespace
