// A power cut after a run: the real Quillstone runs with the power-cut
// preload, which records how much of Quillstone.log each sync made durable;
// the test then cuts the log to that length, losing every write that no sync
// followed, and reads what is left.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "repair_run.h"

namespace {

using testing_support::CommandResult;
using testing_support::FinishedConsole;
using testing_support::FixLine;
using testing_support::FixLines;
using testing_support::kFinishPattern;
using testing_support::kQuillstonePath;
using testing_support::kStartPattern;
using testing_support::Literal;
using testing_support::Matches;
using testing_support::RecordBytes;
using testing_support::RepairRunTest;
using testing_support::RunCommand;
using testing_support::Totals;

constexpr int kNotes = 40;

class PowerCutTest : public RepairRunTest {
 protected:
  // Imports kNotes notes to repair, one per patient, each a titled head with
  // an untitled sibling, and runs the repair under the preload.
  void SetUp() override {
    const std::vector<RecordBytes> records =
        testing_support::NotesToRepair(kNotes, 1);
    // Each patient's note to repair comes before its untitled head.
    for (size_t i = 0; i < records.size(); i += 2) {
      expectedFixLines_.push_back(FixLine(records[i]));
    }
    Import({{"MRTX01.DAT", records}});
    const CommandResult run =
        RunCommand({kQuillstonePath}, dir_.path(),
                   {"HALDEN_DB=" + Db(), "LD_PRELOAD=" POWER_CUT_PRELOAD,
                    "POWER_CUT_FILE=" + dir_.File("Quillstone.log"),
                    "POWER_CUT_RECORD=" + dir_.File("durable"),
                    "ASAN_OPTIONS=verify_asan_link_order=0"});
    ASSERT_EQ(run.exit_status, 0) << run.err;
    ASSERT_EQ(run.out, FinishedConsole(kNotes, 0, 0));
    std::ifstream record(dir_.File("durable"));
    record >> durableAtEnd_ >> durableAtDatabaseSync_;
  }

  // The log as a power cut leaves it when only its first `length` bytes
  // were synced.
  std::string CutLog(uintmax_t length) {
    std::filesystem::resize_file(dir_.File("Quillstone.log"), length);
    return Log();
  }

  std::vector<std::string> expectedFixLines_;
  uintmax_t durableAtEnd_ = 0;
  uintmax_t durableAtDatabaseSync_ = 0;
};

// Once the totals are on the console, the whole section is on the disk: the
// start line, every fix line, the totals and the finish line.
TEST_F(PowerCutTest, CutAfterTheRunLosesNoLine) {
  const std::string log = CutLog(durableAtEnd_);
  std::string fixLines;
  for (const std::string& line : expectedFixLines_) fixLines += line;
  EXPECT_TRUE(Matches(log, kStartPattern + Literal(fixLines) + "\n" +
                               Literal(Totals(kNotes, 0, 0)) + kFinishPattern))
      << log;
}

// The database's last sync, in its close, makes the repairs durable; a cut
// right after it finds the fix line of every one of them.
TEST_F(PowerCutTest, CutAfterTheDatabaseIsClosedLosesNoFixLine) {
  const std::string log = CutLog(durableAtDatabaseSync_);
  EXPECT_EQ(FixLines(log), expectedFixLines_) << log;
}

}  // namespace
