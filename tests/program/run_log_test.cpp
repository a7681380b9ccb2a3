// The lines of the run log, byte for byte, and the causes for which it is
// not opened.
#include "log/run_log.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "counters/fix_counters.h"
#include "program_fixture.h"
#include "run_driver.h"

namespace program_testing {
namespace {

using RunLogTest = ProgramTest;

TEST_F(RunLogTest, RunWithoutRepairsWritesStartTotalsAndFinish) {
  ASSERT_TRUE(OpenRunLog());
  EXPECT_EQ(LogText(), kStartLine);
  CloseRunLog(false);
  EXPECT_EQ(LogText(), kStartLine + ClosingLines(0, 0, 0));
  EXPECT_EQ(RunLog, nullptr);
}

TEST_F(RunLogTest, ClosingTakesItsOwnStampAndWritesTheCounters) {
  ASSERT_TRUE(OpenRunLog());
  PastMedicalHistoryFixed = 3;
  SocialHistoryFixed = 12;
  FamilyHistoryFixed = 1;
  fake::Reset();
  CloseRunLog(false);
  EXPECT_EQ(LogText(), kStartLine + ClosingLines(3, 12, 1));
  EXPECT_EQ(fake::CallsOf("Halden_GetDate").size(), 1u);
}

TEST_F(RunLogTest, FatalCloseWritesNoTotals) {
  ASSERT_TRUE(OpenRunLog());
  CloseRunLog(true);
  EXPECT_EQ(LogText(), kStartLine);
}

TEST_F(RunLogTest, RunsAppendBehindEarlierContent) {
  {
    std::ofstream earlier(dir_.File("Quillstone.log"));
    earlier << "earlier run\n";
  }
  for (int run = 0; run < 2; ++run) {
    ASSERT_TRUE(OpenRunLog());
    CloseRunLog(false);
  }
  const std::string block = kStartLine + ClosingLines(0, 0, 0);
  EXPECT_EQ(LogText(), "earlier run\n" + block + block);
}

TEST_F(RunLogTest, NewLogIsReadableByItsOwnerOnly) {
  ASSERT_TRUE(OpenRunLog());
  CloseRunLog(false);
  struct stat info;
  ASSERT_EQ(stat(dir_.File("Quillstone.log").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0600u);
}

TEST_F(RunLogTest, LockIsHeldFromOpenToClose) {
  ASSERT_TRUE(OpenRunLog());
  const int other = open(dir_.File("Quillstone.log").c_str(), O_WRONLY);
  ASSERT_GE(other, 0);
  EXPECT_NE(flock(other, LOCK_EX | LOCK_NB), 0);
  CloseRunLog(false);
  EXPECT_EQ(flock(other, LOCK_EX | LOCK_NB), 0);
  close(other);
}

// Points the log's stream at /dev/full, or back at the log file, so that
// the next writes fail or succeed.
void RedirectRunLog(const char* path) {
  const int fd = open(path, O_WRONLY | O_APPEND);
  ASSERT_GE(fd, 0) << path;
  ASSERT_GE(dup2(fd, fileno(RunLog)), 0);
  close(fd);
}

TEST_F(RunLogTest, LinesLostDuringTheRunAreReportedWhenTheLogIsClosed) {
  if (access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full";
  struct Case {
    const char* name;
    bool loseFixLine;
    bool writeMoreAfterwards;
    bool fatal;
    const char* console;
    std::string log;
  };
  const std::string fixLine =
      "Fixed Record: PTID - 1, Date - 2, Time - 3, Record Type - 5, Note "
      "Title - T\n";
  const Case kCases[] = {
      {"nothing lost", false, true, false, "",
       kStartLine + fixLine + fixLine + ClosingLines(0, 0, 0)},
      {"fix line lost, closed after a fatal error", true, false, true,
       "Can't close file: Quillstone.log\n", kStartLine},
      // The error stays reported even when later lines reach the file.
      {"fix line lost, later lines written", true, true, false,
       "Can't close file: Quillstone.log\n",
       kStartLine + fixLine + ClosingLines(0, 0, 0)},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    Restart();
    ASSERT_TRUE(OpenRunLog());
    if (c.loseFixLine) RedirectRunLog("/dev/full");
    WriteFixLine(1, 2, 3, 5, "T");
    if (c.loseFixLine) RedirectRunLog(dir_.File("Quillstone.log").c_str());
    if (c.writeMoreAfterwards) WriteFixLine(1, 2, 3, 5, "T");

    testing::internal::CaptureStdout();
    CloseRunLog(c.fatal);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), c.console);
    EXPECT_EQ(RunLog, nullptr);
    EXPECT_EQ(LogText(), c.log);
  }
}

// A sync that fails leaves the run's lines perhaps not on the disk: the
// close says so like a failed close. A pipe takes the lines but no sync.
TEST_F(RunLogTest, FailedSyncIsReportedWhenTheLogIsClosed) {
  ASSERT_TRUE(OpenRunLog());
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  ASSERT_GE(dup2(ends[1], fileno(RunLog)), 0);
  close(ends[1]);
  testing::internal::CaptureStdout();
  CloseRunLog(true);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "Can't close file: Quillstone.log\n");
  close(ends[0]);
}

using RunLogLineTest = OpenLogTest;

TEST_F(RunLogLineTest, FixLineShowsTheOldTitleAndTheSignedType) {
  struct Case {
    int32_t ptid, date, time;
    int recordType;
    std::string title;
    std::string expected;
  };
  const Case kCases[] = {
      {1234, 20140421, 1530, 5, kPastMedical + std::string(30, ' '),
       "Fixed Record: PTID - 1234, Date - 20140421, Time - 1530, Record Type "
       "- 5, Note Title - PAST MEDICAL HISTORY                              "
       "\n"},
      {77, 19990101, 0, -5, kPastMedical,
       "Fixed Record: PTID - 77, Date - 19990101, Time - 0, Record Type - -5, "
       "Note Title - PAST MEDICAL HISTORY\n"},
      {-2, -1, 235959, -7, "",
       "Fixed Record: PTID - -2, Date - -1, Time - 235959, Record Type - -7, "
       "Note Title - \n"},
  };
  std::string expected = kStartLine;
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.expected);
    WriteFixLine(c.ptid, c.date, c.time, c.recordType, c.title.c_str());
    expected += c.expected;
    // Each line is in the file as soon as it is written.
    EXPECT_EQ(LogText(), expected);
  }
}

