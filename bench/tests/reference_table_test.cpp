// The reference table: its key sorts as key 1, and it holds every record.
#include "reference/reference_table.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "store/note_key.h"
#include "store/schema.h"
#include "test_support.h"

namespace {

using notestore::NoteKey;
using testing_support::MakeRecord;
using testing_support::RecordBytes;

// The fields of one key 1 in the order the key sorts them; the title may be shorter than the title
// width.
struct KeyCase {
  int16_t record_type;
  uint32_t ptid;
  uint32_t sequence;
  const char* title;  // blank-padded to the title width
};

// Blanks the whole title first, then copies the case's title over its start without its
// terminator, so "Z" becomes Z followed by blanks up to kNoteTitleWidth.
NoteKey MakeKey(const KeyCase& c) {
  NoteKey key{c.record_type, c.ptid, c.sequence, {}};
  std::memset(key.title, ' ', kNoteTitleWidth);
  std::memcpy(key.title, c.title, std::strlen(c.title));
  return key;
}

// Returned as a std::string because its comparison of char data behaves as memcmp does, so
// operator< on two results is the byte order that the reference table's `k` column sorts by.
std::string Encoded(const NoteKey& key) {
  unsigned char bytes[benchref::kReferenceKeyLength];
  benchref::EncodeReferenceKey(key, bytes);
  return std::string(reinterpret_cast<const char*>(bytes), sizeof bytes);
}

// Keys in ascending key-1 order, each field at the edges where a signed or
// little-endian encoding would sort wrongly.
static const KeyCase kAscending[] = {
    {-32768, 0, 0, ""},
    {-7, 0xffffffff, 0xffffffff, "\xff"},
    {-1, 0, 0, ""},
    {0, 0, 0, ""},
    {5, 0, 9999, "PAST MEDICAL HISTORY"},
    {5, 1, 0, ""},
    {5, 0xff, 0, ""},
    {5, 0x100, 0, ""},
    {5, 0x7fffffff, 0, ""},
    {5, 0x80000000, 0, ""},
    {5, 0xffffffff, 9998, "Z"},
    {5, 0xffffffff, 9999, ""},
    {5, 0xffffffff, 9999, "PAST MEDICAL HISTORY"},
    {5, 0xffffffff, 9999, "PAST MEDICAL HISTORY 2"},
    {5, 0xffffffff, 0x80000000, ""},
    {6, 0, 0, ""},
    {255, 0, 0, ""},
    {256, 0, 0, ""},
    {32767, 0, 0, ""},
};

// Each neighbouring pair of the table: CompareKeys must put them in order, and then so must their
// encodings.
TEST(ReferenceKeyTest, ByteOrderIsKeyOrder) {
  for (size_t i = 0; i + 1 < std::size(kAscending); ++i) {
    SCOPED_TRACE(i);
    const NoteKey lower = MakeKey(kAscending[i]);
    const NoteKey upper = MakeKey(kAscending[i + 1]);
    // An ASSERT, so that a case placed out of order in the table stops the check there instead of
    // being reported as a fault of the encoding.
    ASSERT_LT(notestore::CompareKeys(lower, upper), 0);
    EXPECT_LT(Encoded(lower), Encoded(upper));
  }
}

// The benchmark's baseline reads the records of type T as the keys from the
// two bytes of T up to those of T + 1.
TEST(ReferenceKeyTest, KeysOfATypeLieBetweenItsTwoBytePrefixAndTheNext) {
  for (const KeyCase& c : kAscending) {
    const int16_t type = c.record_type;
    // For 32767 the biased prefix is 0xffff, and adding 1 in 16 bits wraps it to 0x0000, which
    // lies below every key.
    if (type == INT16_MAX) continue;
    SCOPED_TRACE(type);
    // XOR with 0x8000 equals adding 0x8000 in 16 bits: -7 is 0xfff9, biased 0x7ff9, so its keys
    // lie from bytes 7f f9 up to, but not including, 7f fa.
    const uint16_t biased = static_cast<uint16_t>(type) ^ 0x8000u;
    const std::string low = {static_cast<char>(biased >> 8),
                             static_cast<char>(biased & 0xff)};
    const uint16_t next = biased + 1;
    const std::string high = {static_cast<char>(next >> 8),
                              static_cast<char>(next & 0xff)};
    const std::string key = Encoded(MakeKey(c));
    EXPECT_GE(key, low);
    EXPECT_LT(key, high);
  }
}

class CopyToReferenceTest : public testing::Test {
 protected:
  // The schema is made in the notes database alone; the reference database stays empty, as
  // CopyToReference requires.
  void SetUp() override {
    ASSERT_EQ(sqlite3_open(dir_.File("notes.db").c_str(), &notes_), SQLITE_OK);
    ASSERT_EQ(sqlite3_open(dir_.File("ref.db").c_str(), &ref_), SQLITE_OK);
    std::string error;
    ASSERT_EQ(notestore::CreateSchema(notes_, &error), SQLITE_OK) << error;
  }
  void TearDown() override {
    sqlite3_close(notes_);
    sqlite3_close(ref_);
  }

