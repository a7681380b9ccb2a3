// Reads in any order answer as key order says, also where the library
// answers from the records its cursor walked last (record_file/record_run.h)
// instead of asking the database, and also among writes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "libraries/record_file.h"
#include "record_file/record_file_session.h"
#include "record_file_fixture.h"
#include "store/note_key.h"

namespace recordfiletest {
namespace {

using testing_support::MakeRecord;
using testing_support::SetTitleBytes;

bool KeyLess(const RecordBytes& a, const RecordBytes& b) {
  return notestore::CompareKeys(notestore::KeyOfRecord(a.data()),
                                notestore::KeyOfRecord(b.data())) < 0;
}

// 400 records in key order: 40 patients of two types, five records each.
class RandomReadTest : public RecordFileTest {
 protected:
  void SetUp() override {
    RecordFileTest::SetUp();
    uint32_t fill = 0;
    for (int16_t type : {5, 6}) {
      for (int32_t ptid = 0; ptid < 40; ++ptid) {
        for (int32_t sequence : {9997, 9998, 9999}) {
          sorted_.push_back(MakeRecord(ptid, type, sequence, "A", ++fill));
        }
        sorted_.push_back(MakeRecord(ptid, type, 9999, "", ++fill));
        sorted_.push_back(MakeRecord(ptid, type, 9999, "B", ++fill));
      }
    }
    std::sort(sorted_.begin(), sorted_.end(), KeyLess);
    Add(first_, sorted_);
  }

  // The key of record `index`, or one just before it that no record holds
  // (its last title byte one less).
  RecordBytes KeyAt(size_t index, bool between) const {
    RecordBytes key = sorted_[index];
    if (between) key[kNoteTitleOffset + kNoteTitleWidth - 1] -= 1;
    return key;
  }

  // Index of the first record at or after `key` (after it when `after`).
  size_t Expected(const RecordBytes& key, bool after) const {
    return after ? std::upper_bound(sorted_.begin(), sorted_.end(), key,
                                    KeyLess) -
                       sorted_.begin()
                 : std::lower_bound(sorted_.begin(), sorted_.end(), key,
                                    KeyLess) -
                       sorted_.begin();
  }

  // Reads through `handle` at or after (fspos and fsget) or after (fsgetn)
  // the key of record `index`, or a key just before it, as `random` picks,
  // and checks the answer against sorted_. Returns the index of the record
  // read, or `index` when there was none.
  size_t ExpectRead(int handle, size_t index, std::mt19937* random) {
    const bool between = (*random)() % 3 == 0;
    RecordBytes key = KeyAt(index, between);
    SCOPED_TRACE(testing::Message()
                 << "near " << index << (between ? " (between)" : ""));
    const bool after = (*random)() % 2 == 0;
    const size_t want = Expected(key, after);
    if (!after) {
      const int rc = fspos(handle, 1, key.data());
      if (want == sorted_.size()) {
        EXPECT_EQ(rc, kFsPosNothingBehind);
        return index;
      }
      EXPECT_EQ(rc, between ? kFsPosNearMatch : kFsPosExactMatch);
      EXPECT_EQ(fsget(handle, 1, key.data(), kNoteRecordLength), kFsRecordRead);
    } else {
      const int rc = fsgetn(handle, 1, key.data(), kNoteRecordLength);
      if (want == sorted_.size()) {
        EXPECT_EQ(rc, kFsEndOfRecords);
        return index;
      }
      EXPECT_EQ(rc, kFsRecordRead);
    }
    EXPECT_EQ(key, sorted_[want]);
    return want;
  }

  // An index near `last`, ahead or behind it by up to 40 records (more than
  // the library keeps), sometimes anywhere.
  size_t Near(size_t last, std::mt19937* random) const {
    const int delta = static_cast<int>((*random)() % 81) - 40;
    return (*random)() % 8 == 0
               ? (*random)() % sorted_.size()
               : std::clamp<int64_t>(static_cast<int64_t>(last) + delta, 0,
                                     sorted_.size() - 1);
  }

