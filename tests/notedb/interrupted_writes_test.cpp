// Writes stopped half-way, by a signal raised at a chosen write of notedb
// (signal_preload.cpp), never by a clock: a new database never appears
// under its name unfinished, an existing one stays as it was, and what a
// kill leaves is cleared by the next run.
#include <signal.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>

#include "folder_state.h"
#include "notedb_fixture.h"

namespace notedb_test {
namespace {

using testing_support::CommandResult;
using testing_support::MakeRecord;
using testing_support::ReadFile;

class InterruptedWriteTest : public NotedbTest {
 protected:
  // big.dat: enough records that a database of them takes hundreds of
  // writes.
  void SetUp() override {
    std::vector<testing_support::RecordBytes> records;
    for (int32_t ptid = 1; ptid <= 2000; ++ptid) {
      records.push_back(MakeRecord(ptid, static_cast<int16_t>(5 + ptid % 3),
                                   9999, "HISTORY REVIEWED",
                                   static_cast<uint32_t>(ptid)));
    }
    testing_support::WriteRecordFile(Path("big.dat"), records);
  }

  // Runs notedb with `args` and the preload, `env` and `more_env` its
  // settings. (A sanitized notedb would refuse a library loaded ahead of its
  // runtime.)
  CommandResult Run(const std::vector<std::string>& args,
                    const std::string& env,
                    const std::vector<std::string>& more_env = {}) const {
    std::vector<std::string> argv = {NOTEDB_PATH};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<std::string> settings = {
        "LD_PRELOAD=" SIGNAL_PRELOAD_PATH,
        "ASAN_OPTIONS=verify_asan_link_order=0", env};
    settings.insert(settings.end(), more_env.begin(), more_env.end());
    testing_support::StartedCommand command =
        testing_support::StartCommand(argv, dir_.path(), settings);
    return testing_support::FinishCommand(&command);
  }

  // Runs `args` to the end and returns how many writes it made.
  long WritesOf(const std::vector<std::string>& args,
                const std::vector<std::string>& more_env = {}) const {
    const CommandResult result =
        Run(args, "COUNT_WRITES_TO=" + Path("writes.txt"), more_env);
    EXPECT_EQ(result.exit_status, 0) << result.err;
    const long writes = std::atol(ReadFile(Path("writes.txt")).c_str());
    std::filesystem::remove(Path("writes.txt"));
    EXPECT_GT(writes, 10);
    return writes;
  }

  // Runs `args` with `signal_number` raised at its write number `write`.
  CommandResult RunStopped(
      const std::vector<std::string>& args, long write, int signal_number,
      const std::vector<std::string>& more_env = {}) const {
    return Run(args,
               "SIGNAL_AT_WRITE=" + std::to_string(write) + ":" +
                   std::to_string(signal_number),
               more_env);
  }
};

TEST_F(InterruptedWriteTest, ASignalWhileANewDatabaseIsWrittenLeavesNothing) {
  const std::vector<std::string> kCommands[] = {
      {"import", "new.db", "big.dat"},
      {"generate", "new.db", "--records", "3000"},
  };
  const std::pair<int, const char*> kSignals[] = {
      {SIGINT, "SIGINT"}, {SIGTERM, "SIGTERM"}, {SIGHUP, "SIGHUP"}};
  for (const auto& args : kCommands) {
    const long writes = WritesOf(args);
    const std::string made = Snapshot("new.db");
    std::filesystem::remove(Path("new.db"));
    const auto before = StateOf(dir_.path());
    // The first write, one in the middle, the last.
    for (const long write : {1L, writes / 2, writes}) {
      for (const auto& [signal_number, name] : kSignals) {
        SCOPED_TRACE(args[0] + " write " + std::to_string(write) + " " + name);
        const CommandResult result = RunStopped(args, write, signal_number);
        EXPECT_EQ(result.term_signal, signal_number);
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.err, std::string("notedb: new.db: interrupted by ") +
                                  name + "; nothing was written\n");
        EXPECT_EQ(StateOf(dir_.path()), before);
      }
    }
    // Nothing stands in the way of the next run.
    EXPECT_EQ(WritesOf(args), writes);
    EXPECT_EQ(Snapshot("new.db"), made);
    std::filesystem::remove(Path("new.db"));
  }
}

// The temporary databases of new.db in `folder`, by name.
std::vector<std::string> Leftovers(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& [name, state] : StateOf(folder)) {
    if (name.rfind(".new.db.notedb-", 0) == 0 &&
        name.compare(name.size() - 4, 4, ".tmp") == 0) {
      names.push_back(name);
    }
  }
  return names;
}

TEST_F(InterruptedWriteTest, AKilledBuildIsClearedByTheNextRun) {
  const std::vector<std::string> import = {"import", "new.db", "big.dat"};
  const long writes = WritesOf(import);
  const std::string made = Snapshot("new.db");
  std::filesystem::remove(Path("new.db"));

  const CommandResult killed = RunStopped(import, writes / 2, SIGKILL);
  EXPECT_EQ(killed.term_signal, SIGKILL);
  EXPECT_FALSE(std::filesystem::exists(Path("new.db")));
  const std::vector<std::string> left = Leftovers(dir_.path());
  ASSERT_EQ(left.size(), 1u);
  // A file of the same form whose process still runs: this test's.
  const std::string live =
      ".new.db.notedb-" + std::to_string(getpid()) + ".tmp";
  std::ofstream(Path(live)) << "not ours to remove";

  const CommandResult next = Notedb(import);
  EXPECT_EQ(next.exit_status, 0) << next.err;
  EXPECT_NE(next.err.find("notedb: " + left[0] +
                          ": removed: an unfinished database that notedb "
                          "process "),
            std::string::npos)
      << next.err;
  EXPECT_NE(next.err.find("notedb: " + live + ": left alone: notedb process " +
                          std::to_string(getpid()) + " may still be building"),
            std::string::npos)
      << next.err;
  EXPECT_EQ(Leftovers(dir_.path()), std::vector<std::string>{live});
  EXPECT_EQ(ReadFile(Path(live)), "not ours to remove");
  EXPECT_EQ(Snapshot("new.db"), made);
}

