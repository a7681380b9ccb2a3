// The whole run against the fake: console, run log, library calls and what
// stays in the note files.
#include "run_driver.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <regex>
#include <string>
#include <vector>

#include "libraries/record_file.h"
#include "program_fixture.h"

namespace program_testing {
namespace {

// Every expected console text in these tests begins with this line, even when the log cannot be
// opened.
constexpr char kConsoleStart[] = "Running pre 11.0 conversion fixes\n";
// Printed in place of the totals when a run stops on a fatal error; the fatal cases expect it
// straight after kConsoleStart.
constexpr char kConsoleFatal[] =
    "Fatal error occurred see Quillstone.log file.\n";

// Counts appear in the order past medical, social, family; ConsoleTotals(2, 1, 0) gives 2, 1 and 0
// on the three lines, then the pointer to the log.
std::string ConsoleTotals(int pastMedical, int social, int family) {
  return "Number of Past Medical History Notes fixed: " +
         std::to_string(pastMedical) +
         "\nNumber of Social History Notes fixed: " + std::to_string(social) +
         "\nNumber of Family History Notes fixed: " + std::to_string(family) +
         "\nSee Quillstone.log for details on what notes got fixed.\n";
}

// Line is text rather than a number so that a caller can pass the "<line>" placeholder left by
// WithoutSourcePlace.
std::string FatalBlock(const std::string& message, const std::string& file,
                       const std::string& line, int call, int returnValue,
                       int flag) {
  // The stamp is the one GetRunStamp yields against the fake, as run_stamp_test checks.
  return "Fatal error occurred on 04/21/2014 at 07:05:48 PM.\n"
         "Error Message: " +
         message + "\nFile: " + file + "\nLine: " + line +
         "\nCall: " + std::to_string(call) +
         "\nReturn Value: " + std::to_string(returnValue) +
         "\nFlag: " + std::to_string(flag) + "\n";
}

// The log with the File and Line of a failure inside the program replaced by
// "<notes/name>" and "<line>".
std::string WithoutSourcePlace(const std::string& log) {
  // Only a path ending in notes/ plus lowercase letters or underscores and ".cpp", followed by a
  // line above zero, matches. "File: /x/notes/note_retitle.cpp\nLine: 73\n" becomes "File:
  // <notes/note_retitle.cpp>\nLine: <line>\n", while "File: dbopen.cpp" has no slash and stays as
  // it is.
  static const std::regex kPlace(
      "File: [^\n]*/(notes/[a-z_]+\\.cpp)\nLine: [1-9][0-9]*\n");
  return std::regex_replace(log, kPlace, "File: <$1>\nLine: <line>\n");
}

class RunDriverTest : public ProgramTest {
 protected:
  // Runs the program and returns what it printed.
  std::string Run() {
    // Captures the console across the whole run, so the start line is included.
    testing::internal::CaptureStdout();
    const int status = RunQuillstone();
    const std::string out = testing::internal::GetCapturedStdout();
    // The fatal and unopenable-log cases also expect status 0, so a fatal error is seen only in
    // the console and the log.
    EXPECT_EQ(status, 0);
    return out;
  }

  // The library calls made, without those that take the time stamps.
  static std::vector<std::string> CallsBesideStamps() {
    std::vector<std::string> calls;
    for (const std::string& call : fake::Calls()) {
      // rfind(prefix, 0) == 0 is a starts-with test: a call is dropped only when it begins with
      // one of the four stamp names.
      if (call.rfind("Halden_GetDate", 0) != 0 &&
          call.rfind("Halden_FormatDate", 0) != 0 &&
          call.rfind("Halden_GetTime", 0) != 0 &&
          call.rfind("Halden_FormatTime", 0) != 0) {
        calls.push_back(call);
      }
    }
    return calls;
  }

