// Deletes and adds: what reads see of them at once, what is committed when,
// and how running reads follow writes.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "libraries/record_file.h"
#include "record_file/record_file_session.h"
#include "record_file_fixture.h"
#include "store/note_body.h"
#include "store/schema.h"
#include "store/written_groups.h"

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

// A note as the program rewrites it: a head and two chain records of
// patient 7, all titled "N", behind D in key order; and the same under
// "N 2".
class NoteWriteTest : public WriteTest {
 public:
  static constexpr int32_t kPatient = 7;
  const Records note_ = {MakeRecord(kPatient, 5, kHeadSequence, "N", 7),
                         MakeRecord(kPatient, 5, kHeadSequence - 1, "N", 8),
                         MakeRecord(kPatient, 5, kHeadSequence - 2, "N", 9)};
  Records retitled_;

  int first() const { return first_; }
  sqlite3* db() const { return db_; }

 protected:
  void SetUp() override {
    WriteTest::SetUp();
    Add(first_, note_);
    for (const RecordBytes& record : note_) {
      RecordBytes retitled = record;
      testing_support::SetTitleBytes(&retitled, "N 2");
      retitled_.push_back(retitled);
    }
  }

  // Rewrites records `from` to `to` (not included) of the note under "N 2"
  // as the program does, through first_: position, read, delete, add.
  void Rewrite(size_t from, size_t to) {
    for (size_t i = from; i < to; ++i) {
      RecordBytes record = note_[i];
      ASSERT_EQ(fspos(first_, 1, record.data()), kFsPosExactMatch);
      ASSERT_EQ(fsget(first_, 1, record.data(), kNoteRecordLength),
                kFsRecordRead);
      ASSERT_EQ(fsdel(first_, record.data(), kNoteRecordLength), 0);
      ASSERT_EQ(fsputs(first_, retitled_[i].data(), kNoteRecordLength), 0);
    }
  }

  // The note's records in the file, committed.
  Records CommittedNote() const {
    Records note;
    for (const RecordBytes& record : CommittedRecords(path(), 1)) {
      if (DecodeFixed32(record.data() + kPtidOffset) == kPatient) {
        note.push_back(record);
      }
    }
    return note;
  }

  // The note with its first `retitled` records under the new title, in key
  // order (Sequence ascending).
  Records NoteWith(size_t retitled) const {
    Records note;
    for (size_t i = note_.size(); i-- > 0;) {
      note.push_back(i < retitled ? retitled_[i] : note_[i]);
    }
    return note;
  }
};

TEST_F(NoteWriteTest, ThePositionThatFindsNoNextRecordCommitsTheWholeNote) {
  for (size_t i = 0; i < note_.size(); ++i) {
    ASSERT_NO_FATAL_FAILURE(Rewrite(i, i + 1));
    EXPECT_EQ(CommittedNote(), NoteWith(0)) << "after record " << i;
  }
  RecordBytes next = note_.back();
  EncodeFixed32(next.data() + kSequenceOffset, kHeadSequence - 3);
  ASSERT_EQ(fspos(first_, 1, next.data()), kFsPosNearMatch);
  EXPECT_EQ(CommittedNote(), NoteWith(note_.size()));
  EXPECT_NE(sqlite3_get_autocommit(db_), 0);
}

