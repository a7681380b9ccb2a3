// Reads in any order through one handle answer as key order says, also
// where the library answers from the records its cursor walked last
// (record_file/record_run.h) instead of asking the database.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include "libraries/record_file.h"
#include "record_file_fixture.h"
#include "store/note_key.h"

namespace recordfiletest {
namespace {

using testing_support::MakeRecord;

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

  std::vector<RecordBytes> sorted_;
};

TEST_F(RandomReadTest, EveryAnswerIsTheNextRecordInKeyOrder) {
  std::mt19937 random(20240607);
  size_t last = 0;  // where the previous read landed
  for (int i = 0; i < 4000; ++i) {
    // Mostly close to the last answer, ahead or behind it by up to 40
    // records (more than the library keeps), sometimes anywhere.
    const int delta = static_cast<int>(random() % 81) - 40;
    size_t index = random() % 8 == 0
                       ? random() % sorted_.size()
                       : std::clamp<int64_t>(static_cast<int64_t>(last) + delta,
                                             0, sorted_.size() - 1);
    const bool between = random() % 3 == 0;
    RecordBytes key = KeyAt(index, between);
    SCOPED_TRACE(testing::Message() << "read " << i << " near " << index
                                    << (between ? " (between)" : ""));
    if (random() % 2 == 0) {
      const size_t want = Expected(key, /*after=*/false);
      const int rc = fspos(first_, 1, key.data());
      if (want == sorted_.size()) {
        ASSERT_EQ(rc, kFsPosNothingBehind);
        continue;
      }
      ASSERT_EQ(rc, between ? kFsPosNearMatch : kFsPosExactMatch);
      RecordBytes read{};
      ASSERT_EQ(fsget(first_, 1, read.data(), kNoteRecordLength),
                kFsRecordRead);
      ASSERT_EQ(read, sorted_[want]);
      last = want;
    } else {
      const size_t want = Expected(key, /*after=*/true);
      const int rc = fsgetn(first_, 1, key.data(), kNoteRecordLength);
      if (want == sorted_.size()) {
        ASSERT_EQ(rc, kFsEndOfRecords);
        continue;
      }
      ASSERT_EQ(rc, kFsRecordRead);
      ASSERT_EQ(key, sorted_[want]);
      last = want;
    }
  }
}

}  // namespace
}  // namespace recordfiletest
