// The fixture of the program's unit tests: each test runs against a fresh
// fake of the two libraries, with the fix counters at 0, in a fresh working
// directory (where the run log lands).
#ifndef TESTS_PROGRAM_PROGRAM_FIXTURE_H_
#define TESTS_PROGRAM_PROGRAM_FIXTURE_H_

#include <gtest/gtest.h>

#include <string>

#include "fake_libraries.h"
#include "notes/note_record.h"
#include "test_support.h"

namespace program_testing {

using testing_support::RecordBytes;

constexpr char kPastMedical[] = "PAST MEDICAL HISTORY";
constexpr char kSocial[] = "SOCIAL HISTORY";
constexpr char kFamily[] = "FAMILY HISTORY";

// The start line of every run under the fake's fixed stamp.
constexpr char kStartLine[] =
    "Started fixing pre 11 conversion issues on 04/21/2014 at 07:05:48 PM\n\n";

class ProgramTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Starts afresh in the same directory: no run log, a reset fake, the
  // counters at 0. Table-driven tests call it at the start of every case.
  virtual void Restart();

  // Everything in Quillstone.log ("" when there is none).
  std::string LogText() const;

  testing_support::TempDir dir_;

 private:
  std::string previousDirectory_;
};

// The same, with the run log open (the start line written) before the fake
// is reset, for tests of the parts that write fix lines.
class OpenLogTest : public ProgramTest {
 protected:
  void Restart() override;
};

// A head record (Sequence 9999) of patient `ptid`, blank-padded `title`.
RecordBytes Head(int32_t ptid, const std::string& title, int16_t recordType = 5,
                 uint32_t fill = 0);

// The title field holding `title`: blank-padded to the title width.
std::string StoredTitle(const std::string& title);

// `record` under `title` (blank-padded, cut at the title width), every
// other byte as it is.
RecordBytes WithTitle(RecordBytes record, const std::string& title);

// "<standardTitle> <number>".
std::string NumberedTitle(const std::string& standardTitle, int number);

// The record bytes as the program holds them.
NoteRecord ToNoteRecord(const RecordBytes& bytes);

// The totals and finish line that close a run's block in the log.
std::string ClosingLines(int pastMedical, int social, int family);

// The expected fix line for `head` under the old title bytes `oldTitle`.
std::string FixLine(const RecordBytes& head, const std::string& oldTitle);

}  // namespace program_testing

#endif  // TESTS_PROGRAM_PROGRAM_FIXTURE_H_
