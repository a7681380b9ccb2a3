// The lines of the run log, byte for byte.
#include "log/run_log.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <string>

#include "counters/fix_counters.h"
#include "program_fixture.h"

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

TEST_F(RunLogTest, LogThatCannotBeOpenedIsReportedOnTheConsole) {
  // A directory in the log's place cannot be opened for appending.
  ASSERT_EQ(mkdir(dir_.File("Quillstone.log").c_str(), 0755), 0);
  testing::internal::CaptureStdout();
  EXPECT_FALSE(OpenRunLog());
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "Can't open file: Quillstone.log\n\n");
  EXPECT_TRUE(fake::Calls().empty());
}

TEST_F(RunLogTest, NewLogIsReadableByItsOwnerOnly) {
  ASSERT_TRUE(OpenRunLog());
  CloseRunLog(false);
  struct stat info;
  ASSERT_EQ(stat(dir_.File("Quillstone.log").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0600u);
}

// Logs that would block the run or mix two runs' lines take the road of a
// log that cannot be opened, at once.
TEST_F(RunLogTest, LogThatIsNoPlainFileOrIsInUseIsNotOpened) {
  struct Case {
    const char* name;
    void (*place)(const std::string& path, int* held);
  };
  const Case kCases[] = {
      // Opening a FIFO for writing waits for a reader: it must not.
      {"FIFO", [](const std::string& path,
                  int*) { ASSERT_EQ(mkfifo(path.c_str(), 0600), 0); }},
      {"locked by another run",
       [](const std::string& path, int* held) {
         *held = open(path.c_str(), O_WRONLY | O_CREAT, 0600);
         ASSERT_GE(*held, 0);
         ASSERT_EQ(flock(*held, LOCK_EX | LOCK_NB), 0);
       }},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    Restart();
    const std::string path = dir_.File("Quillstone.log");
    int held = -1;
    c.place(path, &held);
    testing::internal::CaptureStdout();
    EXPECT_FALSE(OpenRunLog());
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Can't open file: Quillstone.log\n\n");
    EXPECT_EQ(RunLog, nullptr);
    EXPECT_TRUE(fake::Calls().empty());
    if (held >= 0) close(held);
    unlink(path.c_str());
  }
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

TEST_F(RunLogTest, LogThatTakesNoWriteIsReportedLikeOneThatCannotBeOpened) {
  if (access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full";
  ASSERT_EQ(symlink("/dev/full", dir_.File("Quillstone.log").c_str()), 0);
  testing::internal::CaptureStdout();
  EXPECT_FALSE(OpenRunLog());
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "Can't open file: Quillstone.log\n\n");
  EXPECT_EQ(RunLog, nullptr);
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

}  // namespace
}  // namespace program_testing