// A retitle rewrites key rows alone: every body stays under its id. A
// record added back with other bytes gets a body of its own, and the body it
// replaces goes when the note commits.
TEST_F(NoteWriteTest, ARetitleKeepsEveryBodyAndAChangedRecordReplacesIts) {
  const std::map<int64_t, std::string> before = CommittedBodies(path());
  ASSERT_NO_FATAL_FAILURE(Rewrite(0, 2));
  RecordBytes changed = retitled_[2];
  changed[kNoteRecordLength - 1] ^= 1;
  ASSERT_EQ(fspos(first_, 1, note_[2].data()), kFsPosExactMatch);
  ASSERT_EQ(fsdel(first_, note_[2].data(), kNoteRecordLength), 0);
  ASSERT_EQ(fsputs(first_, changed.data(), kNoteRecordLength), 0);
  ASSERT_EQ(RecordFileFinish(), 0);
  EXPECT_EQ(CommittedNote(), (Records{changed, retitled_[1], retitled_[0]}));

  std::map<int64_t, std::string> after = CommittedBodies(path());
  ASSERT_EQ(after.size(), before.size());
  int kept = 0;
  for (const auto& [id, body] : before) {
    const auto found = after.find(id);
    if (found == after.end()) continue;
    EXPECT_EQ(found->second, body) << "body " << id;
    after.erase(found);
    ++kept;
  }
  EXPECT_EQ(kept, static_cast<int>(before.size()) - 1);
  ASSERT_EQ(after.size(), 1u);
  unsigned char changedBody[notestore::kBodyLength];
  notestore::BodyOfRecord(changed.data(), changedBody);
  EXPECT_EQ(after.begin()->second,
            std::string(reinterpret_cast<const char*>(changedBody),
                        sizeof changedBody));
}

// What a preview compares afterwards: the group of every delete or add
// tried, through any handle, also of one that failed; reads and the delete
// of a missing record write nothing.
TEST_F(NoteWriteTest, EveryWriteTriedRecordsItsGroupWhileAsked) {
  notestore::WrittenGroups groups;
  RecordFileRecordGroups(&groups);
  EXPECT_EQ(Walk(first_, Probe(5)).size(), 7u);
  const RecordBytes missing = MakeRecord(8, 5, kHeadSequence, "M", 1);
  EXPECT_EQ(fsdel(first_, missing.data(), kNoteRecordLength), kFsKeyNotFound);
  EXPECT_TRUE(groups.empty());

  ASSERT_NO_FATAL_FAILURE(Rewrite(0, note_.size()));
  const RecordBytes other = MakeRecord(-3, -6, kHeadSequence, "X", 1);
  EXPECT_EQ(fsputs(second_, other.data(), kNoteRecordLength), 0);
  EXPECT_EQ(fsputs(first_, d_.data(), kNoteRecordLength), kFsDuplicateKey);
  RecordFileRecordGroups(nullptr);
  const RecordBytes unrecorded = MakeRecord(9, 7, kHeadSequence, "Y", 1);
  EXPECT_EQ(fsputs(first_, unrecorded.data(), kNoteRecordLength), 0);

  EXPECT_EQ(groups, (notestore::WrittenGroups{
                        {1, 5, 4}, {1, 5, kPatient}, {2, -6, 0xfffffffdu}}));
}

// A call made on a note being rewritten, and its result.
struct NoteCall {
  const char* name;
  std::function<int(const NoteWriteTest&)> call;
  int want;
};

void PrintTo(const NoteCall& c, std::ostream* out) { *out << c.name; }

std::string CallName(const testing::TestParamInfo<NoteCall>& info) {
  return info.param.name;
}

class LeaveNoteTest : public NoteWriteTest,
                      public testing::WithParamInterface<NoteCall> {};

// Any call that does not continue the chain commits the note before it
// runs: the caller has left the note, whose extent only the caller knows.
TEST_P(LeaveNoteTest, CommitsTheNoteFirst) {
  ASSERT_NO_FATAL_FAILURE(Rewrite(0, 2));
  EXPECT_EQ(CommittedNote(), NoteWith(0));
  EXPECT_EQ(GetParam().call(*this), GetParam().want);
  EXPECT_EQ(CommittedNote(), NoteWith(2));
}

