// notedb check: which chain records it finds, how it shows them, and how it
// ends.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "repair_run.h"
#include "stored_notes.h"
#include "test_support.h"

namespace reliability {
namespace {

using testing_support::CommandResult;
using testing_support::MakeRecord;
using testing_support::RecordBytes;
using testing_support::RunCommand;
using testing_support::TempDir;

RecordBytes WithTitleBytes(RecordBytes record, const std::string& bytes) {
  testing_support::SetTitleBytes(&record, bytes);
  return record;
}

class CheckCommandTest : public testing::Test {
 protected:
  CommandResult Notedb(const std::vector<std::string>& args) const {
    std::vector<std::string> argv = {testing_support::kNotedbPath};
    argv.insert(argv.end(), args.begin(), args.end());
    return RunCommand(argv, dir_.path());
  }

  // Imports `north` and `south` as two note files into a new database
  // `name`, or none when both are empty; returns its path.
  std::string MakeDatabase(const std::string& name,
                           const std::vector<RecordBytes>& north,
                           const std::vector<RecordBytes>& south) {
    const std::string db = dir_.File(name);
    std::vector<std::string> args = {"import", db};
    for (const auto& [file, records] : {std::make_pair("north.dat", north),
                                        std::make_pair("south.dat", south)}) {
      testing_support::WriteRecordFile(dir_.File(file), records);
      args.push_back(dir_.File(file));
    }
    if (north.empty() && south.empty()) args = {"create", db};
    const CommandResult made = Notedb(args);
    EXPECT_EQ(made.exit_status, 0) << made.err;
    return db;
  }

