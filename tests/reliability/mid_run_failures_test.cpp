// Failures that meet the real Quillstone past its first note: a checkpoint
// whose sync fails, a delete the store refuses, and a checkpoint at the close
// that cannot write the database file. Each must end the run on the fatal
// road at once, with every note whole.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <string>
#include <vector>

#include "repair_run.h"
#include "test_support.h"

namespace reliability {
namespace {

using testing_support::CommandResult;
using testing_support::FixLines;
using testing_support::kFatalConsole;
using testing_support::LogLinesStarting;
using testing_support::MakeRecord;
using testing_support::RecordBytes;

class MidRunFailureTest : public testing_support::RepairRunTest {
 protected:
  // The Error Message and Return Value lines of the log's fatal-error block.
  std::vector<std::string> FatalLines() {
    const std::string log = Log();
    std::vector<std::string> lines = LogLinesStarting(log, "Error Message: ");
    for (const std::string& line : LogLinesStarting(log, "Return Value: ")) {
      lines.push_back(line);
    }
    return lines;
  }
};

// A run that commits more than a checkpoint's worth of WAL (1,460 notes of
// one frame or more each) checkpoints in its middle. The second sync of the
// run is that checkpoint's (the first is the WAL's at the first commit): its
// failure ends the run at the position that committed, not at the close.
TEST_F(MidRunFailureTest, ACheckpointFailingInTheMiddleOfTheRunEndsItThere) {
  const CommandResult made = Notedb({"generate", Db(), "--records", "20000",
                                     "--files", "1", "--fix-percent", "40"});
  ASSERT_EQ(made.exit_status, 0) << made.err;
  ASSERT_EQ(made.out,
            "generated 20000 records in 1 note files; notes to repair: 482 "
            "past medical history, 481 social history, 497 family history\n");
  const CommandResult run =
      testing_support::RunRepairWithFaults(dir_.path(), Db(), {"FAULT_SYNC=2"});
  EXPECT_EQ(run.exit_status, 0);
  EXPECT_EQ(run.out.rfind(kFatalConsole, 0), 0u) << run.out;
  EXPECT_EQ(FatalLines(),
            (std::vector<std::string>{
                "Error Message: Fail to position the file pointer: MRTX99\n",
                "Return Value: -109\n"}));
  const size_t logged = FixLines(Log()).size();
  EXPECT_GT(logged, 0u);
  EXPECT_LT(logged, 1460u);
}

// A note of three records whose second record's delete the store refuses
// (a trigger put into the database): the head, already rewritten in the
// note, is rolled back with it, and the run ends at the delete.
TEST_F(MidRunFailureTest, ARefusedDeleteEndsTheRunWithTheNoteWhole) {
  const std::vector<RecordBytes> records = {
      MakeRecord(1, 5, kHeadSequence, "", 1),
      MakeRecord(1, 5, kHeadSequence, "PAST MEDICAL HISTORY", 2),
      MakeRecord(1, 5, kHeadSequence - 1, "PAST MEDICAL HISTORY", 3),
      MakeRecord(1, 5, kHeadSequence - 2, "PAST MEDICAL HISTORY", 4)};
  ASSERT_NO_FATAL_FAILURE(Import({{"MRTX01.DAT", records}}));
  const std::vector<RecordBytes> before = Export("MRTX01.DAT");
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(Db().c_str(), &db), SQLITE_OK);
  const int rc = sqlite3_exec(db,
                              "CREATE TRIGGER refuse BEFORE DELETE ON note_key"
                              " WHEN old.Sequence = 9998"
                              " BEGIN SELECT RAISE(ABORT, 'refused'); END",
                              nullptr, nullptr, nullptr);
  sqlite3_close(db);
  ASSERT_EQ(rc, SQLITE_OK);

  const CommandResult run = Repair();
  EXPECT_EQ(run.exit_status, 0);
  EXPECT_EQ(run.out.rfind(kFatalConsole, 0), 0u) << run.out;
  EXPECT_EQ(FatalLines(),
            (std::vector<std::string>{
                "Error Message: Fail to delete the MRTX99 record\n",
                "Return Value: -2811\n"}));
  EXPECT_EQ(FixLines(Log()), std::vector<std::string>{});
  EXPECT_EQ(Export("MRTX01.DAT"), before);
}

// The close's checkpoint cannot write the database file (a full disk): every
// repair is made and logged, but the run must not claim success.
TEST_F(MidRunFailureTest, ACloseThatCannotCheckpointIsAFatalError) {
  const std::vector<RecordBytes> records = {
      MakeRecord(1, 5, kHeadSequence, "", 1),
      MakeRecord(1, 5, kHeadSequence, "PAST MEDICAL HISTORY", 2)};
  ASSERT_NO_FATAL_FAILURE(Import({{"MRTX01.DAT", records}}));
  const CommandResult run = testing_support::RunRepairWithFaults(
      dir_.path(), Db(), {"FAULT_DB_WRITE=1:28"});
  EXPECT_EQ(run.exit_status, 0);
  EXPECT_EQ(run.out.rfind(kFatalConsole, 0), 0u) << run.out;
  EXPECT_EQ(FatalLines(), (std::vector<std::string>{
                              "Error Message: Fail to close the database\n",
                              "Return Value: -109\n"}));
  EXPECT_EQ(FixLines(Log()).size(), 1u);
  EXPECT_EQ(LogLinesStarting(Log(), "Finished fixing"),
            std::vector<std::string>{});
}

}  // namespace
}  // namespace reliability
