// Real faults of the database and the run log, each met by the real
// Quillstone in a fresh directory: what the console and the log say, the exit
// status, and what the database holds afterwards.
#include <fcntl.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "repair_run.h"

namespace {

using testing_support::CommandResult;
using testing_support::FinishCommand;
using testing_support::FinishedConsole;
using testing_support::FixLine;
using testing_support::kFatalConsole;
using testing_support::kFatalPattern;
using testing_support::kFinishPattern;
using testing_support::kQuillstonePath;
using testing_support::kStartConsole;
using testing_support::kStartPattern;
using testing_support::Literal;
using testing_support::MakeRecord;
using testing_support::Matches;
using testing_support::ReadFile;
using testing_support::RecordBytes;
using testing_support::RepairRunTest;
using testing_support::Retitled;
using testing_support::RunCommand;
using testing_support::SnapshotFolder;
using testing_support::SortByKey;
using testing_support::StartCommand;
using testing_support::StartedCommand;
using testing_support::TempDir;
using testing_support::Totals;

constexpr char kPastMedical[] = "PAST MEDICAL HISTORY";
constexpr char kNoteFile[] = "MRTX01.DAT";

// The start line always has this length: its date and time have fixed
// widths.
constexpr size_t kStartLineLength = 70;

// The log of a run that ended in a failure of the database open: the start
// line and the fatal-error block naming the cause, the file and the check in
// `sourceFile` of the utility library that failed, by its path within the
// source tree.
std::string OpenFailurePattern(const std::string& cause,
                               const std::string& file,
                               const std::string& sourceFile, int call,
                               int returnValue) {
  return kStartPattern + std::string(kFatalPattern) +
         "Error Message: " + Literal(cause + ": " + file) +
         "\nFile: platform/utility/" + Literal(sourceFile) +
         "\nLine: [1-9][0-9]*\nCall: " + std::to_string(call) +
         "\nReturn Value: " + std::to_string(returnValue) + "\nFlag: 1\n";
}

// The folder's entries and contents, the run log left out.
std::map<std::string, std::string> FolderBesideTheLog(const std::string& dir) {
  std::map<std::string, std::string> snapshot = SnapshotFolder(dir);
  snapshot.erase("Quillstone.log");
  return snapshot;
}

class RealFaultTest : public RepairRunTest {
 protected:
  // Imports one note file of `count` notes to repair, one per patient
  // (PTIDs 1, 2, ...), each a titled head with an untitled sibling; returns
  // the titled heads.
  std::vector<RecordBytes> ImportRepairableNotes(int count) {
    for (int ptid = 1; ptid <= count; ++ptid) {
      heads_.push_back(MakeRecord(ptid, 5, kHeadSequence, kPastMedical, ptid));
      untitled_.push_back(MakeRecord(ptid, 5, kHeadSequence, "", 1000 + ptid));
    }
    std::vector<RecordBytes> records = heads_;
    records.insert(records.end(), untitled_.begin(), untitled_.end());
    Import({{kNoteFile, records}});
    return heads_;
  }

  // The records of the note file after a run that repaired every note.
  std::vector<RecordBytes> AllRepaired() const {
    std::vector<RecordBytes> records = untitled_;
    for (const RecordBytes& head : heads_) {
      records.push_back(Retitled(head, "PAST MEDICAL HISTORY 2"));
    }
    SortByKey(&records);
    return records;
  }

