// Key order through the library: what a probe and the reads behind it yield,
// and where fsgetn continues.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "libraries/record_file.h"
#include "record_file_fixture.h"
#include "store/note_key.h"

namespace recordfiletest {
namespace {

using testing_support::MakeRecord;

constexpr int16_t kTypes[] = {-7, -6, -5, -1, 0, 5, 6, 7};
constexpr int32_t kPtids[] = {0, 1, 77, INT32_MAX, INT32_MIN, -77, -1};
// Heads, the records behind them, and those of chains longer than 10000
// records, whose Sequence has gone below 0.
constexpr int32_t kSequences[] = {9999, 9998, 9997, 1, 0, -1, -2, 10000};
const char* const kTitles[] = {"", "PAST MEDICAL HISTORY",
                               "PAST MEDICAL HISTORY 2", "\xe9t\xe9", "\x01"};

bool KeyLess(const RecordBytes& a, const RecordBytes& b) {
  return notestore::CompareKeys(notestore::KeyOfRecord(a.data()),
                                notestore::KeyOfRecord(b.data())) < 0;
}

int16_t TypeOf(const RecordBytes& r) {
  return DecodeFixed16(r.data() + kRecordTypeOffset);
}
int32_t PtidOf(const RecordBytes& r) {
  return DecodeFixed32(r.data() + kPtidOffset);
}
int32_t SequenceOf(const RecordBytes& r) {
  return DecodeFixed32(r.data() + kSequenceOffset);
}

// A fixed random fifth of all combinations of the values above, added in
// random order.
class OrderTest : public RecordFileTest {
 protected:
  void SetUp() override {
    RecordFileTest::SetUp();
    std::mt19937 random(20140421);
    uint32_t fill = 0;
    for (int16_t type : kTypes) {
      for (int32_t ptid : kPtids) {
        for (int32_t sequence : kSequences) {
          for (const char* title : kTitles) {
            if (random() % 5 == 0) {
              sorted_.push_back(
                  MakeRecord(ptid, type, sequence, title, ++fill));
            }
          }
        }
      }
    }
    std::vector<RecordBytes> shuffled = sorted_;
    std::shuffle(shuffled.begin(), shuffled.end(), random);
    Add(first_, shuffled);
    std::sort(sorted_.begin(), sorted_.end(), KeyLess);
  }

