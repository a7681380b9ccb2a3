// The scan of one record type: which notes get a numbered title, with which
// number, what is logged and counted, and the calls it makes.
#include "notes/note_scan.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "counters/fix_counters.h"
#include "libraries/record_file.h"
#include "log/run_log.h"
#include "program_fixture.h"

namespace program_testing {
namespace {

using testing_support::MakeRecord;
using testing_support::SetTitleBytes;
using testing_support::SourceLine;

// The run log is open before each case, so expected log text is the start line followed by any fix
// lines.
class NoteScanTest : public OpenLogTest {
 protected:
  void Restart() override {
    OpenLogTest::Restart();
    file_ = fake::AddNoteFile();
    errorInfo_ = {};
  }

  void Put(const std::vector<RecordBytes>& records) {
    for (const RecordBytes& record : records) fake::Put(file_, record);
  }

  // Type 5 with the past medical title is the default. The string argument is the name that
  // failure messages carry.
  void Scan(int recordType = 5, const char* standardTitle = kPastMedical) {
    FixNotesOfType(fake::HandleOf(file_), recordType, "MRTX99", standardTitle,
                   &errorInfo_);
  }

  bool HasKey(const std::string& key) const {
    const std::vector<std::string> keys = fake::Keys(file_);
    return std::find(keys.begin(), keys.end(), key) != keys.end();
  }

  // The order is past medical, social, family, matching the expected vectors below.
  std::vector<int> Counters() const {
    return {PastMedicalHistoryFixed, SocialHistoryFixed, FamilyHistoryFixed};
  }