 private:
  std::vector<RecordBytes> heads_;
  std::vector<RecordBytes> untitled_;
};

// A database that cannot be opened as one ends the run at the open, in the
// fatal-error block, and is left exactly as it was: not a byte of the file
// changes and nothing is made beside it.
TEST_F(RealFaultTest, DatabaseThatCannotBeOpenedIsLeftAsItWas) {
  struct Case {
    const char* name;
    // Turns the valid database at `db` into the faulty one.
    void (*spoil)(const std::string& db, const std::string& flatFile);
    const char* cause;
    const char* sourceFile;
    int call;
    int returnValue;
    bool readable;  // whether notedb can still read the database
  };
  static const Case kCases[] = {
      {"a flat note file in the database's place",
       [](const std::string& db, const std::string& flatFile) {
         std::filesystem::copy_file(
             flatFile, db, std::filesystem::copy_options::overwrite_existing);
       },
       "Not a database file", "database_session.cpp", 5, -1026, false},
      {"a text file",
       [](const std::string& db, const std::string&) {
         std::ofstream(db, std::ios::trunc) << "halden.db\n";
       },
       "Not a database file", "database_session.cpp", 5, -1026, false},
      {"a database cut in half",
       [](const std::string& db, const std::string&) {
         std::filesystem::resize_file(db, std::filesystem::file_size(db) / 2);
       },
       "Database error (database disk image is malformed)",
       "database_session.cpp", 5, -1011, false},
      // The library refuses a file without write permission, even to the
      // superuser, who could write it all the same.
      {"a read-only database file",
       [](const std::string& db, const std::string&) {
         chmod(db.c_str(), 0444);
       },
       "Database file is read-only (Permission denied)", "file_checks.cpp", 2,
       -EACCES, true},
  };
  ImportRepairableNotes(3);
  const std::string dump = Dump();
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    TempDir scratch;
    const std::string db = scratch.File("halden.db");
    std::filesystem::copy_file(Db(), db);
    c.spoil(db, dir_.File(kNoteFile));
    const auto before = SnapshotFolder(scratch.path());

    const CommandResult run =
        RunCommand({kQuillstonePath}, scratch.path(), {"HALDEN_DB=" + db});

    EXPECT_EQ(run.exit_status, 0);
    EXPECT_EQ(run.out, kFatalConsole);
    const std::string log = ReadFile(scratch.File("Quillstone.log"));
    EXPECT_TRUE(Matches(log, OpenFailurePattern(c.cause, db, c.sourceFile,
                                                c.call, c.returnValue)))
        << log;
    EXPECT_EQ(FolderBesideTheLog(scratch.path()), before);
    if (c.readable) {
      EXPECT_EQ(Notedb({"dump", db}).out, dump);
    }
  }
}

// The log holds kFullLogSize bytes of earlier runs and may grow no further
// in the run (a file-size limit stands in for a full disk).
constexpr size_t kFullLogSize = 4096;

// Run by the child before Quillstone starts: a write beyond the limit fails
// (EFBIG) instead of killing the process.
void StopLogGrowth() {
  signal(SIGXFSZ, SIG_IGN);
  const struct rlimit limit = {kFullLogSize, kFullLogSize};
  setrlimit(RLIMIT_FSIZE, &limit);
}

// A regular log that takes no write would lose the only account of what the
// run changes: its start line does not reach the file, and the run stops
// before the database, saying why on standard error.
TEST_F(RealFaultTest, LogThatTakesNoWriteStopsBeforeTheDatabase) {
  ImportRepairableNotes(3);
  const std::string dump = Dump();
  const std::string earlier(kFullLogSize, '.');
  std::ofstream(dir_.File("Quillstone.log")) << earlier;
  const auto before = SnapshotFolder(dir_.path());

  StartedCommand started = StartCommand({kQuillstonePath}, dir_.path(),
                                        {"HALDEN_DB=" + Db()}, StopLogGrowth);
  const CommandResult run = FinishCommand(&started);

  EXPECT_EQ(run.exit_status, 0);
  EXPECT_EQ(run.out,
            std::string(kStartConsole) + "Can't open file: Quillstone.log\n\n");
  EXPECT_EQ(run.err,
            "Quillstone: Quillstone.log: the start line could not be written: "
            "the file-size limit is reached\n");
  EXPECT_EQ(SnapshotFolder(dir_.path()), before);
  EXPECT_EQ(Dump(), dump);
}

