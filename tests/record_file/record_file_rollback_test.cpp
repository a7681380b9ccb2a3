// Reads through the handle that rewrote a note, after the note was rolled
// back: they must answer as a fresh handle does, from what is stored, never
// from a record the handle read inside the note that the rollback took away.
#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "libraries/record_file.h"
#include "record_file/record_file_session.h"
#include "record_file_fixture.h"

namespace recordfiletest {
namespace {

using testing_support::MakeRecord;
using Records = std::vector<RecordBytes>;

constexpr int32_t kPatient = 7;

// The note of patient 7 (head and two chain records titled "N"), and the
// next note in key order, patient 8's head.
const Records kNote = {MakeRecord(kPatient, 5, kHeadSequence, "N", 1),
                       MakeRecord(kPatient, 5, kHeadSequence - 1, "N", 2),
                       MakeRecord(kPatient, 5, kHeadSequence - 2, "N", 3)};
const RecordBytes kNextNote = MakeRecord(kPatient + 1, 5, kHeadSequence, "M");

// Record `index` of the note under the title it is being given.
RecordBytes Retitled(size_t index) {
  RecordBytes record = kNote[index];
  testing_support::SetTitleBytes(&record, "N 2");
  return record;
}

// What a position on a key and the two reads after it answer.
struct Answer {
  int position;
  int get;
  RecordBytes got{};
  int next;
  RecordBytes following{};

  bool operator==(const Answer& o) const {
    return std::tie(position, get, got, next, following) ==
           std::tie(o.position, o.get, o.got, o.next, o.following);
  }
};

void PrintTo(const Answer& a, std::ostream* out) {
  *out << "fspos " << a.position << ", fsget " << a.get << " ("
       << testing_support::TitleBytes(a.got) << "), fsgetn " << a.next << " ("
       << testing_support::TitleBytes(a.following) << ")";
}

// fspos on `key` through `handle`, fsget, then fsgetn.
Answer Ask(int handle, const RecordBytes& key) {
  Answer answer{};
  answer.position = fspos(handle, 1, key.data());
  answer.get = fsget(handle, 1, answer.got.data(), kNoteRecordLength);
  answer.following = answer.got;
  answer.next = fsgetn(handle, 1, answer.following.data(), kNoteRecordLength);
  return answer;
}

// A key asked for after the rollback.
struct Probe {
  const char* name;
  RecordBytes (*key)(size_t rewritten);  // given the records rewritten
};

const Probe kProbes[] = {
    // The record the handle read last inside the note, which the rollback
    // took away.
    {"TheNewKeyReadLast",
     [](size_t rewritten) { return Retitled(rewritten - 1); }},
    {"TheNewKeyOfTheHead", [](size_t) { return Retitled(0); }},
    {"TheOldKeyDeletedLast",
     [](size_t rewritten) { return kNote[rewritten - 1]; }},
    {"TheOldKeyOfTheHead", [](size_t) { return kNote[0]; }},
    {"TheNextNote", [](size_t) { return kNextNote; }},
};

void PrintTo(const Probe& p, std::ostream* out) { *out << p.name; }

// How many records of the note were rewritten before the rollback, and the
// key then asked for.
using RollbackCase = std::tuple<size_t, Probe>;

class RollbackReadTest : public RecordFileTest,
                         public testing::WithParamInterface<RollbackCase> {
 protected:
  void SetUp() override {
    RecordFileTest::SetUp();
    Add(first_, {MakeRecord(kPatient, 5, kHeadSequence, "", 9)});
    Add(first_, kNote);
    Add(first_, {kNextNote});
  }
};

// Rewrites the first `rewritten` records of the note as the program does,
// then reads once more where the record deleted last stood: inside the note,
// that read finds the record just added under the new title and keeps it in
// the handle's run. An add of a key that exists (the next note's head) then
// fails inside the note and rolls it back.
TEST_P(RollbackReadTest, AnswersAsAFreshHandle) {
  const auto& [rewritten, probe] = GetParam();
  for (size_t i = 0; i < rewritten; ++i) {
    RecordBytes record = kNote[i];
    ASSERT_EQ(fspos(first_, 1, record.data()), kFsPosExactMatch);
    ASSERT_EQ(fsget(first_, 1, record.data(), kNoteRecordLength),
              kFsRecordRead);
    ASSERT_EQ(fsdel(first_, record.data(), kNoteRecordLength), 0);
    ASSERT_EQ(fsputs(first_, Retitled(i).data(), kNoteRecordLength), 0);
  }
  RecordBytes record{};
  ASSERT_EQ(fsget(first_, 1, record.data(), kNoteRecordLength), kFsNoRecord);
  ASSERT_EQ(fsputs(first_, kNextNote.data(), kNoteRecordLength),
            kFsDuplicateKey);

  const RecordBytes key = probe.key(rewritten);
  const Answer same = Ask(first_, key);
  EXPECT_EQ(same, Ask(RecordFileOpenHandle(1), key));
}

INSTANTIATE_TEST_SUITE_P(
    Reads, RollbackReadTest,
    testing::Combine(testing::Values(size_t{1}, size_t{2}, size_t{3}),
                     testing::ValuesIn(kProbes)),
    [](const testing::TestParamInfo<RollbackCase>& info) {
      return std::get<1>(info.param).name + std::string("After") +
             std::to_string(std::get<0>(info.param)) + "Rewritten";
    });

}  // namespace
}  // namespace recordfiletest