  int file_ = 0;
  ErrorInfo errorInfo_ = {};
};

// A titled head of patient 7 with an untitled head of the same patient gets the smallest number
// from 2 up that is not taken. Nothing taken gives 2, {2,3} gives 4, {3} gives 2 and {2,4} gives
// 3.
TEST_F(NoteScanTest, TitledHeadWithUntitledSiblingGetsTheFirstFreeNumber) {
  struct Case {
    std::vector<int> taken;
    int expected;
  };
  const Case kCases[] = {{{}, 2}, {{2, 3}, 4}, {{3}, 2}, {{2, 4}, 3}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.expected);
    Restart();
    const RecordBytes head = Head(7, kPastMedical, 5, 1);
    const RecordBytes untitled = Head(7, "", 5, 2);
    // An untitled head of patient 6 and a titled one of patient 8 must not pair with patient 7 or
    // be changed.
    const RecordBytes others[] = {Head(6, "", 5, 3),
                                  Head(8, kPastMedical, 5, 4)};
    Put({head, untitled, others[0], others[1]});
    for (const int n : c.taken) {
      Put({Head(7, NumberedTitle(kPastMedical, n), 5, n)});
    }

    Scan();

    const std::string title = NumberedTitle(kPastMedical, c.expected);
    std::vector<RecordBytes> expected = {WithTitle(head, title), untitled,
                                         others[0], others[1]};
    for (const int n : c.taken) {
      expected.push_back(Head(7, NumberedTitle(kPastMedical, n), 5, n));
    }
    const std::vector<RecordBytes> records = fake::Records(file_);
    // The check is on contents only; record order is not compared.
    EXPECT_TRUE(std::is_permutation(records.begin(), records.end(),
                                    expected.begin(), expected.end()));
    EXPECT_EQ(Counters(), (std::vector<int>{1, 0, 0}));
    // One fix line is written per repaired note, naming the head's old blank-padded title.
    EXPECT_EQ(LogText(), kStartLine + FixLine(head, StoredTitle(kPastMedical)));
  }
}

// The scan starts at the lowest key of type 5. At the titled head it probes for an untitled head,
// then tests number 2 at the head and at 9998, and checks whether the chain continues. It then
// retitles and positions back at the untitled head to step on. The step passes the renamed head
// and reaches the end of the file.
TEST_F(NoteScanTest, RepairCallsInOrder) {
  Put({Head(7, kPastMedical, 5, 1), Head(7, "", 5, 2)});
  Scan();
  const std::vector<std::string> expected = {
      "fspos 11 5/0/0/",  // the first record of the type
      "fsget 11 5/0/0/",
      "fsgetn 11 5/7/9999/",
      "fspos 11 5/7/9999/",  // is there an untitled head?
      "fsget 11 5/7/9999/",
      "fspos 11 5/7/9999/PAST MEDICAL HISTORY 2",  // is 2 taken?
      "fspos 11 5/7/9998/PAST MEDICAL HISTORY 2",  // ... below the head?
      "fspos 11 5/7/9998/PAST MEDICAL HISTORY",    // does the chain go on?
      "fspos 11 5/7/9999/PAST MEDICAL HISTORY",    // the retitling
      "fsget 11 5/7/9999/PAST MEDICAL HISTORY",
      "fsdel 11 5/7/9999/PAST MEDICAL HISTORY",
      "fsputs 11 5/7/9999/PAST MEDICAL HISTORY 2",
      "fspos 11 5/7/9998/PAST MEDICAL HISTORY",
      "fspos 11 5/7/9999/",  // on from the untitled head
      "fsget 11 5/7/9999/",
      "fsgetn 11 5/7/9999/",
      "fsgetn 11 5/7/9999/PAST MEDICAL HISTORY 2",
  };
  EXPECT_EQ(fake::Calls(), expected);
}

// Numbers are chosen per patient, so each of the three notes gets 2. Patient 7's three-record
// chain (9999 to 9997) is renamed in full, and the counter reaches 3.
TEST_F(NoteScanTest, RepairsEveryMatchingNoteOfTheFile) {
  const RecordBytes heads[] = {Head(3, kPastMedical, 5, 1),
                               Head(7, kPastMedical, 5, 2),
                               Head(9, kPastMedical, 5, 3)};
  for (const RecordBytes& head : heads) {
    const int32_t ptid = DecodeFixed32(head.data() + kPtidOffset);
    Put({head, Head(ptid, "", 5, 10)});
  }
  Put({MakeRecord(7, 5, 9998, kPastMedical, 4),
       MakeRecord(7, 5, 9997, kPastMedical, 5)});

  Scan();

  EXPECT_EQ(
      fake::Keys(file_),
      (std::vector<std::string>{"5/3/9999/", "5/3/9999/PAST MEDICAL HISTORY 2",
                                "5/7/9997/PAST MEDICAL HISTORY 2",
                                "5/7/9998/PAST MEDICAL HISTORY 2", "5/7/9999/",
                                "5/7/9999/PAST MEDICAL HISTORY 2", "5/9/9999/",
                                "5/9/9999/PAST MEDICAL HISTORY 2"}));
  EXPECT_EQ(Counters(), (std::vector<int>{3, 0, 0}));
  std::string expected = kStartLine;
  for (const RecordBytes& head : heads) {
    expected += FixLine(head, StoredTitle(kPastMedical));
  }
  EXPECT_EQ(LogText(), expected);
}

// Nothing is changed unless three things hold. The head must carry exactly the standard title,
// with case and leading blanks counting. There must be an untitled head of the same patient and
// type. A standard title found only behind the untitled head, at 9998, does not count.
TEST_F(NoteScanTest, LeavesNotesAloneUnlessTitledWithAnUntitledSibling) {
  struct Case {
    const char* name;
    std::vector<RecordBytes> records;
  };
  const Case kCases[] = {
      {"no untitled head of the patient",
       {Head(7, kPastMedical), Head(6, ""), Head(8, "")}},
      {"untitled head alone", {Head(7, "")}},
      {"standard title behind the head",
       {Head(7, ""), MakeRecord(7, 5, 9998, kPastMedical)}},
      {"numbered title", {Head(7, "PAST MEDICAL HISTORY 2"), Head(7, "")}},
      {"other case", {Head(7, "Past Medical History"), Head(7, "")}},
      {"leading blank", {Head(7, " PAST MEDICAL HISTORY"), Head(7, "")}},
      {"standard title of another kind", {Head(7, kSocial), Head(7, "")}},
      {"untitled head of another type",
       {Head(7, kPastMedical), Head(7, "", -5), Head(7, "", 6)}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    Restart();
    Put(c.records);
    const std::vector<RecordBytes> before = fake::Records(file_);

    Scan();

    EXPECT_TRUE(fake::Records(file_) == before);
    EXPECT_EQ(Counters(), (std::vector<int>{0, 0, 0}));
    // Only the start line written when the log opened.
    EXPECT_EQ(LogText(), kStartLine);
  }
}

// A head padded with blanks or NULs counts as the standard title. A sibling of all blanks, all
// NULs, or a blank then NULs counts as untitled. The logged old title stops at the first NUL, so
// the zero-padded head logs the bare title.
TEST_F(NoteScanTest, TitleBytesThatCountAsStandardOrUntitled) {
  const std::string kZeros30(30, '\0');
  struct Case {
    const char* name;
    std::string headTitle;     // all 50 bytes
    std::string siblingTitle;  // all 50 bytes
    std::string loggedTitle;
  };
  const Case kCases[] = {
      {"blank-padded", StoredTitle(kPastMedical), std::string(50, ' '),
       StoredTitle(kPastMedical)},
      {"zero-padded", kPastMedical + kZeros30, std::string(50, ' '),
       kPastMedical},
      {"sibling of zero bytes", StoredTitle(kPastMedical),
       std::string(50, '\0'), StoredTitle(kPastMedical)},
      {"sibling of a blank and zero bytes", StoredTitle(kPastMedical),
       " " + std::string(49, '\0'), StoredTitle(kPastMedical)},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    Restart();
    RecordBytes head = Head(7, "", 5, 1);
    SetTitleBytes(&head, c.headTitle);
    RecordBytes sibling = Head(7, "", 5, 2);
    SetTitleBytes(&sibling, c.siblingTitle);
    Put({head, sibling});

    Scan();

    EXPECT_TRUE(HasKey("5/7/9999/PAST MEDICAL HISTORY 2"));
    // Two records remain, since a retitle deletes one record and adds one.
    EXPECT_EQ(fake::Records(file_).size(), 2u);
    EXPECT_EQ(Counters(), (std::vector<int>{1, 0, 0}));
    EXPECT_EQ(LogText(), kStartLine + FixLine(head, c.loggedTitle));
  }
}

// The counter follows the record type, not the title. Types 5 and -5 count as past medical, 6 and
// -6 as social, and 7, -7 and 9 as family. Type 5 under the social title still counts as past
// medical.
TEST_F(NoteScanTest, CounterFollowsTheScannedType) {
  struct Case {
    int recordType;
    const char* title;
    std::vector<int> counters;
  };
  const Case kCases[] = {
      {5, kPastMedical, {1, 0, 0}}, {-5, kPastMedical, {1, 0, 0}},
      {6, kSocial, {0, 1, 0}},      {-6, kSocial, {0, 1, 0}},
      {7, kFamily, {0, 0, 1}},      {-7, kFamily, {0, 0, 1}},
      {9, kFamily, {0, 0, 1}},      {5, kSocial, {1, 0, 0}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::to_string(c.recordType) + " " + c.title);
    Restart();
    const int16_t type = static_cast<int16_t>(c.recordType);
    const RecordBytes head = Head(7, c.title, type, 1);
    // Notes of the neighbouring types must not end the scan early or be
    // taken for its own.
    Put({head, Head(7, "", type, 2), Head(7, c.title, type - 1, 3),
         Head(7, "", type - 1, 4), Head(7, c.title, type + 1, 5),
         Head(7, "", type + 1, 6)});

    Scan(c.recordType, c.title);

    EXPECT_EQ(Counters(), c.counters);
    EXPECT_EQ(LogText(), kStartLine + FixLine(head, StoredTitle(c.title)));
    EXPECT_TRUE(HasKey(std::to_string(c.recordType) + "/7/9999/" +
                       NumberedTitle(c.title, 2)));
    EXPECT_EQ(fake::Records(file_).size(), 6u);
  }
}

// Only the first position is made when no record sits at or above the start key. When only higher
// types exist, one read shows the first record is of another type and the scan stops.
TEST_F(NoteScanTest, FileWithoutRecordsOfTheTypeIsLeftAtOnce) {
  struct Case {
    const char* name;
    std::vector<RecordBytes> records;
    std::vector<std::string> calls;
  };
  const Case kCases[] = {
      {"empty file", {}, {"fspos 11 5/0/0/"}},
      {"lower types only",
       {Head(7, kPastMedical, -5), Head(7, "", -5), Head(8, "", 4)},
       {"fspos 11 5/0/0/"}},
      {"higher types only",
       {Head(7, kPastMedical, 6), Head(7, "", 6)},
       {"fspos 11 5/0/0/", "fsget 11 5/0/0/"}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    Restart();
    Put(c.records);
    Scan();
    EXPECT_EQ(fake::Calls(), c.calls);
    EXPECT_EQ(LogText(), kStartLine);
  }
}

// The sibling probe moves the file pointer on to patient 8. The scan then steps from its own
// record's key, so patient 8's record is read by the scan itself and not skipped.
TEST_F(NoteScanTest, AdvancesFromItsOwnRecordAfterLookingForASibling) {
  Put({Head(7, kPastMedical), Head(8, "")});
  Scan();
  const std::vector<std::string> expected = {
      "fspos 11 5/0/0/",
      "fsget 11 5/0/0/",
      "fspos 11 5/7/9999/",
      "fsget 11 5/7/9999/",
      "fsgetn 11 5/7/9999/PAST MEDICAL HISTORY",  // reaches patient 8
      "fsgetn 11 5/7/9999/PAST MEDICAL HISTORY",  // the scan's own record
      "fsgetn 11 5/8/9999/",
  };
  EXPECT_EQ(fake::Calls(), expected);
}

// Every number from 2 to 999 is taken, so the crowded head cannot be numbered. The scan must still
// go on and repair patient 8. The failure on the 5000th position turns an endless return to the
// crowded head into an error, which fails the test.
TEST_F(NoteScanTest, HeadWithEveryNumberTakenIsPassedBy) {
  const RecordBytes crowded = Head(7, kPastMedical, 5, 1);
  Put({crowded, Head(7, "", 5, 2)});
  for (int n = 2; n <= 999; ++n) {
    Put({Head(7, NumberedTitle(kPastMedical, n), 5, 3)});
  }
  const RecordBytes next = Head(8, kPastMedical, 5, 4);
  Put({next, Head(8, "", 5, 5)});
  // Ends a scan that comes back to the crowded head for ever.
  fake::FailCall(fake::Op::kFspos, 5000, -1);

  Scan();

  EXPECT_TRUE(HasKey("5/7/9999/PAST MEDICAL HISTORY"));
  EXPECT_TRUE(HasKey("5/8/9999/PAST MEDICAL HISTORY 2"));
  EXPECT_EQ(Counters(), (std::vector<int>{1, 0, 0}));
  EXPECT_EQ(LogText(), kStartLine + FixLine(next, StoredTitle(kPastMedical)));
}

// The library function behind `op`.
const char* CallName(fake::Op op) {
  switch (op) {
    case fake::Op::kFspos:
      return "fspos";
    case fake::Op::kFsget:
      return "fsget";
    case fake::Op::kFsgetn:
      return "fsgetn";
    case fake::Op::kFsdel:
      return "fsdel";
    case fake::Op::kFsputs:
      return "fsputs";
  }
  // This is reached only for a value outside the listed enumerators.
  return "";
}

// A number must be free at every Sequence the chain occupies and at the one just below. A record
// titled "<title> n" directly under the chain would be read as its continuation. So a stray 2 at
// 9998 below a one-record chain forces 3, while a stray two below is harmless. Past 999 the note
// is left alone.
TEST_F(NoteScanTest, NoteTakesTheFirstNumberItsWholeChainFits) {
  // Records of patient 7 titled PAST MEDICAL HISTORY n, for n from `first`
  // to `last`, at `sequence`: strays of other chains, or heads.
  struct Taken {
    int first;
    int last;
    int32_t sequence;
  };
  struct Case {
    const char* name;
    int chain;  // records of the note, from 9999 down
    std::vector<Taken> taken;
    int expected;  // its new number, 0 when it is left as it is
  };
  const Case kCases[] = {
      {"nothing taken", 2, {}, 2},
      {"a stray inside the chain", 2, {{2, 2, 9998}}, 3},
      {"strays at two depths", 3, {{2, 2, 9997}, {3, 3, 9998}}, 4},
      {"a stray just below the chain would join it", 1, {{2, 2, 9998}}, 3},
      {"a stray two below the chain", 2, {{2, 2, 9996}}, 2},
      {"999 is the last usable number", 1, {{2, 998, 9999}}, 999},
      {"every head number taken", 1, {{2, 999, 9999}}, 0},
      {"999 taken inside the chain", 2, {{2, 998, 9999}, {999, 999, 9998}}, 0},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    Restart();
    std::vector<RecordBytes> note;
    for (int i = 0; i < c.chain; ++i) {
      // The chain descends from 9999, with fills 10, 11 and so on, so its records differ from the
      // strays.
      note.push_back(MakeRecord(7, 5, 9999 - i, kPastMedical, 10 + i));
    }
    Put(note);
    // This untitled head of patient 7 is what makes the note eligible.
    Put({Head(7, "", 5, 1)});
    std::vector<RecordBytes> others;
    for (const Taken& taken : c.taken) {
      for (int n = taken.first; n <= taken.last; ++n) {
        others.push_back(MakeRecord(7, 5, taken.sequence,
                                    NumberedTitle(kPastMedical, n), 100 + n));
      }
    }
    Put(others);
    // The next patient's note is repaired whatever becomes of this one.
    const RecordBytes next = Head(8, kPastMedical, 5, 2);
    Put({next, Head(8, "", 5, 3)});

    // A note left unnumbered is reported on stderr, so stderr is captured to check for that
    // notice, or for silence.
    testing::internal::CaptureStderr();
    Scan();
    const std::string notices = testing::internal::GetCapturedStderr();

    std::vector<RecordBytes> expected = others;
    std::string log = kStartLine;
    if (c.expected != 0) {
      for (const RecordBytes& record : note) {
        expected.push_back(
            WithTitle(record, NumberedTitle(kPastMedical, c.expected)));
      }
      log += FixLine(note[0], StoredTitle(kPastMedical));
      EXPECT_EQ(notices, "");
    } else {
      expected.insert(expected.end(), note.begin(), note.end());
      EXPECT_NE(notices.find("PTID 7, record type 5: the note titled PAST "
                             "MEDICAL HISTORY is left as it is"),
                std::string::npos)
          << notices;
    }
    expected.push_back(Head(7, "", 5, 1));
    expected.push_back(WithTitle(next, NumberedTitle(kPastMedical, 2)));
    expected.push_back(Head(8, "", 5, 3));
    log += FixLine(next, StoredTitle(kPastMedical));

    const std::vector<RecordBytes> records = fake::Records(file_);
    EXPECT_TRUE(std::is_permutation(records.begin(), records.end(),
                                    expected.begin(), expected.end()));
    // The counter is 2 when both notes are repaired, and 1 when only patient 8's is.
    EXPECT_EQ(Counters(), (std::vector<int>{c.expected != 0 ? 2 : 1, 0, 0}));
    EXPECT_EQ(LogText(), log);
  }
}

// Each row fails the k-th call of one kind, counting along the order traced in RepairCallsInOrder.
// It then checks the thrown value, the message, the result, Call and Flag, and the file and line
// reported. The titled-alone store is used for the probe's fsgetn, because with the fixable store
// the first fsgetn is the scan's own step.
TEST_F(NoteScanTest, EveryFailureSiteRecordsItsCall) {
  enum Store { kFixable, kTitledAlone };
  struct Case {
    const char* site;
    Store store;
    fake::Op op;
    int k;
    int result;
    const char* message;
    const char* sourceFile;
  };
  static const Case kCases[] = {
      {"scan, first position", kFixable, fake::Op::kFspos, 1, -1011,
       "Fail to position the file pointer: MRTX99", "note_scan.cpp"},
      {"scan, first read", kFixable, fake::Op::kFsget, 1, -1266,
       "Fail to retrieve the MRTX99 record", "note_scan.cpp"},
      {"scan, next record", kFixable, fake::Op::kFsgetn, 1, -1,
       "Fail to retrieve the MRTX99 record", "note_scan.cpp"},
      {"untitled sibling, position", kFixable, fake::Op::kFspos, 2, -2,
       "Fail to position the file pointer: MRTX99", "note_scan.cpp"},
      {"untitled sibling, first read", kFixable, fake::Op::kFsget, 2, -3,
       "Fail to retrieve the MRTX99 record", "note_scan.cpp"},
      {"untitled sibling, next record", kTitledAlone, fake::Op::kFsgetn, 1,
       -115, "Fail to retrieve the MRTX99 record", "note_scan.cpp"},
      {"title exists, position", kFixable, fake::Op::kFspos, 3, -4,
       "Fail to position the file pointer: MRTX99", "note_scan.cpp"},
      {"chain goes on, position", kFixable, fake::Op::kFspos, 5, -9,
       "Fail to position the file pointer: MRTX99", "note_scan.cpp"},
      {"retitle, position", kFixable, fake::Op::kFspos, 6, -5,
       "Fail to position the file pointer: MRTX99", "note_retitle.cpp"},
      {"retitle, read", kFixable, fake::Op::kFsget, 3, -6,
       "Fail to retrieve the MRTX99 record", "note_retitle.cpp"},
      {"retitle, delete", kFixable, fake::Op::kFsdel, 1, -105,
       "Fail to delete the MRTX99 record", "note_retitle.cpp"},
      {"retitle, add", kFixable, fake::Op::kFsputs, 1, -106,
       "Fail to add the MRTX99 record", "note_retitle.cpp"},
      {"scan, re-position", kFixable, fake::Op::kFspos, 8, -7,
       "Fail to position the file pointer: MRTX99", "note_scan.cpp"},
      {"scan, read after re-position", kFixable, fake::Op::kFsget, 4, -8,
       "Fail to retrieve the MRTX99 record", "note_scan.cpp"},
  };
  // Collects each reported file and line, to show that no two sites share one.
  std::set<std::pair<std::string, int>> places;
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.site);
    Restart();
    if (c.store == kFixable) {
      Put({Head(7, kPastMedical, 5, 1), Head(7, "", 5, 2)});
    } else {
      Put({Head(7, kPastMedical, 5, 1)});
    }
    fake::FailCall(c.op, c.k, c.result);

    int thrown = 0;
    try {
      Scan();
      ADD_FAILURE() << "nothing thrown";
    } catch (int value) {
      thrown = value;
    }

    EXPECT_EQ(thrown, fake::kRecordErrorResult);
    EXPECT_STREQ(errorInfo_.Message, c.message);
    EXPECT_EQ(errorInfo_.ReturnValue, c.result);
    EXPECT_EQ(errorInfo_.Call, 1);
    EXPECT_EQ(errorInfo_.Flag, 1);
    // The file is named by its path within the source tree.
    const std::string file = errorInfo_.File;
    EXPECT_EQ(file, std::string("MAINT/UTIL/Quillstone/notes/") + c.sourceFile);
    // The line named is that of the failing call itself, read from the
    // source: the tested call of its kind, not a check below it nor the
    // untested add that puts a record back.
    const std::string call = std::string("DbCall(") + CallName(c.op) + "(";
    // The line is read from the source tree under QUILLSTONE_SOURCE_DIR, joined with the reported
    // relative path.
    EXPECT_NE(SourceLine(QUILLSTONE_SOURCE_DIR "/" + file, errorInfo_.Line)
                  .find(call),
              std::string::npos)
        << file << ":" << errorInfo_.Line << " holds no " << call;
    places.insert({file, errorInfo_.Line});
  }
  // Each site names a place of its own.
  EXPECT_EQ(places.size(), std::size(kCases));
}

}  // namespace
}  // namespace program_testing