  TempDir dir_;
};

TEST_F(CheckCommandTest, ReportsEachChainRecordWithoutAHeadOfItsTitle) {
  const std::string pmh = "PAST MEDICAL HISTORY";
  struct Case {
    const char* what;
    std::vector<RecordBytes> north, south;
    std::string expected;  // stdout
  };
  const Case kCases[] = {
      {"no note files", {}, {}, ""},
      {"whole notes, a gap in a chain, untitled notes, other types",
       {MakeRecord(1, 5, 9999, pmh), MakeRecord(1, 5, 9998, pmh),
        MakeRecord(1, 5, 9996, pmh), MakeRecord(1, 5, 9999, ""),
        MakeRecord(1, 5, 9998, ""), MakeRecord(2, 8, 9999, "PROGRESS NOTE"),
        MakeRecord(2, 8, 9998, "PROGRESS NOTE")},
       {MakeRecord(1, 5, 9999, pmh + " 2"), MakeRecord(1, 5, 9998, pmh + " 2")},
       // A repair leaves the record behind the gap; it is shown before the
       // run as after it.
       "north.dat\t1\t5\t9996\tPAST MEDICAL HISTORY\tbehind a gap\n"},
      {"a split note: head and first chain record retitled, the rest not",
       {MakeRecord(7, -6, 9999, "SOCIAL HISTORY 2"),
        MakeRecord(7, -6, 9998, "SOCIAL HISTORY 2"),
        MakeRecord(7, -6, 9997, "SOCIAL HISTORY"),
        MakeRecord(7, -6, 9996, "SOCIAL HISTORY"), MakeRecord(7, -6, 9999, "")},
       {},
       "north.dat\t7\t-6\t9996\tSOCIAL HISTORY\n"
       "north.dat\t7\t-6\t9997\tSOCIAL HISTORY\n"},
      {"the head is in the other note file, of another type or patient",
       {MakeRecord(3, 5, 9999, pmh), MakeRecord(3, -5, 9998, pmh),
        MakeRecord(-3, 5, 9998, pmh)},
       {MakeRecord(3, 5, 9998, pmh)},
       "north.dat\t3\t-5\t9998\tPAST MEDICAL HISTORY\tbehind a gap\n"
       "north.dat\t-3\t5\t9998\tPAST MEDICAL HISTORY\tbehind a gap\n"
       "south.dat\t3\t5\t9998\tPAST MEDICAL HISTORY\tbehind a gap\n"},
      {"all 50 title bytes count: zero padding is not blank padding",
       {MakeRecord(5, 7, 9999, "FAMILY HISTORY"),
        WithTitleBytes(MakeRecord(5, 7, 9998, ""),
                       std::string("FAMILY HISTORY\0\0", 16))},
       {},
       "north.dat\t5\t7\t9998\tFAMILY HISTORY\\x00\\x00\n"},
      {"a Sequence below 0 sorts behind the head and is no step of its chain",
       {MakeRecord(6, 5, 9999, pmh), MakeRecord(6, 5, -1, pmh),
        MakeRecord(6, 5, -2, "OTHER"), MakeRecord(6, 5, 10000, pmh + " 3")},
       {},
       "north.dat\t6\t5\t10000\tPAST MEDICAL HISTORY 3\tbehind a gap\n"
       "north.dat\t6\t5\t-2\tOTHER\tbehind a gap\n"
       "north.dat\t6\t5\t-1\tPAST MEDICAL HISTORY\tbehind a gap\n"},
  };
  int number = 0;
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    const std::string db = MakeDatabase(
        "case" + std::to_string(++number) + ".db", c.north, c.south);
    const CommandResult checked = Notedb({"check", db});
    EXPECT_EQ(checked.out, c.expected);
    if (c.expected.empty()) {
      EXPECT_EQ(checked.exit_status, 0);
      EXPECT_EQ(checked.err, "");
    } else {
      EXPECT_EQ(checked.exit_status, 1);
      const size_t lines =
          std::count(c.expected.begin(), c.expected.end(), '\n');
      EXPECT_EQ(checked.err,
                "notedb: " + db + ": " + std::to_string(lines) +
                    (lines == 1 ? " chain record is not reached from a head\n"
                                : " chain records are not reached from a "
                                  "head\n"));
    }
  }
}

// A stray record holding, deep in a note's chain, the title the note would
// get: check names it and what the run will do, and the run does exactly
// that and repairs the notes behind it, instead of stopping there on every
// run.
TEST_F(CheckCommandTest, NamesStrayRecordsThatKeepANoteFromItsNumber) {
  const std::string pmh = "PAST MEDICAL HISTORY";
  const std::vector<RecordBytes> north = {
      // Patient 700: 2 is kept from the note by a stray at 9998.
      MakeRecord(700, 5, 9999, pmh, 1), MakeRecord(700, 5, 9998, pmh, 2),
      MakeRecord(700, 5, 9999, "", 3), MakeRecord(700, 5, 9998, pmh + " 2", 4),
      // Patient 701: every number from 2 to 999 is kept by a stray just
      // below its one-record note.
      MakeRecord(701, 6, 9999, "SOCIAL HISTORY", 5),
      MakeRecord(701, 6, 9999, "", 6),
      // Patient 702, behind them: an ordinary repair.
      MakeRecord(702, 7, 9999, "FAMILY HISTORY", 7),
      MakeRecord(702, 7, 9999, "", 8)};
  std::vector<RecordBytes> records = north;
  for (int n = 2; n <= 999; ++n) {
    records.push_back(
        MakeRecord(701, 6, 9998, "SOCIAL HISTORY " + std::to_string(n), 10));
  }
  const std::string db = MakeDatabase("strays.db", records, {});

  const CommandResult before = Notedb({"check", db});
  EXPECT_EQ(before.exit_status, 1);
  EXPECT_NE(before.out.find("north.dat\t700\t5\t9998\tPAST MEDICAL HISTORY "
                            "2\tkeeps the note titled PAST "
                            "MEDICAL HISTORY from PAST MEDICAL HISTORY 2: the "
                            "run gives it PAST MEDICAL HISTORY 3\n"),
            std::string::npos)
      << before.out;
  EXPECT_NE(before.out.find("north.dat\t701\t6\t9998\tSOCIAL HISTORY "
                            "999\tkeeps the note titled SOCIAL "
                            "HISTORY from SOCIAL HISTORY 999: the run leaves "
                            "that note as it is\n"),
            std::string::npos)
      << before.out;
  EXPECT_NE(before.err.find("999 chain records are not reached from a head; "
                            "999 keep a note from a numbered title"),
            std::string::npos)
      << before.err;

  const CommandResult run = RunCommand({testing_support::kQuillstonePath},
                                       dir_.path(), {"HALDEN_DB=" + db});
  EXPECT_EQ(run.out, testing_support::FinishedConsole(1, 0, 1));
  EXPECT_NE(run.err.find("PTID 701, record type 6: the note titled SOCIAL "
                         "HISTORY is left as it is"),
            std::string::npos)
      << run.err;
  const std::string keys = Notedb({"dump", db}).out;
  EXPECT_NE(keys.find("\t5\t700\t9999\tPAST MEDICAL HISTORY 3\t"),
            std::string::npos);
  EXPECT_NE(keys.find("\t5\t700\t9998\tPAST MEDICAL HISTORY 3\t"),
            std::string::npos);
  EXPECT_NE(keys.find("\t7\t702\t9999\tFAMILY HISTORY 2\t"), std::string::npos);

  // The strays stay where they are; patient 700's keeps nothing from a note
  // now, patient 701's still keep its note from every number.
  const CommandResult after = Notedb({"check", db});
  EXPECT_NE(after.out.find("north.dat\t700\t5\t9998\tPAST MEDICAL HISTORY "
                           "2\n"),
            std::string::npos)
      << after.out;
  EXPECT_NE(after.err.find("999 chain records are not reached from a head; "
                           "998 keep a note from a numbered title"),
            std::string::npos)
      << after.err;
}

TEST_F(CheckCommandTest, FailsLikeTheOtherCommands) {
  const std::string not_a_database = dir_.File("text.db");
  testing_support::WriteRecordFile(not_a_database,
                                   {MakeRecord(1, 5, 9999, "")});
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string err_start;
  };
  const Case kCases[] = {
      {{"check"}, 2, "notedb: missing argument DB\nusage: notedb check DB\n"},
      {{"check", "a.db", "b.db"}, 2, "notedb: too many arguments\n"},
      {{"check", "missing.db"},
       2,
       "notedb: missing.db: No such file or directory\n"},
      {{"check", not_a_database}, 2, "notedb: " + not_a_database + ": "},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.args.back());
    const CommandResult checked = Notedb(c.args);
    EXPECT_EQ(checked.exit_status, c.status);
    EXPECT_EQ(checked.out, "");
    EXPECT_EQ(checked.err.substr(0, c.err_start.size()), c.err_start);
  }
}