  void Insert(const RecordBytes& record) {
    sorted_.insert(
        std::lower_bound(sorted_.begin(), sorted_.end(), record, KeyLess),
        record);
  }

  std::vector<RecordBytes> sorted_;
};

TEST_F(RandomReadTest, EveryAnswerIsTheNextRecordInKeyOrder) {
  std::mt19937 random(20240607);
  size_t last = 0;  // where the previous read landed
  for (int i = 0; i < 4000 && !HasFailure(); ++i) {
    SCOPED_TRACE(testing::Message() << "read " << i);
    last = ExpectRead(first_, Near(last, &random), &random);
  }
}

// Deletes, adds and retitles through two handles on one note file, among the
// reads: what a handle kept of its walk must never answer for a record that
// a write took away or for a gap that a write filled.
TEST_F(RandomReadTest, ReadsThroughTwoHandlesStayRightAcrossWrites) {
  const int other = RecordFileOpenHandle(1);
  ASSERT_GE(other, 0);
  std::mt19937 random(20261212);
  size_t last = 0;
  for (int i = 0; i < 6000 && !HasFailure(); ++i) {
    SCOPED_TRACE(testing::Message() << "call " << i);
    const int handle = random() % 2 == 0 ? first_ : other;
    const size_t index = Near(last, &random);
    const RecordBytes record = sorted_[index];
    switch (random() % 12) {
      case 0: {  // a retitle: the record deleted, then added under a title
                 // that no record has
        ASSERT_EQ(fsdel(handle, record.data(), kNoteRecordLength), 0);
        sorted_.erase(sorted_.begin() + index);
        RecordBytes renamed = record;
        SetTitleBytes(&renamed, "R" + std::to_string(i));
        ASSERT_EQ(fsputs(handle, renamed.data(), kNoteRecordLength), 0);
        Insert(renamed);
        break;
      }
      case 1: {  // a new record beside it
        RecordBytes added = record;
        SetTitleBytes(&added, "N" + std::to_string(i));
        added[kNoteRecordLength - 1] ^= 0x5a;
        ASSERT_EQ(fsputs(handle, added.data(), kNoteRecordLength), 0);
        Insert(added);
        break;
      }
      case 2:  // a delete
        if (sorted_.size() < 2) break;
        ASSERT_EQ(fsdel(handle, record.data(), kNoteRecordLength), 0);
        sorted_.erase(sorted_.begin() + index);
        break;
      default:
        last = ExpectRead(handle, index, &random);
        break;
    }
    last = std::min(last, sorted_.size() - 1);
  }
  EXPECT_EQ(Walk(other, Probe(0)), sorted_);
}

// A note that fails half-way is rolled back: every handle reads the records
// as they were before it, never one that the note had deleted or added.
TEST_F(RandomReadTest, ANoteRolledBackLeavesEveryHandleReadingTheOldRecords) {
  const int other = RecordFileOpenHandle(1);
  ASSERT_GE(other, 0);
  const std::vector<RecordBytes> before = sorted_;
  EXPECT_EQ(Walk(first_, Probe(5)), before);
  EXPECT_EQ(Walk(other, Probe(5)), before);
  // Patient 3's chain under title A, from its head down: the head retitled,
  // the next record deleted, then an add of a key that exists fails.
  RecordBytes head = MakeRecord(3, 5, 9999, "A");
  ASSERT_EQ(fspos(first_, 1, head.data()), kFsPosExactMatch);
  ASSERT_EQ(fsget(first_, 1, head.data(), kNoteRecordLength), kFsRecordRead);
  ASSERT_EQ(fsdel(first_, head.data(), kNoteRecordLength), 0);
  RecordBytes renamed = head;
  SetTitleBytes(&renamed, "Z");
  ASSERT_EQ(fsputs(first_, renamed.data(), kNoteRecordLength), 0);
  RecordBytes next = MakeRecord(3, 5, 9998, "A");
  ASSERT_EQ(fspos(first_, 1, next.data()), kFsPosExactMatch);
  ASSERT_EQ(fsget(first_, 1, next.data(), kNoteRecordLength), kFsRecordRead);
  ASSERT_EQ(fsdel(first_, next.data(), kNoteRecordLength), 0);
  ASSERT_EQ(fsputs(first_, before.front().data(), kNoteRecordLength),
            kFsDuplicateKey);

  EXPECT_EQ(Walk(first_, Probe(5)), before);
  EXPECT_EQ(Walk(other, Probe(5)), before);
  EXPECT_EQ(CommittedRecords(path(), 1), before);
}

// Notes of random patients rolled back after one to three of their records
// were rewritten, and after a read inside the note that left the records just
// added in the handle's walk; then reads through the same handle near the
// note and on the keys it had added. Each must answer from what is stored:
// the rollback took those records away.
TEST_F(RandomReadTest, ReadsAfterNotesRolledBackAnswerFromWhatIsStored) {
  std::mt19937 random(20261213);
  for (int round = 0; round < 200 && !HasFailure(); ++round) {
    const int16_t type = random() % 2 == 0 ? 5 : 6;
    // Not the last patient of type 6: some record lies behind its note.
    const int32_t ptid = static_cast<int32_t>(random() % 39);
    const size_t rewritten = 1 + random() % 3;
    // Right behind "A": a read where an old record stood finds the new one.
    const std::string title = "A" + std::to_string(round);
    SCOPED_TRACE(testing::Message()
                 << "round " << round << ", patient " << ptid << ", type "
                 << type << ", " << rewritten << " rewritten");
    std::vector<RecordBytes> added;
    for (size_t i = 0; i < rewritten; ++i) {
      RecordBytes record =
          MakeRecord(ptid, type, 9999 - static_cast<int32_t>(i), "A");
      ASSERT_EQ(fspos(first_, 1, record.data()), kFsPosExactMatch);
      ASSERT_EQ(fsget(first_, 1, record.data(), kNoteRecordLength),
                kFsRecordRead);
      ASSERT_EQ(fsdel(first_, record.data(), kNoteRecordLength), 0);
      SetTitleBytes(&record, title);
      ASSERT_EQ(fsputs(first_, record.data(), kNoteRecordLength), 0);
      added.push_back(record);
    }
    RecordBytes inside{};
    ASSERT_EQ(fsget(first_, 1, inside.data(), kNoteRecordLength), kFsNoRecord);
    // A key that exists behind every key the note added, so that the failed
    // add itself has the handle forget nothing before it.
    const size_t behind = Expected(MakeRecord(ptid, type, 9999, "B"), true);
    const RecordBytes taken =
        sorted_[behind + random() % (sorted_.size() - behind)];
    ASSERT_EQ(fsputs(first_, taken.data(), kNoteRecordLength), kFsDuplicateKey);

    // The record added last first: the handle's walk held it.
    for (auto gone = added.rbegin(); gone != added.rend(); ++gone) {
      RecordBytes key = *gone;
      const size_t want = Expected(key, false);
      if (want == sorted_.size()) {
        EXPECT_EQ(fspos(first_, 1, key.data()), kFsPosNothingBehind);
        continue;
      }
      ASSERT_EQ(fspos(first_, 1, key.data()), kFsPosNearMatch);
      ASSERT_EQ(fsget(first_, 1, key.data(), kNoteRecordLength), kFsRecordRead);
      EXPECT_EQ(key, sorted_[want]);
    }
    size_t last = Expected(added.front(), false);
    for (int i = 0; i < 10; ++i) {
      last = ExpectRead(first_, Near(last, &random), &random);
    }
  }
  EXPECT_EQ(CommittedRecords(path(), 1), sorted_);
}

}  // namespace
}  // namespace recordfiletest