// Calls that leave the note, after two of its records were rewritten.
const NoteCall kLeavingCalls[] = {
    {"fsposOnAnotherKey",
     [](const NoteWriteTest& t) {
       return fspos(t.first(), 1, MakeRecord(3, 5, 9999, "C", 3).data());
     },
     kFsPosExactMatch},
    {"fsposOnTheNextRecordThroughAnotherHandle",
     [](const NoteWriteTest& t) {
       return fspos(RecordFileOpenHandle(1), 1, t.note_[2].data());
     },
     kFsPosExactMatch},
    {"fsgetn",
     [](const NoteWriteTest& t) {
       RecordBytes record = t.note_[2];
       return fsgetn(t.first(), 1, record.data(), kNoteRecordLength);
     },
     kFsRecordRead},
    {"fsdelOfAnotherRecord",
     [](const NoteWriteTest& t) {
       return fsdel(t.first(), MakeRecord(4, 5, 9999, "D", 4).data(),
                    kNoteRecordLength);
     },
     0},
    {"fsputsThroughAnotherHandle",
     [](const NoteWriteTest&) {
       return fsputs(RecordFileOpenHandle(1),
                     MakeRecord(9, 6, 9999, "X").data(), kNoteRecordLength);
     },
     0},
    {"FinishingTheDatabase",
     [](const NoteWriteTest&) { return RecordFileFinish(); }, 0},
};

INSTANTIATE_TEST_SUITE_P(Calls, LeaveNoteTest, testing::ValuesIn(kLeavingCalls),
                         CallName);

class FailInNoteTest : public NoteWriteTest,
                       public testing::WithParamInterface<NoteCall> {};

// A failure inside a note rolls the whole note back at once: nothing of it
// is committed, ever, and reads see it as it was. The program's restoring
// add then finds the record in place.
TEST_P(FailInNoteTest, RollsTheWholeNoteBack) {
  const std::map<int64_t, std::string> bodies = CommittedBodies(path());
  ASSERT_NO_FATAL_FAILURE(Rewrite(0, 2));
  ASSERT_EQ(fsdel(first_, note_[2].data(), kNoteRecordLength), 0);
  EXPECT_EQ(GetParam().call(*this), GetParam().want);
  EXPECT_NE(sqlite3_get_autocommit(db_), 0);
  EXPECT_EQ(fsputs(first_, note_[2].data(), kNoteRecordLength),
            kFsDuplicateKey);
  EXPECT_EQ(Walk(first_, Probe(5, kPatient)), NoteWith(0));
  ASSERT_EQ(RecordFileFinish(), 0);
  EXPECT_EQ(CommittedNote(), NoteWith(0));
  EXPECT_EQ(CommittedBodies(path()), bodies);
}

// Calls that fail inside the note, after two of its records were rewritten
// and the third deleted.
const NoteCall kFailingCalls[] = {
    {"AddOfAKeyThatExists",
     [](const NoteWriteTest& t) {
       return fsputs(t.first(), t.retitled_[0].data(), kNoteRecordLength);
     },
     kFsDuplicateKey},
    {"DeleteOfARecordAlreadyDeleted",
     [](const NoteWriteTest& t) {
       return fsdel(t.first(), t.note_[2].data(), kNoteRecordLength);
     },
     kFsKeyNotFound},
    {"AddRefusedByTheStore",
     [](const NoteWriteTest& t) {
       std::string error;
       EXPECT_EQ(notestore::Exec(t.db(),
                                 "CREATE TEMP TRIGGER refuse BEFORE INSERT ON"
                                 " note_key BEGIN SELECT RAISE(ABORT,"
                                 " 'no'); END;",
                                 &error),
                 SQLITE_OK)
           << error;
       const int result =
           fsputs(t.first(), t.retitled_[2].data(), kNoteRecordLength);
       notestore::Exec(t.db(), "DROP TRIGGER temp.refuse", &error);
       return result;
     },
     kFsStorageErrorBase - SQLITE_CONSTRAINT_TRIGGER},
};

INSTANTIATE_TEST_SUITE_P(Calls, FailInNoteTest,
                         testing::ValuesIn(kFailingCalls), CallName);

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