TEST_F(RunLogLineTest, FatalErrorBlockPrintsTheErrorRecord) {
  ErrorInfo info = {};
  std::strcpy(info.Message, "Fail to retrieve the MRTX97 record");
  std::strcpy(info.File, "/src/notes/note_scan.cpp");
  info.Line = 61;
  info.Call = 1;
  info.ReturnValue = -1266;
  info.Flag = 1;
  WriteFatalErrorBlock(&info);
  EXPECT_EQ(LogText(),
            std::string(kStartLine) +
                "Fatal error occurred on 04/21/2014 at 07:05:48 PM.\n"
                "Error Message: Fail to retrieve the MRTX97 record\n"
                "File: /src/notes/note_scan.cpp\n"
                "Line: 61\n"
                "Call: 1\n"
                "Return Value: -1266\n"
                "Flag: 1\n");
}

TEST_F(RunLogLineTest, FatalErrorBlockStopsAtTheEndOfEachTextField) {
  ErrorInfo info;
  std::memset(info.Message, 'M', sizeof info.Message);
  std::memset(info.File, 'F', sizeof info.File);
  info.Line = 0x41414141;  // text-like bytes behind File
  info.Call = -1;
  info.ReturnValue = 0;
  info.Flag = 2;
  WriteFatalErrorBlock(&info);
  EXPECT_EQ(LogText(),
            std::string(kStartLine) +
                "Fatal error occurred on 04/21/2014 at 07:05:48 PM.\n"
                "Error Message: " +
                std::string(128, 'M') + "\n" +
                "File: " + std::string(256, 'F') + "\n" +
                "Line: 1094795585\n"
                "Call: -1\n"
                "Return Value: 0\n"
                "Flag: 2\n");
}

