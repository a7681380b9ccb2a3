// A disk that fails under the real Quillstone: full, failing writes, failing
// syncs, failing reads. Each run must end on the fatal road with the cause
// in its log, report nothing as done that the database lacks, leave no note
// split, and a plain run afterwards must give the database of one
// uninterrupted run.
#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "repair_run.h"

namespace {

using testing_support::CommandResult;
using testing_support::FixLine;
using testing_support::FixLines;
using testing_support::kFatalConsole;
using testing_support::LogLinesStarting;
using testing_support::ReadFile;
using testing_support::RecordBytes;
using testing_support::Retitled;
using testing_support::SortByKey;
using testing_support::TempDir;

constexpr char kNoteFile[] = "MRTX01.DAT";
constexpr char kPastMedical[] = "PAST MEDICAL HISTORY";
constexpr char kNewTitle[] = "PAST MEDICAL HISTORY 2";
constexpr int kPatients = 12;
constexpr int kChain = 3;  // records in each note to repair

class StorageFaultTest : public testing_support::RepairRunTest {
 protected:
  // Each patient has a note of kChain records to repair and an untitled
  // note; the uninterrupted run is made on a copy.
  void SetUp() override {
    const std::vector<RecordBytes> records =
        testing_support::NotesToRepair(kPatients, kChain);
    ASSERT_NO_FATAL_FAILURE(Import({{kNoteFile, records}}));
    original_ = Export(kNoteFile);
    for (const RecordBytes& record : records) {
      const bool titled =
          testing_support::TitleBytes(record).rfind(kPastMedical, 0) == 0;
      repaired_.push_back(titled ? Retitled(record, kNewTitle) : record);
      if (titled &&
          DecodeFixed32(record.data() + kSequenceOffset) == kHeadSequence) {
        fix_lines_.push_back(FixLine(record));
      }
    }
    SortByKey(&repaired_);
  }

  // Runs Quillstone in the test's folder with the failing calls `fault`
  // (see fault_preload.cpp) preloaded.
  CommandResult RepairWithFault(const std::string& fault) {
    return testing_support::RunRepairWithFaults(dir_.path(), Db(), {fault});
  }

  // Checks that every note of the note file is whole, under its old title or
  // under its new one, and that exactly the notes in `logged` (fix lines)
  // are under the new one, but perhaps the note right behind them, retitled
  // whole and not yet logged.
  void ExpectWholeNotes(const std::vector<std::string>& logged) {
    const std::vector<RecordBytes> records = Export(kNoteFile);
    ASSERT_EQ(records.size(), original_.size());
    int retitled_notes = 0;
    for (int ptid = 1; ptid <= kPatients; ++ptid) {
      int retitled = 0;
      for (const RecordBytes& record : records) {
        if (DecodeFixed32(record.data() + kPtidOffset) == ptid &&
            testing_support::TitleBytes(record).rfind(kNewTitle, 0) == 0) {
          ++retitled;
        }
      }
      EXPECT_TRUE(retitled == 0 || retitled == kChain)
          << "note of patient " << ptid << " split: " << retitled;
      if (retitled == kChain) ++retitled_notes;
    }
    const int logged_notes = static_cast<int>(logged.size());
    EXPECT_TRUE(retitled_notes == logged_notes ||
                retitled_notes == logged_notes + 1)
        << retitled_notes << " notes retitled, " << logged_notes << " logged";
    for (size_t i = 0; i < logged.size(); ++i) {
      EXPECT_EQ(logged[i], fix_lines_[i]);
    }
    // Every record is there once, with all its bytes but perhaps the title.
    std::vector<RecordBytes> untitled;
    for (RecordBytes record : records) {
      untitled.push_back(Retitled(record, ""));
    }
    std::vector<RecordBytes> want;
    for (RecordBytes record : original_) want.push_back(Retitled(record, ""));
    SortByKey(&untitled);
    SortByKey(&want);
    EXPECT_TRUE(untitled == want) << "a record lost, doubled or changed";
  }