  // Adds `record` to note file `file`, with its key columns.
  void Add(int file, const RecordBytes& record) {
    sqlite3_stmt* stmt = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(
                  notes_,
                  "INSERT INTO note_record(RecordType, PTID, Sequence,"
                  " NoteTitle, record, file) VALUES (?1, ?2, ?3, ?4, ?5, ?6)",
                  -1, &stmt, nullptr),
              SQLITE_OK);
    // The key parameters are taken from the record's own bytes, so the key columns always agree
    // with the stored record.
    notestore::BindKey(stmt, 1, notestore::KeyOfRecord(record.data()));
    // SQLITE_STATIC is enough here: `record` outlives the step and the finalize below.
    sqlite3_bind_blob(stmt, 5, record.data(), kNoteRecordLength, SQLITE_STATIC);
    sqlite3_bind_int(stmt, 6, file);
    EXPECT_EQ(sqlite3_step(stmt), SQLITE_DONE) << sqlite3_errmsg(notes_);
    sqlite3_finalize(stmt);
  }

  testing_support::TempDir dir_;
  sqlite3* notes_ = nullptr;
  sqlite3* ref_ = nullptr;
};

TEST_F(CopyToReferenceTest, HoldsEveryRecordUnderItsFileAndKeyInKeyOrder) {
  std::string error;
  ASSERT_EQ(notestore::Exec(notes_,
                            "INSERT INTO note_file(id, name) VALUES"
                            " (1, 'a.dat'), (2, 'b.dat')",
                            &error),
            SQLITE_OK)
      << error;
  // Added out of order; file 2 holds a key that file 1 holds too.
  const std::vector<std::pair<int, RecordBytes>> added = {
      {2, MakeRecord(7, 5, 9999, "PAST MEDICAL HISTORY", 1)},
      {1, MakeRecord(-1, 5, 9999, "", 2)},
      {1, MakeRecord(7, -5, 9998, "SOCIAL HISTORY", 3)},
      {1, MakeRecord(7, 5, 9999, "PAST MEDICAL HISTORY", 4)},
      {1, MakeRecord(7, 5, 9998, "PAST MEDICAL HISTORY", 5)},
  };
  for (const auto& [file, record] : added) Add(file, record);
  ASSERT_TRUE(benchref::CopyToReference(notes_, ref_, &error)) << error;

  // File 1's four records in key order, then file 2's one; the key that file 2 shares with file 1
  // stays a separate row because `file` leads the primary key.
  const std::vector<std::pair<int, RecordBytes>> expected = {
      added[2], added[4], added[3], added[1], added[0]};
  sqlite3_stmt* stmt = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(
                ref_, "SELECT file, k, record FROM ref ORDER BY file, k", -1,
                &stmt, nullptr),
            SQLITE_OK);
  size_t row = 0;
  // Stops at the expected count so that expected[row] is never read past its end.
  while (sqlite3_step(stmt) == SQLITE_ROW && row < expected.size()) {
    SCOPED_TRACE(row);
    const auto& [file, record] = expected[row++];
    EXPECT_EQ(sqlite3_column_int(stmt, 0), file);
    EXPECT_EQ(
        std::string(static_cast<const char*>(sqlite3_column_blob(stmt, 1)),
                    sqlite3_column_bytes(stmt, 1)),
        Encoded(notestore::KeyOfRecord(record.data())));
    // The length is asserted before the memcmp so that a shorter blob is never read past its end.
    ASSERT_EQ(sqlite3_column_bytes(stmt, 2), kNoteRecordLength);
    EXPECT_EQ(std::memcmp(sqlite3_column_blob(stmt, 2), record.data(),
                          kNoteRecordLength),
              0);
  }
  sqlite3_finalize(stmt);
  // Fails when the table holds fewer rows than expected.
  EXPECT_EQ(row, expected.size());
}

}  // namespace