// The working folder as a test of an unopenable log leaves it: each entry by
// name, a regular file with its content, a symbolic link with its target,
// anything else by its kind (a FIFO is never opened: that would block).
std::map<std::string, std::string> FolderState(const std::string& folder) {
  std::map<std::string, std::string> state;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    const std::string path = entry.path().string();
    struct stat info;
    if (lstat(path.c_str(), &info) != 0) continue;
    std::string& described = state[entry.path().filename().string()];
    if (S_ISREG(info.st_mode)) {
      described = testing_support::ReadFile(path);
    } else if (S_ISLNK(info.st_mode)) {
      described = "<link to " + std::filesystem::read_symlink(path).string();
    } else {
      described = "<kind " + std::to_string(info.st_mode & S_IFMT) + ">";
    }
  }
  return state;
}

// What a case changed in the process, undone after the run.
struct Arrangement {
  std::string folder;  // the test's working folder
  int heldLock = -1;   // a descriptor holding the log's lock
  bool fileSizeLimited = false;
  struct rlimit savedLimit = {};  // the file-size limit to give back
  bool unprivileged = false;      // the effective user is kNobody
};

// The user a root run drops to, whom file modes stop.
constexpr uid_t kNobody = 65534;

// Earlier content of a log that may grow no further.
constexpr size_t kFullLogSize = 4096;

// One cause for the log not to open: how it is arranged, and the reason
// the run gives on standard error.
struct UnopenableLog {
  const char* name;
  void (*arrange)(Arrangement* arrangement);
  const char* reason;
};

const UnopenableLog kUnopenableLogs[] = {
    {"MissingFolder",
     [](Arrangement* a) {
       const std::string gone = a->folder + "/gone";
       ASSERT_EQ(mkdir(gone.c_str(), 0700), 0);
       ASSERT_EQ(chdir(gone.c_str()), 0);
       ASSERT_EQ(rmdir(gone.c_str()), 0);
     },
     "the working folder no longer exists"},
    {"FolderNotWritable",
     [](Arrangement* a) {
       ASSERT_EQ(chmod(a->folder.c_str(), 0555), 0);
       if (geteuid() == 0) {
         if (seteuid(kNobody) != 0) GTEST_SKIP() << "cannot become nobody";
         a->unprivileged = true;
       }
     },
     "permission denied: this user may not write the log or its folder"},
    {"Folder",
     [](Arrangement*) { ASSERT_EQ(mkdir("Quillstone.log", 0700), 0); },
     "not a regular file (a folder)"},
    // Opening a FIFO for writing waits for a reader: the run must not.
    {"Fifo", [](Arrangement*) { ASSERT_EQ(mkfifo("Quillstone.log", 0600), 0); },
     "not a regular file (a FIFO or a device with no reader)"},
    // A device such as /dev/null would swallow the run's account.
    {"Device",
     [](Arrangement*) {
       if (mknod("Quillstone.log", S_IFCHR | 0600, makedev(1, 3)) != 0) {
         GTEST_SKIP() << "cannot make a device here: " << std::strerror(errno);
       }
     },
     "not a regular file (a device)"},
    // A regular log that cannot grow: the start line does not reach it.
    {"FullLogFile",
     [](Arrangement* a) {
       std::ofstream("Quillstone.log") << std::string(kFullLogSize, '.');
       ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &a->savedLimit), 0);
       signal(SIGXFSZ, SIG_IGN);
       const struct rlimit limit = {kFullLogSize, a->savedLimit.rlim_max};
       ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
       a->fileSizeLimited = true;
     },
     "the start line could not be written: the file-size limit is reached"},
    {"LockedByAnotherRun",
     [](Arrangement* a) {
       a->heldLock = open("Quillstone.log", O_WRONLY | O_CREAT, 0600);
       ASSERT_GE(a->heldLock, 0);
       ASSERT_EQ(flock(a->heldLock, LOCK_EX | LOCK_NB), 0);
     },
     "in use by another run of Quillstone in this folder"},
    // Whoever may write the folder could point the log at any file.
    {"SymbolicLink",
     [](Arrangement*) {
       std::ofstream("elsewhere") << "not the run log\n";
       ASSERT_EQ(symlink("elsewhere", "Quillstone.log"), 0);
     },
     "is a symbolic link; the run log is never written through one"},
};

