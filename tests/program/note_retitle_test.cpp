// Rewriting a note chain under a new title.
#include "notes/note_retitle.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "libraries/record_file.h"
#include "program_fixture.h"

namespace program_testing {
namespace {

using testing_support::MakeRecord;
using testing_support::TitleBytes;

// Each test stores records in one fake note file. errorInfo_ receives the report that RetitleNote
// fills in before it throws.
class RetitleNoteTest : public ProgramTest {
 protected:
  // The note file is added after the base reset, so it belongs to the fresh fake.
  void Restart() override {
    ProgramTest::Restart();
    file_ = fake::AddNoteFile();
    errorInfo_ = {};
  }

  // Stores a chain of patient 7, type 5, titled kPastMedical, with one record
  // for each Sequence given; returns the records as stored.
  std::vector<RecordBytes> PutChain(const std::vector<int32_t>& sequences) {
    std::vector<RecordBytes> chain;
    for (const int32_t sequence : sequences) {
      // The sequence also serves as the fill value, so records of one chain differ outside the key
      // too.
      chain.push_back(MakeRecord(7, 5, sequence, kPastMedical, sequence));
      fake::Put(file_, chain.back());
    }
    return chain;
  }

  void Retitle(const RecordBytes& head, const std::string& title) {
    const NoteRecord record = ToNoteRecord(head);
    // This string is the one the expected failure messages carry.
    RetitleNote(fake::HandleOf(file_), &record, title.c_str(), "MRTX99",
                &errorInfo_);
  }

  // The stored record with this key (type 5, patient 7).
  RecordBytes Stored(int32_t sequence, const std::string& title) const {
    // A record equals its own copy under `title` only when its title field already holds that
    // title blank-padded.
    for (const RecordBytes& record : fake::Records(file_)) {
      if (record == WithTitle(record, title) &&
          DecodeFixed32(record.data() + kSequenceOffset) == sequence) {
        return record;
      }
    }
    // The empty record returned after the failure makes the caller's equality check fail as well.
    ADD_FAILURE() << "no record " << sequence << " " << title;
    return {};
  }

