// Note files with hostile record data, repaired by the real Quillstone on the
// real store: odd title bytes, odd keys, odd chains. Each run must end; every
// record must come out once, changed in its title alone and only where the
// repair retitles it; the console and the log must say exactly what was done.
#include <climits>
#include <ostream>
#include <string>
#include <vector>

#include "repair_run.h"

namespace {

using namespace std::string_literals;

using testing_support::CommandResult;
using testing_support::FinishedConsole;
using testing_support::FixLine;
using testing_support::kFinishPattern;
using testing_support::kStartPattern;
using testing_support::Literal;
using testing_support::MakeRecord;
using testing_support::Matches;
using testing_support::RecordBytes;
using testing_support::RepairRunTest;
using testing_support::Retitled;
using testing_support::SetTitleBytes;
using testing_support::SortByKey;
using testing_support::Totals;

const std::string kPastMedical = "PAST MEDICAL HISTORY";
const std::string kSocial = "SOCIAL HISTORY";
const std::string kFamily = "FAMILY HISTORY";
const std::string kUntitled = "";

std::string Numbered(const std::string& title, int number) {
  return title + " " + std::to_string(number);
}

// `title` filled up to the title width with zero bytes instead of blanks.
std::string ZeroPadded(const std::string& title) {
  return title + std::string(kNoteTitleWidth - title.size(), '\0');
}

// Records of one patient and type that share a title: a note, the part of a
// note behind a gap, or records without a head.
struct Records {
  int32_t ptid;
  int16_t type;
  std::string title;               // title bytes, blank-padded when shorter
  std::vector<int32_t> sequences;  // kHeadSequence for a head
  std::string newTitle;            // what the run retitles them to, or ""
};

// Sequences of a chain of `length` records from the head down.
std::vector<int32_t> Chain(int length) {
  std::vector<int32_t> sequences;
  for (int i = 0; i < length; ++i) sequences.push_back(kHeadSequence - i);
  return sequences;
}

const std::vector<int32_t> kHead = {kHeadSequence};

struct Case {
  const char* id;
  std::vector<Records> (*notes)();  // one note file
  std::vector<size_t> logged;       // the groups whose first record is logged
  int totals[3];
};

const Case kCases[] = {
    {"TitlesOfZeroBytes",
     [] {
       const std::string zeros(kNoteTitleWidth, '\0');
       return std::vector<Records>{
           {1, 5, kPastMedical, Chain(2), Numbered(kPastMedical, 2)},
           {1, 5, zeros, kHead, ""},
           {2, 6, zeros, Chain(2), ""},  // untitled, alone
           {3, 7, kFamily, kHead, Numbered(kFamily, 2)},
           {3, 7, zeros, Chain(2), ""},
       };
     },
     {0, 3},
     {1, 0, 1}},
    // Control characters are not blanks: a title that holds one is neither
    // blank nor standard, unless it stands behind a zero byte, where the
    // title text ends. None of them reaches the log.
    {"ControlCharacters",
     [] {
       return std::vector<Records>{
           {1, 5, kPastMedical, kHead, ""},
           {1, 5, "\t", kHead, ""},
           {2, 5, kPastMedical + "\n", kHead, ""},
           {2, 5, kUntitled, kHead, ""},
           {3, 5, kPastMedical + "\0\x01\x1b[2J\r\n"s, Chain(2),
            Numbered(kPastMedical, 2)},
           {3, 5, kUntitled, kHead, ""},
           {4, 6, "\x7f\x01" + kSocial, kHead, ""},
           {4, 6, kUntitled, kHead, ""},
       };
     },
     {4},
     {1, 0, 0}},
    // Title bytes compare unsigned: these notes sort behind the standard
    // ones and must not end or confuse the scan.
    {"BytesAbove127",
     [] {
       return std::vector<Records>{
           {1, 5, kPastMedical, Chain(3), Numbered(kPastMedical, 2)},
           {1, 5, "\xc9T\xc9 ANT\xc9RIEUR", Chain(2), ""},
           {1, 5, std::string(kNoteTitleWidth, '\xff'), kHead, ""},
           {1, 5, kUntitled, kHead, ""},
           {2, 5, kPastMedical, kHead, ""},
           {2, 5, "\xa0\xa0", kHead, ""},  // no-break spaces are not blanks
           {3, -7, kFamily + "\xff", kHead, ""},
           {3, -7, kUntitled, kHead, ""},
       };
     },
     {0},
     {1, 0, 0}},
    // A title that fills its field has no blank and no terminator.
    {"TitlesOfExactlyFiftyCharacters",
     [] {
       return std::vector<Records>{
           {1, 5, kPastMedical + std::string(30, 'X'), Chain(2), ""},
           {1, 5, Numbered(kPastMedical, 2) + std::string(28, '.'), kHead, ""},
           {1, 5, kPastMedical, kHead, Numbered(kPastMedical, 2)},
           {1, 5, std::string(kNoteTitleWidth, 'Z'), kHead, ""},
           {1, 5, kUntitled, kHead, ""},
       };
     },
     {2},
     {1, 0, 0}},
    // Zero bytes sort before blanks, so the zero-padded note comes first and
    // takes the first free number; the blank-padded one takes the next.
    {"ZeroAndBlankPaddedStandardTitlesOfOnePatient",
     [] {
       return std::vector<Records>{
           {7, 5, ZeroPadded(kPastMedical), Chain(2),
            Numbered(kPastMedical, 2)},
           {7, 5, kPastMedical, Chain(3), Numbered(kPastMedical, 3)},
           {7, 5, kUntitled, kHead, ""},
           {8, -6, Numbered(kSocial, 2), kHead, ""},
           {8, -6, ZeroPadded(kSocial), kHead, Numbered(kSocial, 3)},
           {8, -6, kSocial, Chain(2), Numbered(kSocial, 4)},
           {8, -6, std::string(kNoteTitleWidth, '\0'), kHead, ""},
       };
     },
     {0, 1, 4, 5},
     {2, 2, 0}},
    // PTIDs sort unsigned: 0, 2147483647, -2147483648, -3, -1.
    {"NegativeAndZeroPtids",
     [] {
       std::vector<Records> notes;
       for (const int32_t ptid : {-1, -3, 0, INT_MIN, INT_MAX}) {
         notes.push_back(
             {ptid, 5, kPastMedical, Chain(2), Numbered(kPastMedical, 2)});
         notes.push_back({ptid, 5, kUntitled, kHead, ""});
       }
       // Patient 1's untitled note is not patient -1's.
       notes.push_back({-1, 7, kFamily, kHead, ""});
       notes.push_back({1, 7, kUntitled, kHead, ""});
       return notes;
     },
     {4, 8, 6, 2, 0},
     {5, 0, 0}},
    // Only the six history types are repaired; 261 shares its low byte
    // with 5.
    {"RecordTypesOutsideTheSix",
     [] {
       std::vector<Records> notes;
       for (const int16_t type : {-32768, -8, -4, 0, 1, 4, 8, 261, 32767}) {
         notes.push_back({1, type, kPastMedical, Chain(2), ""});
         notes.push_back({1, type, kFamily, kHead, ""});
         notes.push_back({1, type, kUntitled, kHead, ""});
       }
       notes.push_back({1, 5, kPastMedical, kHead, Numbered(kPastMedical, 2)});
       notes.push_back({1, 5, kUntitled, kHead, ""});
       notes.push_back({1, -7, kFamily, Chain(2), Numbered(kFamily, 2)});
       notes.push_back({1, -7, kUntitled, kHead, ""});
       return notes;
     },
     {27, 29},
     {1, 0, 1}},
    // A chain ends at its first gap; the records behind it keep their title.
    {"ChainsWithGaps",
     [] {
       return std::vector<Records>{
           {1, 5, kPastMedical, Chain(2), Numbered(kPastMedical, 2)},
           {1, 5, kPastMedical, {9996, 9995}, ""},
           {1, 5, kUntitled, kHead, ""},
           {2, 6, kSocial, kHead, Numbered(kSocial, 2)},
           {2, 6, kSocial, {9997}, ""},
           {2, 6, kUntitled, kHead, ""},
           {3, 7, kFamily, {9998, 9997}, ""},  // no head
           {3, 7, kUntitled, kHead, ""},
       };
     },
     {0, 3},
     {1, 1, 0}},
    // 10003 records: Sequence runs from 9999 down to -3, which sorts behind
    // every head of the patient (Sequence compares unsigned).
    {"ChainLongerThanTenThousandRecords",
     [] {
       return std::vector<Records>{
           {5, 5, kPastMedical, Chain(10003), Numbered(kPastMedical, 2)},
           {5, 5, kUntitled, kHead, ""},
           {6, 5, kPastMedical, Chain(2), Numbered(kPastMedical, 2)},
           {6, 5, kUntitled, kHead, ""},
       };
     },
     {0, 2},
     {2, 0, 0}},
    // The note keeps its title, nothing is logged for it, and the scan goes
    // on behind it.
    {"EveryNumberTaken",
     [] {
       std::vector<Records> notes = {
           {1, 5, kPastMedical, Chain(2), ""},
           {1, 5, kUntitled, kHead, ""},
           {2, 5, kPastMedical, kHead, Numbered(kPastMedical, 2)},
           {2, 5, kUntitled, kHead, ""},
           {1, 6, kSocial, kHead, Numbered(kSocial, 2)},
           {1, 6, kUntitled, kHead, ""},
       };
       for (int number = 2; number <= 999; ++number) {
         notes.push_back({1, 5, Numbered(kPastMedical, number), kHead, ""});
       }
       return notes;
     },
     {2, 4},
     {1, 1, 0}},
    // Patient 2's chain holds a record without a head under the title its
    // note would be given first, PAST MEDICAL HISTORY 2: its add would be
    // refused, so the note takes 3, the first number its whole chain fits
    // under. The orphan stays as it is, and the notes behind are repaired.
    {"OrphanHoldsTheFirstNumber",
     [] {
       return std::vector<Records>{
           {1, 5, kPastMedical, kHead, Numbered(kPastMedical, 2)},
           {1, 5, kUntitled, kHead, ""},
           {2, 5, kPastMedical, kHead, Numbered(kPastMedical, 3)},
           {2, 5, kPastMedical, {9998, 9997}, Numbered(kPastMedical, 3)},
           {2, 5, Numbered(kPastMedical, 2), {9998}, ""},
           {2, 5, kUntitled, kHead, ""},
           {3, 5, kPastMedical, kHead, Numbered(kPastMedical, 2)},
           {3, 5, kUntitled, kHead, ""},
           {1, 6, kSocial, kHead, Numbered(kSocial, 2)},
           {1, 6, kUntitled, kHead, ""},
       };
     },
     {0, 2, 6, 8},
     {3, 1, 0}},
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const Case& c, std::ostream* out) { *out << c.id; }

class HostileDataTest : public RepairRunTest,
                        public ::testing::WithParamInterface<Case> {};

TEST_P(HostileDataTest, RunEndsAndChangesNothingButTheRetitledNotes) {
  const Case& c = GetParam();
  const std::vector<Records> notes = c.notes();
  std::vector<RecordBytes> before;
  std::vector<RecordBytes> after;
  std::vector<RecordBytes> heads;  // the first record of each group
  for (const Records& group : notes) {
    std::string title = group.title;
    if (title.size() < kNoteTitleWidth) title.resize(kNoteTitleWidth, ' ');
    for (const int32_t sequence : group.sequences) {
      RecordBytes record = MakeRecord(group.ptid, group.type, sequence, "",
                                      static_cast<uint32_t>(before.size()));
      SetTitleBytes(&record, title);
      if (sequence == group.sequences.front()) heads.push_back(record);
      before.push_back(record);
      after.push_back(
          group.newTitle.empty() ? record : Retitled(record, group.newTitle));
    }
  }
  Import({{"HOSTILE.DAT", before}});

  const CommandResult run = Repair();

  EXPECT_EQ(run.exit_status, 0);
  std::string log = kStartPattern;
  for (const size_t group : c.logged) log += Literal(FixLine(heads[group]));
  EXPECT_EQ(run.out, FinishedConsole(c.totals[0], c.totals[1], c.totals[2]));
  log += "\n" + Literal(Totals(c.totals[0], c.totals[1], c.totals[2])) +
         kFinishPattern;
  EXPECT_TRUE(Matches(Log(), log)) << Log();
  SortByKey(&after);
  EXPECT_TRUE(Export("HOSTILE.DAT") == after);
}

INSTANTIATE_TEST_SUITE_P(Cases, HostileDataTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) {
                           return std::string(info.param.id);
                         });

}  // namespace