  // Adds a note of patient `ptid` titled `title` with an untitled sibling.
  static RecordBytes PutFixable(int file, int32_t ptid, const char* title,
                                int16_t recordType) {
    // The two records differ only in title and in Head's last argument, ptid versus ptid + 100, so
    // both are stored; only the titled one is returned, to match it against its fix line.
    const RecordBytes head = Head(ptid, title, recordType, ptid);
    fake::Put(file, head);
    fake::Put(file, Head(ptid, "", recordType, ptid + 100));
    return head;
  }
};

TEST_F(RunDriverTest, NoNoteFileRunsStraightToTheTotals) {
  struct Case {
    const char* name;
    bool result;
    int firstHandle, secondHandle;
  };
  // Each case must end the run on the first request: a false result, or a true one with -1 in
  // either handle slot, even when the other slot holds a real handle.
  const Case kCases[] = {
      {"false", false, -1, -1},
      {"true, both handles -1", true, -1, -1},
      {"true, first handle -1", true, -1, fake::HandleOf(0)},
      {"true, second handle -1", true, fake::HandleOf(0) - 1, -1},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // Resets the fake, the log and the counters, so that nothing from the previous case leaks in.
    Restart();
    fake::SetEndOfFiles(c.result, c.firstHandle, c.secondHandle);

    EXPECT_EQ(Run(), kConsoleStart + ConsoleTotals(0, 0, 0));
    EXPECT_EQ(LogText(), kStartLine + ClosingLines(0, 0, 0));
    const std::vector<std::string> expected = {
        "InitMidWare 78", "Halden_OpenDBFiles 0 99",
        "Halden_GetMultifpMRTX 1 1", "Halden_CloseDBFiles"};
    EXPECT_EQ(CallsBesideStamps(), expected);
    // Exactly one file request was made, and it was flagged as the first.
    EXPECT_EQ(fake::FirstRequestFlags(), std::vector<bool>{true});
  }
}

TEST_F(RunDriverTest, EveryNoteFileGetsTheSixScansInOrder) {
  fake::AddNoteFile();
  fake::AddNoteFile();
  // Ends a run that is handed the first file again and again.
  fake::FailCall(fake::Op::kFspos, 100, -1);
  Run();

  std::vector<std::string> expected;
  for (const int file : {0, 1}) {
    // Six scans per file in the order 5, 6, 7, -5, -6, -7, each keyed "type/0/0/"; two files give
    // twelve entries.
    for (const char* type : {"5", "6", "7", "-5", "-6", "-7"}) {
      expected.push_back("fspos " + std::to_string(fake::HandleOf(file)) + " " +
                         type + "/0/0/");
    }
  }
  EXPECT_EQ(fake::CallsOf("fspos"), expected);
  // Three requests, only the first flagged as first.
  EXPECT_EQ(fake::FirstRequestFlags(), (std::vector<bool>{true, false, false}));
}

TEST_F(RunDriverTest, RepairsAreLoggedAndCounted) {
  const int file = fake::AddNoteFile();
  const RecordBytes heads[] = {PutFixable(file, 7, kPastMedical, 5),
                               PutFixable(file, 8, kPastMedical, -5),
                               PutFixable(file, 9, kSocial, -6)};
  // A lone untitled record with no titled sibling: it gets no fix line, counts nowhere and keeps
  // its key "7/10/9999/".
  fake::Put(file, Head(10, "", 7));

  // Types 5 and -5 both count as past medical and -6 as social, which gives the totals 2, 1 and 0.
  EXPECT_EQ(Run(), kConsoleStart + ConsoleTotals(2, 1, 0));
  const std::string pastMedical = StoredTitle(kPastMedical);
  const std::string social = StoredTitle(kSocial);
  EXPECT_EQ(LogText(), kStartLine + FixLine(heads[0], pastMedical) +
                           FixLine(heads[1], pastMedical) +
                           FixLine(heads[2], social) + ClosingLines(2, 1, 0));
  // The keys come out sorted by record type, -6, -5, 5, 7; each repaired pair keeps one untitled
  // and one titled key.
  EXPECT_EQ(fake::Keys(file),
            (std::vector<std::string>{
                "-6/9/9999/", "-6/9/9999/SOCIAL HISTORY 2", "-5/8/9999/",
                "-5/8/9999/PAST MEDICAL HISTORY 2", "5/7/9999/",
                "5/7/9999/PAST MEDICAL HISTORY 2", "7/10/9999/"}));
  EXPECT_EQ(fake::CallsOf("Halden_CloseDBFiles").size(), 1u);
}

TEST_F(RunDriverTest, FailureInTheThirdNoteFileKeepsTheRepairsBeforeIt) {
  std::vector<RecordBytes> heads;
  for (int file = 0; file < 3; ++file) {
    fake::AddNoteFile();
    heads.push_back(PutFixable(file, file + 1, kPastMedical, 5));
  }
  // The social pair goes into the third file (index 2), after its past medical pair, so its delete
  // comes fourth.
  const RecordBytes social = PutFixable(2, 4, kSocial, 6);
  // One delete per repaired one-record note: the fourth is the social
  // history note of the third file.
  fake::FailCall(fake::Op::kFsdel, 4, kFsKeyNotFound);

  EXPECT_EQ(Run(), std::string(kConsoleStart) + kConsoleFatal);
  const std::string title = StoredTitle(kPastMedical);
  // The three fix lines written before the failure stay in the log, and the fatal block follows
  // them with Call 1, the failing code and Flag 1.
  EXPECT_EQ(WithoutSourcePlace(LogText()),
            kStartLine + FixLine(heads[0], title) + FixLine(heads[1], title) +
                FixLine(heads[2], title) +
                FatalBlock("Fail to delete the MRTX97 record",
                           "<notes/note_retitle.cpp>", "<line>", 1,
                           kFsKeyNotFound, 1));
  for (int file = 0; file < 3; ++file) {
    SCOPED_TRACE(file);
    const std::string ptid = std::to_string(file + 1);
    const std::vector<std::string> keys = fake::Keys(file);
    EXPECT_NE(std::find(keys.begin(), keys.end(),
                        "5/" + ptid + "/9999/PAST MEDICAL HISTORY 2"),
              keys.end());
  }
  // The note whose delete failed is back as it was.
  const std::vector<RecordBytes> third = fake::Records(2);
  EXPECT_NE(std::find(third.begin(), third.end(), social), third.end());
  // A fatal run leaves the database files unclosed.
  EXPECT_TRUE(fake::CallsOf("Halden_CloseDBFiles").empty());
}

TEST_F(RunDriverTest, FailedDatabaseOpenIsRecordedFromWhatItLeft) {
  struct Case {
    int result;
    int returnValue;
  };
  // The three cases pair a failing open result with a failing return value, or a zero result with
  // a non-zero one, or the reverse. In every case the block shows the ErrorInfo the fake left,
  // never the open's result.
  static const Case kCases[] = {{-3, -3}, {0, -7}, {9, 0}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::to_string(c.result) + " " +
                 std::to_string(c.returnValue));
    Restart();
    fake::AddNoteFile();
    // Zeroed so that both copied texts are terminated.
    ErrorInfo left = {};
    std::strcpy(left.Message, "Cannot open the database");
    std::strcpy(left.File, "dbopen.cpp");
    left.Line = 42;
    left.Call = 3;
    left.ReturnValue = c.returnValue;
    left.Flag = 2;
    fake::FailOpen(c.result, left);

    EXPECT_EQ(Run(), std::string(kConsoleStart) + kConsoleFatal);
    EXPECT_EQ(LogText(),
              kStartLine + FatalBlock("Cannot open the database", "dbopen.cpp",
                                      "42", 3, c.returnValue, 2));
    // After a failed open the run records the error and stops: no file request and no close.
    const std::vector<std::string> expected = {
        "InitMidWare 78", "Halden_OpenDBFiles 0 99",
        "Halden_RecordError Cannot open the database"};
    EXPECT_EQ(CallsBesideStamps(), expected);
  }
}

TEST_F(RunDriverTest, LabelsCountDownPastZero) {
  struct Case {
    int fileNumber;  // 1 for the first file handed out
    const char* label;
  };
  // The label of the n-th file handed out is MRTX followed by 100 - n: 1 gives 99, 100 gives 0 and
  // 101 gives -1.
  static const Case kCases[] = {
      {1, "MRTX99"}, {2, "MRTX98"}, {100, "MRTX0"}, {101, "MRTX-1"}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.label);
    Restart();
    // 101 files, so that the case for file 101 has a file to fail on.
    for (int file = 0; file < 101; ++file) fake::AddNoteFile();
    // Each file of no records takes one position call per scan.
    fake::FailCall(fake::Op::kFspos, 6 * (c.fileNumber - 1) + 1, -1);

    EXPECT_EQ(Run(), std::string(kConsoleStart) + kConsoleFatal);
    EXPECT_NE(LogText().find(std::string("Error Message: Fail to position the "
                                         "file pointer: ") +
                             c.label + "\n"),
              std::string::npos);
  }
}

}  // namespace
}  // namespace program_testing