  int file_ = 0;
  ErrorInfo errorInfo_ = {};
};

// The untitled head of the same patient is left untouched. The trace shows the rewrite steps:
// position, read, delete, then add under the new key. A final position at Sequence 9998 under the
// old title finds nothing and ends the chain.
TEST_F(RetitleNoteTest, OneRecordNote) {
  const auto chain = PutChain({9999});
  const RecordBytes untitled = Head(7, "", 5, 1);
  fake::Put(file_, untitled);

  Retitle(chain[0], "PAST MEDICAL HISTORY 2");

  EXPECT_TRUE(fake::Records(file_) ==
              (std::vector<RecordBytes>{
                  untitled, WithTitle(chain[0], "PAST MEDICAL HISTORY 2")}));
  const std::vector<std::string> expected = {
      "fspos 11 5/7/9999/PAST MEDICAL HISTORY",
      "fsget 11 5/7/9999/PAST MEDICAL HISTORY",
      "fsdel 11 5/7/9999/PAST MEDICAL HISTORY",
      "fsputs 11 5/7/9999/PAST MEDICAL HISTORY 2",
      "fspos 11 5/7/9998/PAST MEDICAL HISTORY",
  };
  EXPECT_EQ(fake::Calls(), expected);
}

TEST_F(RetitleNoteTest, EveryRecordOfTheChainKeepsItsOtherBytes) {
  const auto chain = PutChain({9999, 9998, 9997});
  // The head as the scan read it may differ outside the key: the chain's
  // records are written back as stored.
  RecordBytes head = chain[0];
  // Flipping the last byte makes the passed head differ from the stored one. Stored results still
  // equal the chain's records, so each record must be re-read from the file rather than taken from
  // the argument.
  head[kNoteRecordLength - 1] ^= 0xFF;

  Retitle(head, "PAST MEDICAL HISTORY 3");

  for (const RecordBytes& record : chain) {
    const int32_t sequence = DecodeFixed32(record.data() + kSequenceOffset);
    SCOPED_TRACE(sequence);
    EXPECT_TRUE(Stored(sequence, "PAST MEDICAL HISTORY 3") ==
                WithTitle(record, "PAST MEDICAL HISTORY 3"));
  }
  EXPECT_EQ(fake::Records(file_).size(), 3u);
  // There is one position per chain record, plus the probe at 9996 that ends the chain.
  EXPECT_EQ(fake::CallsOf("fspos").size(), 4u);
}

// The chain follows Sequence down one at a time. Record 9998 is absent, so 9997 is not reached and
// keeps its old title.
TEST_F(RetitleNoteTest, GapEndsTheChain) {
  const auto chain = PutChain({9999, 9997});
  Retitle(chain[0], "PAST MEDICAL HISTORY 2");
  EXPECT_TRUE(Stored(9999, "PAST MEDICAL HISTORY 2") ==
              WithTitle(chain[0], "PAST MEDICAL HISTORY 2"));
  EXPECT_TRUE(Stored(9997, kPastMedical) == chain[1]);
}

TEST_F(RetitleNoteTest, LongTitleIsCutAtFiftyCharacters) {
  const auto chain = PutChain({9999});
  const std::string title(60, 'T');
  Retitle(chain[0], title);
  const std::vector<RecordBytes> records = fake::Records(file_);
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(TitleBytes(records[0]), std::string(50, 'T'));
}

// In both cases the original record is added back before the error is raised, so the file ends as
// it began. In the add case, the failed add under the new title is followed by an add under the
// old one.
TEST_F(RetitleNoteTest, FailedWritePutsTheRecordBackFirst) {
  struct Case {
    const char* name;
    fake::Op op;
    int result;
    const char* message;
    std::vector<std::string> lastCalls;
  };
  const Case kCases[] = {
      {"delete",
       fake::Op::kFsdel,
       kFsKeyNotFound,
       "Fail to delete the MRTX99 record",
       {"fsdel 11 5/7/9999/PAST MEDICAL HISTORY",
        "fsputs 11 5/7/9999/PAST MEDICAL HISTORY",
        "Halden_RecordError Fail to delete the MRTX99 record"}},
      {"add",
       fake::Op::kFsputs,
       -7,
       "Fail to add the MRTX99 record",
       {"fsdel 11 5/7/9999/PAST MEDICAL HISTORY",
        "fsputs 11 5/7/9999/PAST MEDICAL HISTORY 2",
        "fsputs 11 5/7/9999/PAST MEDICAL HISTORY",
        "Halden_RecordError Fail to add the MRTX99 record"}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    Restart();
    const auto chain = PutChain({9999});
    // The first call of this kind fails, returning the given result.
    fake::FailCall(c.op, 1, c.result);

    int thrown = 0;
    try {
      Retitle(chain[0], "PAST MEDICAL HISTORY 2");
    } catch (int value) {
      thrown = value;
    }
    EXPECT_EQ(thrown, fake::kRecordErrorResult);
    EXPECT_STREQ(errorInfo_.Message, c.message);
    EXPECT_EQ(errorInfo_.ReturnValue, c.result);
    // After the put-back the file holds exactly the chain as first stored.
    EXPECT_TRUE(fake::Records(file_) == chain);
    const std::vector<std::string>& calls = fake::Calls();
    ASSERT_GE(calls.size(), c.lastCalls.size());
    EXPECT_EQ(
        std::vector<std::string>(calls.end() - c.lastCalls.size(), calls.end()),
        c.lastCalls);
  }
}

// Records are rewritten one at a time, and earlier ones are not undone. Failing the second add
// leaves 9999 renamed, 9998 put back unchanged, and 9997 untouched.
TEST_F(RetitleNoteTest, FailureMidChainLeavesEarlierRecordsRetitled) {
  const auto chain = PutChain({9999, 9998, 9997});
  fake::FailCall(fake::Op::kFsputs, 2, -7);  // the add of record 9998
  EXPECT_THROW(Retitle(chain[0], "PAST MEDICAL HISTORY 2"), int);
  EXPECT_TRUE(Stored(9999, "PAST MEDICAL HISTORY 2") ==
              WithTitle(chain[0], "PAST MEDICAL HISTORY 2"));
  EXPECT_TRUE(Stored(9998, kPastMedical) == chain[1]);
  EXPECT_TRUE(Stored(9997, kPastMedical) == chain[2]);
}

}  // namespace
}  // namespace program_testing
