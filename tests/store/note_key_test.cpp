// The key of a note record: which bytes it is read from, how it orders, and
// that SQLite orders the bound key columns the same way.
#include "store/note_key.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "store/schema.h"
#include "store/statement.h"
#include "test_support.h"

namespace {

using notestore::CompareKeys;
using notestore::KeyOfRecord;
using notestore::NoteKey;
using testing_support::MakeRecord;
using testing_support::RecordBytes;
using testing_support::SetTitleBytes;

// Raw field bytes as stored (little-endian) and the key values read from
// them.
struct ByteCase {
  // Shown by SCOPED_TRACE, so a failure names its case.
  const char* name;
  unsigned char ptid[4];
  unsigned char sequence[4];
  unsigned char record_type[2];
  uint32_t want_ptid;
  uint32_t want_sequence;
  int16_t want_record_type;
};

// Each case lists its expected values beside its bytes. PTID and Sequence come out unsigned (all
// 0xff bytes give 0xffffffff), while RecordType comes out signed (INT16_MIN from 0x00 0x80).
const ByteCase kByteCases[] = {
    {"zero", {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0}, 0, 0, 0},
    {"head", {0x39, 0x30, 0, 0}, {0x0f, 0x27, 0, 0}, {5, 0}, 12345, 9999, 5},
    {"sequence above 9999",
     {1, 0, 0, 0},
     {0x10, 0x27, 0, 0},
     {0xfb, 0xff},
     1,
     10000,
     -5},
    {"PTID -1, sequence -1",
     {0xff, 0xff, 0xff, 0xff},
     {0xff, 0xff, 0xff, 0xff},
     {0xf9, 0xff},
     0xffffffffu,
     0xffffffffu,
     -7},
    {"INT32_MAX",
     {0xff, 0xff, 0xff, 0x7f},
     {0, 0, 0, 0x80},
     {0xff, 0x7f},
     0x7fffffffu,
     0x80000000u,
     INT16_MAX},
    {"INT32_MIN",
     {0, 0, 0, 0x80},
     {0xff, 0xff, 0xff, 0x7f},
     {0, 0x80},
     0x80000000u,
     0x7fffffffu,
     INT16_MIN},
};

TEST(NoteKeyTest, ReadsTheKeyFieldsFromTheirBytes) {
  for (const ByteCase& c : kByteCases) {
    SCOPED_TRACE(c.name);
    // A fill of 7 makes the bytes outside the key non-zero. The key fields are then overwritten at
    // their offsets.
    RecordBytes record = MakeRecord(0, 0, 0, "", 7);
    std::copy(c.ptid, c.ptid + 4, record.begin() + kPtidOffset);
    std::copy(c.sequence, c.sequence + 4, record.begin() + kSequenceOffset);
    std::copy(c.record_type, c.record_type + 2,
              record.begin() + kRecordTypeOffset);
    // High bytes and a control byte check that the key's title is taken as raw bytes and not as
    // text.
    const std::string title = "\xe9t\xe9 \x80\xff\x01";
    SetTitleBytes(&record, title);
    const NoteKey key = KeyOfRecord(record.data());
    EXPECT_EQ(key.ptid, c.want_ptid);
    EXPECT_EQ(key.sequence, c.want_sequence);
    EXPECT_EQ(key.record_type, c.want_record_type);
    // The key's title must equal the record's title bytes over the full width.
    EXPECT_EQ(
        std::string(reinterpret_cast<const char*>(key.title), kNoteTitleWidth),
        testing_support::TitleBytes(record));
  }
}

// Records in ascending key-1 order, in four groups. Each group varies one key
// field and sorts behind the group before it through a larger value of the
// field that group varied.
std::vector<RecordBytes> AscendingRecords() {
  // Each group holds the fields sorted before it at their largest value. Group two uses type
  // INT16_MAX, above 7. Group three uses PTID -1 (0xffffffff), above the -2 (0xfffffffe) that
  // closed group two.
  std::vector<RecordBytes> records;
  // RecordType, signed.
  for (int16_t type : {INT16_MIN, -7, -5, -1, 0, 5, 7}) {
    records.push_back(MakeRecord(0, type, 0, ""));
  }
  // PTID, unsigned: 0 first, negative ones last.
  for (int32_t ptid : {0, 1, 9999, INT32_MAX, INT32_MIN, -2}) {
    records.push_back(MakeRecord(ptid, INT16_MAX, 0, ""));
  }
  // Sequence, unsigned: a chain longer than 10000 records goes on behind its
  // head.
  for (int32_t sequence : {0, 1, 9998, 9999, 10000, INT32_MAX, INT32_MIN, -2}) {
    records.push_back(MakeRecord(-1, INT16_MAX, sequence, ""));
  }
  // Title bytes, unsigned.
  RecordBytes zeros = MakeRecord(-1, INT16_MAX, -1, "");
  // Zero bytes are the lowest title bytes, so this record opens the title group.
  SetTitleBytes(&zeros, std::string(kNoteTitleWidth, '\0'));
  records.push_back(zeros);
  for (const char* title :
       {"", "A", "PAST MEDICAL HISTORY", "PAST MEDICAL HISTORY 2", "Z", "\x7f",
        "\x80", "\xe9t\xe9", "\xff"}) {
    records.push_back(MakeRecord(-1, INT16_MAX, -1, title));
  }
  return records;
}

TEST(NoteKeyTest, CompareKeysFollowsKeyOneOrder) {
  const std::vector<RecordBytes> records = AscendingRecords();
  // Every ordered pair is compared, including each record with itself, so both the sign and the
  // equality of CompareKeys are checked.
  for (size_t i = 0; i < records.size(); ++i) {
    for (size_t j = 0; j < records.size(); ++j) {
      SCOPED_TRACE(testing::Message() << "records " << i << " and " << j);
      const int order = CompareKeys(KeyOfRecord(records[i].data()),
                                    KeyOfRecord(records[j].data()));
      EXPECT_EQ(order < 0, i < j);
      EXPECT_EQ(order == 0, i == j);
      // SameKey must agree with CompareKeys' equality for every pair.
      EXPECT_EQ(notestore::SameKey(records[i].data(), records[j].data()),
                i == j);
    }
  }
}

TEST(NoteKeyTest, SameKeyIgnoresBytesOutsideTheKey) {
  // Only the fill differs, so the records differ while their keys stay equal.
  const RecordBytes a = MakeRecord(-3, -5, 9999, "PAST MEDICAL HISTORY", 1);
  const RecordBytes b = MakeRecord(-3, -5, 9999, "PAST MEDICAL HISTORY", 2);
  ASSERT_NE(a, b);
  EXPECT_TRUE(notestore::SameKey(a.data(), b.data()));
}

// The first row of `sql` as text, columns joined by '|'; "" when none.
std::string FirstRow(sqlite3* db, const char* sql) {
  notestore::Statement stmt;
  std::string row;
  if (notestore::PrepareOnce(db, sql, &stmt) != SQLITE_OK) {
    ADD_FAILURE() << sqlite3_errmsg(db);
  } else if (sqlite3_step(stmt.get()) == SQLITE_ROW) {
    // Joins every column of the first row with '|'; later rows are never read.
    for (int i = 0; i < sqlite3_column_count(stmt.get()); ++i) {
      if (i > 0) row += '|';
      row += reinterpret_cast<const char*>(sqlite3_column_text(stmt.get(), i));
    }
  }
  return row;
}

// SQLite must order the bound key columns as CompareKeys does, and show
// them readably.
TEST(NoteKeyTest, BoundKeysSortInKeyOneOrderInTheDatabase) {
  sqlite3* db = nullptr;
  // An in-memory database, so nothing touches the disk.
  ASSERT_EQ(sqlite3_open(":memory:", &db), SQLITE_OK);
  std::string error;
  ASSERT_EQ(notestore::CreateSchema(db, &error), SQLITE_OK) << error;
  // Note file 1 must exist for the inserts, which all name file 1.
  ASSERT_EQ(
      notestore::Exec(db, "INSERT INTO note_file VALUES (1, 'F')", &error),
      SQLITE_OK);

  const std::vector<RecordBytes> ascending = AscendingRecords();
  std::vector<RecordBytes> shuffled = ascending;
  // The fixed seed makes the insert order the same on every run.
  std::shuffle(shuffled.begin(), shuffled.end(), std::mt19937(7));
  {
    notestore::Statement insert;
    ASSERT_EQ(notestore::PrepareOnce(
                  db,
                  "INSERT INTO note_record(RecordType, PTID, Sequence,"
                  " NoteTitle, record, file) VALUES (?, ?, ?, ?, ?, 1)",
                  &insert),
              SQLITE_OK);
    for (const RecordBytes& record : shuffled) {
      // BindKey fills parameters 1 to 4 (RecordType, PTID, Sequence, NoteTitle), which leaves 5
      // for the blob.
      ASSERT_EQ(notestore::BindKey(insert.get(), 1, KeyOfRecord(record.data())),
                SQLITE_OK);
      // SQLITE_STATIC holds because the record outlives the step that reads it.
      sqlite3_bind_blob(insert.get(), 5, record.data(), kNoteRecordLength,
                        SQLITE_STATIC);
      ASSERT_EQ(sqlite3_step(insert.get()), SQLITE_DONE) << sqlite3_errmsg(db);
      // Reset readies the statement for the next record, whose bindings then replace these.
      sqlite3_reset(insert.get());
    }
  }
  {
    notestore::Statement select;
    ASSERT_EQ(notestore::PrepareOnce(
                  db,
                  "SELECT record FROM note_record ORDER BY file, RecordType,"
                  " PTID, Sequence, NoteTitle",
                  &select),
              SQLITE_OK);
    // Each row must match the next ascending record. The final DONE check shows that no extra row
    // was stored.
    for (const RecordBytes& want : ascending) {
      ASSERT_EQ(sqlite3_step(select.get()), SQLITE_ROW);
      const auto* got = static_cast<const unsigned char*>(
          sqlite3_column_blob(select.get(), 0));
      EXPECT_TRUE(std::equal(want.begin(), want.end(), got));
    }
    EXPECT_EQ(sqlite3_step(select.get()), SQLITE_DONE);
  }
  // The columns hold PTID and Sequence unsigned; the view shows them signed.
  EXPECT_EQ(FirstRow(db,
                     "SELECT PTID, Sequence FROM note_record"
                     " ORDER BY PTID DESC, Sequence DESC LIMIT 1"),
            "4294967295|4294967295");
  // The note view matches the key by signed values and the unpadded title, and shows the file by
  // its name.
  EXPECT_EQ(FirstRow(db,
                     "SELECT file, PTID, Sequence, NoteTitle FROM note"
                     " WHERE RecordType = 32767 AND PTID = -1 AND"
                     " Sequence = -1 AND NoteTitle = 'PAST MEDICAL HISTORY'"),
            "F|-1|-1|PAST MEDICAL HISTORY");
  sqlite3_close(db);
}

}  // namespace