  std::vector<RecordBytes> original_;
  std::vector<RecordBytes> repaired_;   // after an uninterrupted run
  std::vector<std::string> fix_lines_;  // of an uninterrupted run
};

struct FaultCase {
  const char* name;
  const char* fault;  // the preloaded failure (fault_preload.cpp)
  const char* message;
  int returnValue;
};

void PrintTo(const FaultCase& c, std::ostream* out) { *out << c.name; }

class MidRunFaultTest : public StorageFaultTest,
                        public testing::WithParamInterface<FaultCase> {};

TEST_P(MidRunFaultTest, EndsTheRunWithNothingSplitAndARerunFinishesIt) {
  const FaultCase& c = GetParam();
  const CommandResult run = RepairWithFault(c.fault);
  EXPECT_EQ(run.exit_status, 0);
  EXPECT_EQ(run.out, kFatalConsole);
  const std::string log = Log();
  EXPECT_EQ(LogLinesStarting(log, "Error Message: "),
            std::vector<std::string>{std::string("Error Message: ") +
                                     c.message + "\n"})
      << log;
  EXPECT_EQ(LogLinesStarting(log, "Return Value: "),
            std::vector<std::string>{
                "Return Value: " + std::to_string(c.returnValue) + "\n"});
  EXPECT_EQ(LogLinesStarting(log, "Number of "), std::vector<std::string>{});
  const std::vector<std::string> first = FixLines(log);
  ASSERT_LT(first.size(), fix_lines_.size()) << "the fault came too late";
  ASSERT_NO_FATAL_FAILURE(ExpectWholeNotes(first));

  const CommandResult rerun = Repair();
  EXPECT_EQ(rerun.exit_status, 0);
  EXPECT_NE(rerun.out, kFatalConsole);
  EXPECT_TRUE(Export(kNoteFile) == repaired_);
  // The two runs logged every note once, but perhaps the one committed just
  // before the failure.
  std::vector<std::string> both = FixLines(Log());
  EXPECT_TRUE(both.size() == fix_lines_.size() ||
              both.size() + 1 == fix_lines_.size())
      << both.size();
  both.erase(both.begin(), both.begin() + static_cast<long>(first.size()));
  std::vector<std::string> want(
      fix_lines_.begin() + static_cast<long>(first.size()), fix_lines_.end());
  if (both.size() + 1 == want.size()) want.erase(want.begin());
  EXPECT_EQ(both, want);
}

// Writes and syncs are counted from the run's first; the third write falls
// on the commit of an early note. "Fail to position" is the position that
// ends a note's chain, where its transaction commits.
const FaultCase kMidRunFaults[] = {
    {"DiskFull", "FAULT_WRITE=3:28",
     "Fail to position the file pointer: MRTX99", -1013},
    {"WriteError", "FAULT_WRITE=3:5",
     "Fail to position the file pointer: MRTX99", -1778},
    // The first sync is that of the WAL's header, at the first commit.
    {"SyncError", "FAULT_SYNC=1", "Fail to position the file pointer: MRTX99",
     -109},
};

INSTANTIATE_TEST_SUITE_P(Faults, MidRunFaultTest,
                         testing::ValuesIn(kMidRunFaults),
                         [](const testing::TestParamInfo<FaultCase>& info) {
                           return std::string(info.param.name);
                         });

// A read that the disk fails is an I/O error, not a damaged database. The
// database is larger than SQLite's page cache, so that the scans read from
// the file all through the run.
TEST_F(StorageFaultTest, AFailingReadIsReportedAsAnIOError) {
  const std::string db = dir_.File("large.db");
  ASSERT_EQ(
      Notedb({"generate", db, "--records", "20000", "--fix-percent", "10"})
          .exit_status,
      0);
  const CommandResult run = testing_support::RunRepairWithFaults(
      dir_.path(), db, {"FAULT_READ=400:5"});
  EXPECT_EQ(run.out, kFatalConsole);
  const std::string log = Log();
  EXPECT_EQ(LogLinesStarting(log, "Return Value: "),
            std::vector<std::string>{"Return Value: -1266\n"})
      << log;
  EXPECT_EQ(
      LogLinesStarting(log, "Error Message: Fail to retrieve the ").size(), 1u)
      << log;
  // Nothing split: no chain record is left without a head under its title.
  const CommandResult check = Notedb({"check", db});
  EXPECT_EQ(check.exit_status, 0) << check.out << check.err;
  EXPECT_EQ(check.out, "");
}

// A sync that fails when the database is closed, the last step of the run:
// every repair is made and logged, but the run must not claim success, as
// the repairs may not be on the disk.
TEST_F(StorageFaultTest, ASyncFailingAtTheCloseIsAFatalError) {
  const CommandResult run = RepairWithFault("FAULT_SYNC=2");
  EXPECT_EQ(run.exit_status, 0);
  EXPECT_EQ(run.out, kFatalConsole);
  const std::string log = Log();
  EXPECT_EQ(FixLines(log), fix_lines_);
  EXPECT_EQ(
      LogLinesStarting(log, "Error Message: "),
      std::vector<std::string>{"Error Message: Fail to close the database\n"});
  EXPECT_EQ(LogLinesStarting(log, "Return Value: "),
            std::vector<std::string>{"Return Value: -109\n"});
  EXPECT_EQ(LogLinesStarting(log, "Finished fixing"),
            std::vector<std::string>{});
}

}  // namespace