  std::vector<RecordBytes> sorted_;  // every record, in key order
};

TEST_F(OrderTest, WalkFromTheSmallestKeyReadsEveryRecordInKeyOrder) {
  EXPECT_EQ(Walk(first_, Probe(INT16_MIN)), sorted_);
}

// First probe property: a record carrying only a RecordType, then reading
// onward, yields all records of that type one after another.
TEST_F(OrderTest, ProbeWithATypeReadsAllRecordsOfThatType) {
  for (int16_t type : kTypes) {
    SCOPED_TRACE(type);
    std::vector<RecordBytes> want;
    std::copy_if(sorted_.begin(), sorted_.end(), std::back_inserter(want),
                 [type](const RecordBytes& r) { return TypeOf(r) == type; });
    EXPECT_EQ(Walk(first_, Probe(type),
                   [type](const RecordBytes& r) { return TypeOf(r) == type; }),
              want);
  }
}

// Second probe property: PTID, RecordType and Sequence 9999, then reading
// onward, yields the patient's heads of that type before any record of
// another patient or type.
TEST_F(OrderTest, ProbeWithAPatientReadsItsHeadsFirst) {
  for (int16_t type : kTypes) {
    for (int32_t ptid : kPtids) {
      SCOPED_TRACE(testing::Message() << "type " << type << " PTID " << ptid);
      std::vector<RecordBytes> heads;
      std::copy_if(sorted_.begin(), sorted_.end(), std::back_inserter(heads),
                   [&](const RecordBytes& r) {
                     return TypeOf(r) == type && PtidOf(r) == ptid &&
                            SequenceOf(r) == kHeadSequence;
                   });
      std::vector<RecordBytes> read = Walk(
          first_, Probe(type, ptid, kHeadSequence), [&](const RecordBytes& r) {
            return TypeOf(r) == type && PtidOf(r) == ptid &&
                   SequenceOf(r) == kHeadSequence;
          });
      EXPECT_EQ(read, heads);
    }
  }
}

TEST_F(OrderTest, FsgetnContinuesFromItsBufferAfterOtherReadsOnTheHandle) {
  // The scan's walk over type 5, with a detour through the same handle after
  // every record, as HasUntitledNote makes one: its records must be those of
  // the walk without detours.
  const std::vector<RecordBytes> want = Walk(
      first_, Probe(5), [](const RecordBytes& r) { return TypeOf(r) == 5; });
  ASSERT_GT(want.size(), 2u);
  std::vector<RecordBytes> read;
  RecordBytes record = Probe(5);
  ASSERT_EQ(fspos(first_, 1, record.data()), kFsPosNearMatch);
  int rc = fsget(first_, 1, record.data(), kNoteRecordLength);
  while (rc == kFsRecordRead && TypeOf(record) == 5 &&
         read.size() <= want.size()) {
    read.push_back(record);
    RecordBytes detour = Probe(5, PtidOf(record), kHeadSequence);
    ASSERT_GE(fspos(first_, 1, detour.data()), 0);
    ASSERT_GE(fsget(first_, 1, detour.data(), kNoteRecordLength), 0);
    ASSERT_GE(fsgetn(first_, 1, detour.data(), kNoteRecordLength),
              kFsEndOfRecords);
    rc = fsgetn(first_, 1, record.data(), kNoteRecordLength);
  }
  EXPECT_EQ(read, want);
}

TEST_F(OrderTest, FsgetnFromAKeyThatNoRecordHasReadsTheNextGreater) {
  for (size_t i = 0; i + 1 < sorted_.size(); i += 7) {
    SCOPED_TRACE(i);
    // The key of sorted_[i] with its last title byte one less: between
    // sorted_[i - 1] and sorted_[i] in key order, held by no record.
    RecordBytes between = sorted_[i];
    between[kNoteTitleOffset + kNoteTitleWidth - 1] -= 1;
    if (i > 0 && !KeyLess(sorted_[i - 1], between)) continue;
    ASSERT_EQ(fsgetn(first_, 1, between.data(), kNoteRecordLength),
              kFsRecordRead);
    EXPECT_EQ(between, sorted_[i]);
  }
}

// Every statement the library has prepared on the connection, after reads
// and writes of every kind, must be a search of the primary key on all its
// parameters that needs no sort: anything else would scan a note file, or
// part of one, per call.
TEST_F(OrderTest, EveryStatementIsAPrimaryKeySearchWithoutSort) {
  Walk(first_, Probe(5, 77, kHeadSequence));
  RecordBytes record = sorted_.front();
  ASSERT_EQ(fsgetn(first_, 1, record.data(), kNoteRecordLength), kFsRecordRead);
  ASSERT_EQ(fsdel(first_, record.data(), kNoteRecordLength), 0);
  // The failed delete rolls the first one back.
  ASSERT_EQ(fsdel(first_, record.data(), kNoteRecordLength), kFsKeyNotFound);
  ASSERT_EQ(fsputs(first_, record.data(), kNoteRecordLength), kFsDuplicateKey);
  int searches = 0;
  for (sqlite3_stmt* stmt = sqlite3_next_stmt(db_, nullptr); stmt != nullptr;
       stmt = sqlite3_next_stmt(db_, stmt)) {
    const std::string sql = sqlite3_sql(stmt);
    if (sql.rfind("SELECT", 0) != 0 && sql.rfind("DELETE", 0) != 0) continue;
    SCOPED_TRACE(sql);
    sqlite3_stmt* plan = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db_, ("EXPLAIN QUERY PLAN " + sql).c_str(), -1,
                                 &plan, nullptr),
              SQLITE_OK);
    std::string details;
    while (sqlite3_step(plan) == SQLITE_ROW) {
      details += reinterpret_cast<const char*>(sqlite3_column_text(plan, 3));
      details += '\n';
    }
    sqlite3_finalize(plan);
    // A search of the key rows that uses every parameter of the statement;
    // behind it, for a select, each row's body found by its id.
    const bool select = sql.rfind("SELECT", 0) == 0;
    const std::string body =
        select ? "SEARCH b USING INTEGER PRIMARY KEY (rowid=?) LEFT-JOIN\n"
               : "";
    const std::string keys = details.substr(0, details.size() - body.size());
    EXPECT_EQ(keys.rfind(select ? "SEARCH k USING PRIMARY KEY ("
                                : "SEARCH note_key USING PRIMARY KEY (",
                         0),
              0u)
        << details;
    EXPECT_EQ(details.substr(keys.size()), body) << details;
    EXPECT_EQ(std::count(keys.begin(), keys.end(), '?'),
              std::count(sql.begin(), sql.end(), '?'))
        << details;
    EXPECT_EQ(keys.find('\n'), keys.size() - 1) << details;
    ++searches;
  }
  // The four ranges, the first two with both bounds (the deletes seek their
  // records at or after their keys), and the delete.
  EXPECT_EQ(searches, 7);
}

TEST_F(RecordFileTest, HandlesReadAndWriteOnlyTheirOwnNoteFile) {
  const RecordBytes north = MakeRecord(1, 5, 9999, "A", 1);
  const RecordBytes south = MakeRecord(1, 5, 9999, "A", 2);
  Add(first_, {north, MakeRecord(2, 5, 9999, "B", 3)});
  Add(second_, {south});
  RecordBytes read = Probe(5);
  EXPECT_EQ(Walk(second_, Probe(5)), std::vector<RecordBytes>{south});
  ASSERT_EQ(fsdel(second_, south.data(), kNoteRecordLength), 0);
  ASSERT_EQ(
      fsputs(second_, MakeRecord(3, 6, 9999, "C").data(), kNoteRecordLength),
      0);
  ASSERT_EQ(fspos(first_, 1, north.data()), kFsPosExactMatch);
  ASSERT_EQ(fsget(first_, 1, read.data(), kNoteRecordLength), kFsRecordRead);
  EXPECT_EQ(read, north);
  EXPECT_EQ(CommittedRecords(path(), 1).size(), 2u);
  EXPECT_EQ(CommittedRecords(path(), 2).size(), 1u);
}

}  // namespace
}  // namespace recordfiletest