TEST_F(InterruptedWriteTest, AStoppedImportLeavesAnExistingDatabaseAsItWas) {
  testing_support::WriteRecordFile(
      Path("base.dat"), {MakeRecord(1, 5, 9999, "PAST MEDICAL HISTORY")});
  ASSERT_EQ(Notedb({"import", "notes.db", "base.dat"}).exit_status, 0);
  std::filesystem::copy_file(Path("notes.db"), Path("count.db"));
  const long writes = WritesOf({"import", "count.db", "big.dat"});
  const std::string before = Snapshot("notes.db");
  const std::vector<std::string> import = {"import", "notes.db", "big.dat"};
  struct Case {
    long write;
    int signal_number;
    const char* err;  // "" for a kill, which says nothing
  };
  const Case kCases[] = {
      {1, SIGINT,
       "notedb: notes.db: interrupted by SIGINT; nothing was written: the "
       "database is as it was\n"},
      {writes / 2, SIGTERM,
       "notedb: notes.db: interrupted by SIGTERM; nothing was written: the "
       "database is as it was\n"},
      {writes / 2, SIGKILL, ""},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::to_string(c.write) + " " + strsignal(c.signal_number));
    const CommandResult result = RunStopped(import, c.write, c.signal_number);
    EXPECT_EQ(result.term_signal, c.signal_number);
    EXPECT_EQ(result.err, c.err);
    EXPECT_EQ(Snapshot("notes.db"), before);
  }
  const CommandResult next = Notedb(import);
  EXPECT_EQ(next.exit_status, 0) << next.err;
  EXPECT_EQ(Snapshot("notes.db"), Snapshot("count.db"));
}

TEST_F(InterruptedWriteTest, AnImportStoppedWhileItSortsLeavesNothing) {
  // big.dat is out of key order (its RecordTypes take turns); sorted/big.dat
  // holds the same records in key order, which import adds as they come. In
  // runs of 10 records the sort of big.dat writes 200 runs to its scratch
  // file before the database is written at all; the database then takes
  // the same writes for both files.
  std::filesystem::create_directory(Path("sorted"));
  std::vector<testing_support::RecordBytes> sorted;
  for (int16_t type = 5; type <= 7; ++type) {
    for (int32_t ptid = 1; ptid <= 2000; ++ptid) {
      if (5 + ptid % 3 != type) continue;
      sorted.push_back(MakeRecord(ptid, type, 9999, "HISTORY REVIEWED",
                                  static_cast<uint32_t>(ptid)));
    }
  }
  testing_support::WriteRecordFile(Path("sorted/big.dat"), sorted);
  const std::vector<std::string> kRuns = {"NOTEDB_SORT_RUN_RECORDS=10"};
  testing_support::WriteRecordFile(
      Path("base.dat"), {MakeRecord(1, 5, 9999, "PAST MEDICAL HISTORY")});
  ASSERT_EQ(Notedb({"import", "notes.db", "base.dat"}).exit_status, 0);
  std::filesystem::copy_file(Path("notes.db"), Path("count.db"));
  const long unsorted_writes =
      WritesOf({"import", "count.db", "big.dat"}, kRuns);
  std::filesystem::remove(Path("count.db"));
  std::filesystem::copy_file(Path("notes.db"), Path("count.db"));
  const long sort_writes =
      unsorted_writes - WritesOf({"import", "count.db", "sorted/big.dat"});
  std::filesystem::remove(Path("count.db"));
  EXPECT_GE(sort_writes, 200);

  const std::string before = Snapshot("notes.db");
  // What SQLite keeps beside a database in write-ahead mode while it is open,
  // and a kill leaves.
  const auto names = [this] {
    std::vector<std::string> found;
    for (const auto& [name, state] : StateOf(dir_.path())) {
      if (name != "notes.db-wal" && name != "notes.db-shm") {
        found.push_back(name);
      }
    }
    return found;
  };
  const std::vector<std::string> names_before = names();
  const std::pair<int, const char*> kSignals[] = {
      {SIGINT,
       "notedb: notes.db: interrupted by SIGINT; nothing was written: the "
       "database is as it was\n"},
      {SIGKILL, ""}};
  for (const auto& [signal_number, err] : kSignals) {
    SCOPED_TRACE(strsignal(signal_number));
    const CommandResult result =
        RunStopped({"import", "notes.db", "big.dat"}, sort_writes / 2,
                   signal_number, kRuns);
    EXPECT_EQ(result.term_signal, signal_number);
    EXPECT_EQ(result.err, err);
    EXPECT_EQ(Snapshot("notes.db"), before);
    // No run of the sort is left anywhere in the folder.
    EXPECT_EQ(names(), names_before);
  }
}

}  // namespace
}  // namespace notedb_test
