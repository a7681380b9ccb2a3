/*
 * Sets up each test's environment and builds the expected bytes and log text that tests compare
 * against. SetUp enters the fixture's temporary directory, where the run log is written, and calls
 * Restart. Restart closes any open log, deletes the old log file, resets the fake and zeroes the
 * three counters. OpenLogTest then opens the log and resets the fake again. The helpers make head
 * records at kHeadSequence and blank-pad titles to kNoteTitleWidth. They also format fix and
 * closing lines the way the program writes them.
 */
#include "program_fixture.h"

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>

#include "counters/fix_counters.h"
#include "log/run_log.h"

namespace program_testing {

void ProgramTest::SetUp() {
  previousDirectory_ = std::filesystem::current_path();
  ASSERT_EQ(chdir(dir_.path().c_str()), 0);
  Restart();
}

void ProgramTest::TearDown() {
  // The log is closed while still in the temporary directory, before returning.
  if (RunLog != nullptr) CloseRunLog(true);
  ASSERT_EQ(chdir(previousDirectory_.c_str()), 0);
}

void ProgramTest::Restart() {
  if (RunLog != nullptr) CloseRunLog(true);
  // Removing the previous case's log lets LogText start from nothing within one test.
  std::remove("Quillstone.log");
  fake::Reset();
  PastMedicalHistoryFixed = 0;
  SocialHistoryFixed = 0;
  FamilyHistoryFixed = 0;
}

std::string ProgramTest::LogText() const {
  return testing_support::ReadFile(dir_.File("Quillstone.log"));
}

void OpenLogTest::Restart() {
  ProgramTest::Restart();
  ASSERT_TRUE(OpenRunLog());
  // Resetting after the open means call traces and failure counts begin with the code under test.
  fake::Reset();
}

RecordBytes Head(int32_t ptid, const std::string& title, int16_t recordType,
                 uint32_t fill) {
  return testing_support::MakeRecord(ptid, recordType, kHeadSequence, title,
                                     fill);
}

std::string StoredTitle(const std::string& title) {
  // The title is padded with a full width of blanks and then cut. With width 50, "SOCIAL HISTORY"
  // becomes 14 characters plus 36 blanks, and a 60-character title loses its last 10.
  return (title + std::string(kNoteTitleWidth, ' ')).substr(0, kNoteTitleWidth);
}

RecordBytes WithTitle(RecordBytes record, const std::string& title) {
  testing_support::SetTitleBytes(&record, StoredTitle(title));
  return record;
}

std::string NumberedTitle(const std::string& standardTitle, int number) {
  return standardTitle + " " + std::to_string(number);
}

NoteRecord ToNoteRecord(const RecordBytes& bytes) {
  NoteRecord record;
  // The struct is filled straight from the raw bytes, which must number at least
  // sizeof(NoteRecord).
  std::memcpy(&record, bytes.data(), sizeof record);
  return record;
}

std::string ClosingLines(int pastMedical, int social, int family) {
  return "\nNumber of Past Medical History Notes fixed: " +
         std::to_string(pastMedical) +
         "\nNumber of Social History Notes fixed: " + std::to_string(social) +
         "\nNumber of Family History Notes fixed: " + std::to_string(family) +
         "\nFinished fixing pre 11 conversion issues on 04/21/2014 at "
         "07:05:48 PM\n\n\n";
}

std::string FixLine(const RecordBytes& head, const std::string& oldTitle) {
  const unsigned char* bytes = head.data();
  // Fields are decoded from their offsets. oldTitle is written as given, so callers pass the
  // stored padded form or the text the program logs.
  return "Fixed Record: PTID - " +
         std::to_string(DecodeFixed32(bytes + kPtidOffset)) + ", Date - " +
         std::to_string(DecodeFixed32(bytes + kDateOffset)) + ", Time - " +
         std::to_string(DecodeFixed32(bytes + kTimeOffset)) +
         ", Record Type - " +
         std::to_string(DecodeFixed16(bytes + kRecordTypeOffset)) +
         ", Note Title - " + oldTitle + "\n";
}

}  // namespace program_testing
