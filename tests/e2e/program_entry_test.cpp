// The real Quillstone executable's command line and the guards around its
// run log: a run happens only when asked for, never twice at once in one
// folder, never through a symbolic link, and its console reaches a pipe even
// when it is killed.
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <unistd.h>

#include <csignal>
#include <fstream>
#include <string>
#include <vector>

#include "repair_run.h"

namespace {

using testing_support::CommandResult;
using testing_support::kQuillstonePath;
using testing_support::kStartConsole;
using testing_support::MakeRecord;
using testing_support::RepairRunTest;
using testing_support::RunCommand;
using testing_support::SnapshotFolder;

// A database with one note to repair, so that any run would change it.
class ProgramEntryTest : public RepairRunTest {
 protected:
  void SetUp() override {
    Import({{"MRTX01.DAT",
             {MakeRecord(1, 5, 9999, "PAST MEDICAL HISTORY", 1),
              MakeRecord(1, 5, 9999, "", 2)}}});
  }

  CommandResult Quillstone(const std::vector<std::string>& args) {
    std::vector<std::string> argv = {kQuillstonePath};
    argv.insert(argv.end(), args.begin(), args.end());
    return RunCommand(argv, dir_.path(), {"HALDEN_DB=" + Db()});
  }
};

TEST_F(ProgramEntryTest, ArgumentsNeverStartARun) {
  struct Case {
    std::vector<std::string> args;
    int status;
    bool usageOnStdout;  // else on stderr, with stdout empty
  };
  const Case kCases[] = {
      {{"--help"}, 0, true},     {{"-h"}, 0, true},
      {{"--dry-run"}, 2, false}, {{"-n"}, 2, false},
      {{"halden.db"}, 2, false}, {{"--help", "--version"}, 2, false},
      {{""}, 2, false},
  };
  const auto before = SnapshotFolder(dir_.path());
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.args[0]);
    const CommandResult run = Quillstone(c.args);
    EXPECT_EQ(run.exit_status, c.status);
    const std::string& usage = c.usageOnStdout ? run.out : run.err;
    EXPECT_NE(usage.find("usage: Quillstone"), std::string::npos) << usage;
    EXPECT_NE(usage.find("HALDEN_DB"), std::string::npos);
    EXPECT_NE(usage.find("notedb preview"), std::string::npos);
    if (!c.usageOnStdout) {
      EXPECT_EQ(run.out, "");
    }
    // No log, no side file, no byte of the database changed.
    EXPECT_EQ(SnapshotFolder(dir_.path()), before);
  }
}

TEST_F(ProgramEntryTest, VersionIsPrintedAndNothingElseHappens) {
  const auto before = SnapshotFolder(dir_.path());
  const CommandResult run = Quillstone({"--version"});
  EXPECT_EQ(run.exit_status, 0);
  EXPECT_EQ(run.out, "Quillstone " QUILLSTONE_VERSION "\n");
  EXPECT_EQ(SnapshotFolder(dir_.path()), before);
}

TEST_F(ProgramEntryTest, SecondRunInTheFolderFindsTheLogLockedAndStops) {
  const int held =
      open(dir_.File("Quillstone.log").c_str(), O_WRONLY | O_CREAT, 0600);
  ASSERT_GE(held, 0);
  ASSERT_EQ(flock(held, LOCK_EX | LOCK_NB), 0);
  const std::string dump = Dump();
  const CommandResult run = Repair();
  close(held);
  EXPECT_EQ(run.exit_status, 0);
  EXPECT_EQ(run.out,
            std::string(kStartConsole) + "Can't open file: Quillstone.log\n\n");
  EXPECT_EQ(run.err,
            "Quillstone: Quillstone.log: in use by another run of Quillstone "
            "in this folder\n");
  EXPECT_EQ(Log(), "");
  EXPECT_EQ(Dump(), dump);
  // Once the first run has let go, a run goes ahead.
  EXPECT_EQ(Repair().exit_status, 0);
  EXPECT_NE(Dump(), dump);
}

// A log that is a symbolic link is never written through, wherever it
// points: whoever may write the folder could otherwise have the run append to
// any file. The run stops before the database and says why.
TEST_F(ProgramEntryTest, SymbolicallyLinkedLogIsRefusedAndItsTargetUntouched) {
  testing_support::TempDir elsewhere;
  const std::string target = elsewhere.File("target");
  std::ofstream(target) << "a file of someone else's\n";
  ASSERT_EQ(symlink(target.c_str(), dir_.File("Quillstone.log").c_str()), 0);
  const std::string dump = Dump();
  const auto before = SnapshotFolder(dir_.path());
  const auto targetBefore = SnapshotFolder(elsewhere.path());

  const CommandResult run = Repair();

  EXPECT_EQ(run.exit_status, 0);
  EXPECT_EQ(run.out,
            std::string(kStartConsole) + "Can't open file: Quillstone.log\n\n");
  EXPECT_EQ(run.err,
            "Quillstone: Quillstone.log: is a symbolic link; the run log is "
            "never written through one\n");
  EXPECT_EQ(SnapshotFolder(elsewhere.path()), targetBefore);
  EXPECT_EQ(SnapshotFolder(dir_.path()), before);
  EXPECT_EQ(Dump(), dump);
}

// Files may not grow past kFileLimit bytes in the child: room for its
// first console line, none behind a log that holds more already, so that the
// start line kills it with SIGXFSZ.
constexpr rlim_t kFileLimit = 64;
void KillOnFirstLogWrite() {
  const struct rlimit files = {kFileLimit, kFileLimit};
  const struct rlimit noCore = {0, 0};
  setrlimit(RLIMIT_FSIZE, &files);
  setrlimit(RLIMIT_CORE, &noCore);
  signal(SIGXFSZ, SIG_DFL);
}

TEST_F(ProgramEntryTest, ConsoleLinesReachAPipeBeforeTheRunIsKilled) {
  const std::string earlier(2 * kFileLimit, 'x');
  std::ofstream(dir_.File("Quillstone.log")) << earlier;
  const std::string dump = Dump();
  testing_support::StartedCommand started =
      testing_support::StartCommand({kQuillstonePath}, dir_.path(),
                                    {"HALDEN_DB=" + Db()}, KillOnFirstLogWrite);
  const CommandResult run = testing_support::FinishCommand(&started);
  EXPECT_EQ(run.exit_status, -1);  // killed
  EXPECT_EQ(run.out, kStartConsole);
  EXPECT_EQ(Log(), earlier);
  EXPECT_EQ(Dump(), dump);
}

}  // namespace