// The log holds kEarlierLogSize bytes of earlier runs; the run may let no
// file grow beyond kLimitedLogSize: room for the start line and part of a
// fix line. The database and its WAL file stay well below it.
constexpr size_t kEarlierLogSize = 1 << 20;
constexpr size_t kLimitedLogSize = kEarlierLogSize + 100;

// Run by the child before Quillstone starts: a write beyond the limit fails
// (EFBIG) instead of killing the process.
void LimitFileSize() {
  signal(SIGXFSZ, SIG_IGN);
  const struct rlimit limit = {kLimitedLogSize, kLimitedLogSize};
  setrlimit(RLIMIT_FSIZE, &limit);
}

// The log fills up during the run (a file-size limit stands in for a full
// disk): the start line fits, the first fix line only in part. The repairs
// go on; the console says that the log is not complete.
TEST_F(RealFaultTest, LogThatFillsUpDuringTheRunIsReportedAtTheEnd) {
  const std::vector<RecordBytes> heads = ImportRepairableNotes(3);
  const std::string earlier(kEarlierLogSize, '.');
  std::ofstream(dir_.File("Quillstone.log")) << earlier;

  StartedCommand started = StartCommand({kQuillstonePath}, dir_.path(),
                                        {"HALDEN_DB=" + Db()}, LimitFileSize);
  const CommandResult run = FinishCommand(&started);

  EXPECT_EQ(run.exit_status, 0);
  EXPECT_EQ(run.out, std::string(kStartConsole) +
                         "Can't close file: Quillstone.log\n" +
                         Totals(3, 0, 0) +
                         "See Quillstone.log for details on what notes got "
                         "fixed.\n");
  const std::string log = Log();
  ASSERT_EQ(log.size(), kLimitedLogSize);
  EXPECT_EQ(log.substr(0, kEarlierLogSize), earlier);
  const std::string cutFixLine = FixLine(heads[0]).substr(
      0, kLimitedLogSize - kEarlierLogSize - kStartLineLength);
  EXPECT_TRUE(
      Matches(log.substr(kEarlierLogSize), kStartPattern + Literal(cutFixLine)))
      << log.substr(kEarlierLogSize);
  EXPECT_EQ(Export(kNoteFile), AllRepaired());
}

// A run's log is a regular file, so a run cannot be held half-way by the
// test; the database is held the way a run holds it instead: exclusively,
// from its first read until it lets go.
TEST_F(RealFaultTest, SecondRunWhileTheFirstHoldsTheDatabaseChangesNothing) {
  ImportRepairableNotes(3);
  sqlite3* holder = nullptr;
  ASSERT_EQ(
      sqlite3_open_v2(Db().c_str(), &holder, SQLITE_OPEN_READWRITE, nullptr),
      SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(holder,
                         "PRAGMA locking_mode=EXCLUSIVE; BEGIN IMMEDIATE;"
                         "SELECT count(*) FROM note_record;",
                         nullptr, nullptr, nullptr),
            SQLITE_OK);
  TempDir second;
  const CommandResult rival =
      RunCommand({kQuillstonePath}, second.path(), {"HALDEN_DB=" + Db()});
  EXPECT_EQ(rival.exit_status, 0);
  EXPECT_EQ(rival.out, kFatalConsole);
  const std::string rivalLog = ReadFile(second.File("Quillstone.log"));
  EXPECT_TRUE(Matches(
      rivalLog, OpenFailurePattern("Database in use by another process", Db(),
                                   "database_session.cpp", 5, -1005)))
      << rivalLog;
  sqlite3_exec(holder, "COMMIT", nullptr, nullptr, nullptr);
  sqlite3_close(holder);

  const CommandResult run = Repair();
  EXPECT_EQ(run.exit_status, 0);
  EXPECT_EQ(run.out, FinishedConsole(3, 0, 0));
  EXPECT_EQ(Export(kNoteFile), AllRepaired());
}

}  // namespace