// Failure messages name a case by its name.
void PrintTo(const UnopenableLog& cause, std::ostream* out) {
  *out << cause.name;
}

class UnopenableLogTest : public ProgramTest,
                          public testing::WithParamInterface<UnopenableLog> {
 protected:
  // Gives back what the case changed, so that the test can read its results
  // and the fixture clean up.
  void Undo() {
    if (arrangement_.unprivileged) {
      ASSERT_EQ(seteuid(0), 0);
      arrangement_.unprivileged = false;
    }
    if (arrangement_.fileSizeLimited) {
      setrlimit(RLIMIT_FSIZE, &arrangement_.savedLimit);
      signal(SIGXFSZ, SIG_DFL);
      arrangement_.fileSizeLimited = false;
    }
    if (arrangement_.heldLock >= 0) close(arrangement_.heldLock);
    arrangement_.heldLock = -1;
    chmod(dir_.path().c_str(), 0700);
    ASSERT_EQ(chdir(dir_.path().c_str()), 0);
  }

  void TearDown() override {
    Undo();
    ProgramTest::TearDown();
  }

  Arrangement arrangement_{dir_.path()};
};

// Whatever keeps the log from opening, or its first line from reaching it,
// the console says "Can't open file", standard error says why, the folder
// is left as it was, and the run touches no database: no note is retitled.
TEST_P(UnopenableLogTest, RunStopsBeforeTheDatabaseAndSaysWhy) {
  const RecordBytes head = Head(7, kPastMedical, 5, 1);
  fake::Put(fake::AddNoteFile(), head);
  fake::Put(0, Head(7, "", 5, 2));
  const std::vector<RecordBytes> records = fake::Records(0);
  GetParam().arrange(&arrangement_);
  if (IsSkipped() || HasFatalFailure()) return;
  const auto before = FolderState(dir_.path());

  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  const int status = RunQuillstone();
  Undo();
  const std::string out = testing::internal::GetCapturedStdout();
  const std::string err = testing::internal::GetCapturedStderr();

  EXPECT_EQ(status, 0);
  EXPECT_EQ(out,
            "Running pre 11.0 conversion fixes\n"
            "Can't open file: Quillstone.log\n\n");
  EXPECT_EQ(err, std::string("Quillstone: Quillstone.log: ") +
                     GetParam().reason + "\n");
  EXPECT_EQ(RunLog, nullptr);
  EXPECT_EQ(FolderState(dir_.path()), before);
  for (const std::string& call : fake::Calls()) {
    EXPECT_TRUE(call.rfind("Halden_GetDate", 0) == 0 ||
                call.rfind("Halden_FormatDate", 0) == 0 ||
                call.rfind("Halden_GetTime", 0) == 0 ||
                call.rfind("Halden_FormatTime", 0) == 0)
        << "a database call: " << call;
  }
  EXPECT_EQ(fake::Records(0), records);
}

INSTANTIATE_TEST_SUITE_P(Causes, UnopenableLogTest,
                         testing::ValuesIn(kUnopenableLogs),
                         [](const testing::TestParamInfo<UnopenableLog>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
}  // namespace program_testing
