// A run interrupted by SIGINT, SIGTERM or SIGHUP: the preloaded library sends
// the signal at a chosen event of the run (at a note's commit, or while its
// fix line is being written), so the test knows where it landed. The run
// finishes that note and its fix line, then stops; a second run finishes the
// repair, and the two leave what one uninterrupted run leaves.
#include <signal.h>

#include <filesystem>
#include <string>
#include <vector>

#include "repair_run.h"

namespace {

using testing_support::CommandResult;
using testing_support::FixLines;
using testing_support::kStartConsole;
using testing_support::kStartPattern;
using testing_support::Literal;
using testing_support::Matches;
using testing_support::RepairRunTest;

constexpr int kNotes = 12;

class InterruptionTest : public RepairRunTest {
 protected:
  // Patients 1 to kNotes, each with a past medical history note of three
  // records to retitle beside an untitled one.
  void SetUp() override {
    Import({{"MRTX01.DAT", testing_support::NotesToRepair(kNotes, 3)}});
  }

  // Runs the repair on `db` with `signal` sent at the preloaded library's
  // event `event`.
  CommandResult RepairWithSignal(const std::string& db, int signal,
                                 const std::string& event) {
    return testing_support::RunRepairWithFaults(
        dir_.path(), db,
        {"FAULT_KILL=" + event, "FAULT_KILL_SIGNAL=" + std::to_string(signal)});
  }
};

TEST_F(InterruptionTest, RunStopsAfterTheNoteItIsRewritingWithItsFixLine) {
  // What one uninterrupted run leaves.
  const std::string whole = dir_.File("whole.db");
  std::filesystem::copy_file(Db(), whole);
  ASSERT_EQ(Repair(whole).exit_status, 0);
  const std::vector<std::string> allLines = FixLines(Log());
  ASSERT_EQ(allLines.size(), static_cast<size_t>(kNotes));
  const std::string uninterrupted = Notedb({"dump", whole}).out;

  struct Case {
    const char* name;
    int signal;
    std::string event;
    size_t notes;  // retitled and logged when the run stops
  };
  // The log's first flush is the start line; note k's commit is the first
  // write to the WAL after the fix line of note k - 1.
  const Case kCases[] = {
      {"SIGINT at the commit of note 4", SIGINT, "wal:4", 4},
      {"SIGTERM at the commit of note 1", SIGTERM, "wal:1", 1},
      {"SIGHUP while the fix line of note 7 is written", SIGHUP, "log-before:8",
       7},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(dir_.File("Quillstone.log"));
    const std::string db =
        dir_.File(std::string("case") + std::to_string(c.signal) + ".db");
    std::filesystem::copy_file(Db(), db);

    const CommandResult stopped = RepairWithSignal(db, c.signal, c.event);
    EXPECT_EQ(stopped.term_signal, 0);
    EXPECT_EQ(stopped.exit_status, 0);
    EXPECT_EQ(stopped.out, kStartConsole);
    EXPECT_EQ(stopped.err,
              "Quillstone: interrupted: the run stopped after the note it was "
              "rewriting; every note is whole, and each retitled note has its "
              "line in Quillstone.log. Run Quillstone again to finish the "
              "repair.\n");
    // The start line and the fix lines of the notes retitled, then nothing:
    // the section ends as a killed run's, without totals or finish line.
    const std::string log = Log();
    std::string logged;
    for (size_t i = 0; i < c.notes; ++i) logged += allLines[i];
    EXPECT_TRUE(Matches(log, kStartPattern + Literal(logged))) << log;
    const CommandResult checked = Notedb({"check", db});
    EXPECT_EQ(checked.exit_status, 0) << checked.out << checked.err;

    // The run again: the rest of the notes, and the database of one run.
    ASSERT_EQ(Repair(db).exit_status, 0);
    const std::string both = Log();
    EXPECT_EQ(FixLines(both), allLines);
    EXPECT_NE(both.find("Finished", log.size()), std::string::npos);
    EXPECT_EQ(Notedb({"dump", db}).out, uninterrupted);
  }
}

}  // namespace