// A note split by other means than a run (the repair commits each note
// whole): the mending statement of docs/reliability.md gives the rest of the
// chain its head's title, after which check finds nothing.
TEST_F(CheckCommandTest, TheMendingStatementJoinsASplitNoteToItsHead) {
  const std::string db = MakeDatabase(
      "split.db",
      {MakeRecord(7, -6, 9999, "SOCIAL HISTORY 2"),
       MakeRecord(7, -6, 9998, "SOCIAL HISTORY 2"),
       MakeRecord(7, -6, 9997, "SOCIAL HISTORY"), MakeRecord(7, -6, 9999, "")},
      {});
  ASSERT_EQ(Notedb({"check", db}).exit_status, 1);
  ASSERT_EQ(MendSplitNote(db, "north.dat", 7, -6, "SOCIAL HISTORY 2"), "");
  const CommandResult checked = Notedb({"check", db});
  EXPECT_EQ(checked.exit_status, 0) << checked.out << checked.err;
  const std::vector<StoredRecord> records = ReadStoredRecords(db);
  ASSERT_EQ(records.size(), 4u);
  EXPECT_EQ(std::count_if(records.begin(), records.end(),
                          [](const StoredRecord& r) {
                            return testing_support::TitleBytes(r.record).rfind(
                                       "SOCIAL HISTORY 2", 0) == 0;
                          }),
            3);
}

}  // namespace
}  // namespace reliability
