// Deletes and adds: what reads see of them at once, what is committed when,
// and how running reads follow writes.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <vector>

#include "libraries/record_file.h"
#include "record_file/record_file_session.h"
#include "record_file_fixture.h"

namespace recordfiletest {
namespace {

using testing_support::MakeRecord;
using Records = std::vector<RecordBytes>;

bool IsType5(const RecordBytes& r) {
  return DecodeFixed16(r.data() + kRecordTypeOffset) == 5;
}

// Note file 1 holds the heads A, B, C and D of type 5, in this key order.
class WriteTest : public RecordFileTest {
 protected:
  void SetUp() override {
    RecordFileTest::SetUp();
    Add(first_, {a_, b_, c_, d_});
  }

  const RecordBytes a_ = MakeRecord(1, 5, 9999, "A", 1);
  const RecordBytes b_ = MakeRecord(2, 5, 9999, "B", 2);
  const RecordBytes c_ = MakeRecord(3, 5, 9999, "C", 3);
  const RecordBytes d_ = MakeRecord(4, 5, 9999, "D", 4);
};

TEST_F(WriteTest, ADeleteIsSeenAtOnceAndCommittedWithTheNextAdd) {
  ASSERT_EQ(fsdel(first_, b_.data(), kNoteRecordLength), 0);
  // Every handle on the connection reads without B ...
  EXPECT_EQ(fspos(first_, 1, b_.data()), kFsPosNearMatch);
  const int other = RecordFileOpenHandle(1);
  EXPECT_EQ(Walk(other, Probe(5)), (Records{a_, c_, d_}));
  // ... while the file still holds it.
  EXPECT_EQ(CommittedRecords(path(), 1), (Records{a_, b_, c_, d_}));

  const RecordBytes e = MakeRecord(5, 5, 9999, "E", 5);
  ASSERT_EQ(fsputs(first_, e.data(), kNoteRecordLength), 0);
  EXPECT_EQ(CommittedRecords(path(), 1), (Records{a_, c_, d_, e}));
}

TEST_F(WriteTest, ARetitledRecordIsCommittedUnderItsNewKeyOnly) {
  RecordBytes retitled = b_;
  testing_support::SetTitleBytes(&retitled, "B 2");
  ASSERT_EQ(fsdel(first_, b_.data(), kNoteRecordLength), 0);
  ASSERT_EQ(fsputs(first_, retitled.data(), kNoteRecordLength), 0);
  EXPECT_EQ(CommittedRecords(path(), 1), (Records{a_, retitled, c_, d_}));
}

TEST_F(WriteTest, ARefusedAddLeavesTheDeletePendingForTheRestoringAdd) {
  ASSERT_EQ(fsdel(first_, b_.data(), kNoteRecordLength), 0);
  RecordBytes clash = b_;
  testing_support::SetTitleBytes(&clash, "C");
  EncodeFixed32(clash.data() + kPtidOffset, 3);
  ASSERT_EQ(fsputs(first_, clash.data(), kNoteRecordLength), kFsDuplicateKey);
  EXPECT_EQ(CommittedRecords(path(), 1), (Records{a_, b_, c_, d_}));
  EXPECT_EQ(fspos(first_, 1, b_.data()), kFsPosNearMatch);
  // The program adds the deleted record back, which commits.
  ASSERT_EQ(fsputs(first_, b_.data(), kNoteRecordLength), 0);
  EXPECT_NE(sqlite3_get_autocommit(db_), 0);
  EXPECT_EQ(CommittedRecords(path(), 1), (Records{a_, b_, c_, d_}));
}

TEST_F(WriteTest, AWalkFollowsWritesMadeThroughAnyHandle) {
  const int writer = RecordFileOpenHandle(1);
  const RecordBytes bb = MakeRecord(2, 5, 9999, "BB", 9);
  RecordBytes record = a_;
  ASSERT_EQ(fspos(first_, 1, record.data()), kFsPosExactMatch);
  ASSERT_EQ(fsget(first_, 1, record.data(), kNoteRecordLength), kFsRecordRead);
  ASSERT_EQ(fsgetn(first_, 1, record.data(), kNoteRecordLength), kFsRecordRead);
  ASSERT_EQ(record, b_);
  // Behind B the walk must see the added BB and miss the deleted C.
  ASSERT_EQ(fsputs(writer, bb.data(), kNoteRecordLength), 0);
  ASSERT_EQ(fsdel(writer, c_.data(), kNoteRecordLength), 0);
  Records rest;
  while (rest.size() < 10 &&
         fsgetn(first_, 1, record.data(), kNoteRecordLength) == kFsRecordRead) {
    rest.push_back(record);
  }
  EXPECT_EQ(rest, (Records{bb, d_}));
}

TEST_F(WriteTest, FsgetFindsNothingWhereItsRecordWasDeleted) {
  const int writer = RecordFileOpenHandle(1);
  ASSERT_EQ(fspos(first_, 1, c_.data()), kFsPosExactMatch);
  ASSERT_EQ(fsdel(writer, c_.data(), kNoteRecordLength), 0);
  RecordBytes record{};
  EXPECT_EQ(fsget(first_, 1, record.data(), kNoteRecordLength), kFsNoRecord);
  // An exact position on a record that is put back reads it again.
  ASSERT_EQ(fsputs(first_, c_.data(), kNoteRecordLength), 0);
  ASSERT_EQ(fspos(first_, 1, c_.data()), kFsPosExactMatch);
  ASSERT_EQ(
      fsputs(first_, MakeRecord(9, 6, 9999, "X").data(), kNoteRecordLength), 0);
  EXPECT_EQ(fsget(first_, 1, record.data(), kNoteRecordLength), kFsRecordRead);
  EXPECT_EQ(record, c_);
}

TEST_F(WriteTest, AWalkThroughTheWritingHandleFindsTheMovedRecords) {
  // Walk type 5 and move every record read to a key right behind it, through
  // the same handle: each fsgetn must find the moved record, then the next.
  Records moved;
  RecordBytes record = Probe(5);
  ASSERT_EQ(fspos(first_, 1, record.data()), kFsPosNearMatch);
  int rc = fsget(first_, 1, record.data(), kNoteRecordLength);
  int reads = 0;
  while (rc == kFsRecordRead && IsType5(record) && ++reads < 10) {
    RecordBytes behind = record;
    EncodeFixed32(behind.data() + kSequenceOffset, kHeadSequence + 1);
    ASSERT_EQ(fsdel(first_, record.data(), kNoteRecordLength), 0);
    ASSERT_EQ(fsputs(first_, behind.data(), kNoteRecordLength), 0);
    moved.push_back(behind);
    ASSERT_EQ(fsgetn(first_, 1, record.data(), kNoteRecordLength),
              kFsRecordRead);
    ASSERT_EQ(record, behind);
    rc = fsgetn(first_, 1, record.data(), kNoteRecordLength);
  }
  EXPECT_EQ(reads, 4);
  EXPECT_EQ(CommittedRecords(path(), 1), moved);
}

}  // namespace
}  // namespace recordfiletest
