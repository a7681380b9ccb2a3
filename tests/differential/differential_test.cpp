// Random note files repaired twice: by the program's six scans through the
// in-memory fake of the libraries, and by the simple model of the repair's
// result. Both must leave the same records, write the same fix lines and
// count the same notes.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "counters/fix_counters.h"
#include "fake_libraries.h"
#include "libraries/record_file.h"
#include "log/run_log.h"
#include "notes/note_scan.h"
#include "random_note_file.h"
#include "repair_model.h"

namespace differential {
namespace {

// Cases and seeds: seed k for case k. Changing either changes the files.
constexpr uint32_t kFirstSeed = 1;
constexpr uint32_t kCases = 300;

// The start line of a run under the fake's fixed stamp.
constexpr char kStartLine[] =
    "Started fixing pre 11 conversion issues on 04/21/2014 at 07:05:48 PM\n\n";

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line + "\n");
  return lines;
}

// The program's side: what its six scans of one note file leave, in the same
// form as the model's outcome. Runs in a fresh working directory, where the
// run log lands.
class DifferentialTest : public ::testing::Test {
 protected:
  void SetUp() override {
    previous_ = std::filesystem::current_path();
    ASSERT_EQ(chdir(dir_.path().c_str()), 0);
  }
  void TearDown() override {
    if (RunLog != nullptr) CloseRunLog(true);
    std::filesystem::current_path(previous_);
  }

  // Returns the outcome and, when a call failed, the error record in *error.
  RepairOutcome RunProgram(const std::vector<RecordBytes>& records,
                           ErrorInfo* error) {
    std::remove("Quillstone.log");
    fake::Reset();
    PastMedicalHistoryFixed = SocialHistoryFixed = FamilyHistoryFixed = 0;
    const int file = fake::AddNoteFile();
    for (const RecordBytes& record : records) fake::Put(file, record);
    *error = {};
    EXPECT_TRUE(OpenRunLog());

    RepairOutcome outcome;
    testing::internal::CaptureStderr();
    try {
      for (const HistoryType& history : kHistoryTypes) {
        FixNotesOfType(fake::HandleOf(file), history.recordType, "MRTX99",
                       history.standardTitle, error);
      }
    } catch (int) {
      ADD_FAILURE() << "the run failed: " << error->Message;
    }
    const std::string notices = testing::internal::GetCapturedStderr();
    CloseRunLog(true);
    // One notice for each note left as it is.
    size_t at = 0;
    while ((at = notices.find("is left as it is", at)) != std::string::npos) {
      ++outcome.leftAsIs;
      ++at;
    }

    const std::string log = testing_support::ReadFile("Quillstone.log");
    EXPECT_EQ(log.compare(0, sizeof kStartLine - 1, kStartLine), 0);
    outcome.fixLines = Lines(log.substr(sizeof kStartLine - 1));
    outcome.records = fake::Records(file);
    outcome.fixed[0] = PastMedicalHistoryFixed;
    outcome.fixed[1] = SocialHistoryFixed;
    outcome.fixed[2] = FamilyHistoryFixed;
    return outcome;
  }

  testing_support::TempDir dir_;

 private:
  std::filesystem::path previous_;
};

TEST_F(DifferentialTest, ProgramAndModelAgreeOnRandomNoteFiles) {
  // How often the files meet the cases that matter, so that a change to the
  // generator cannot quietly make the comparison weak.
  int filesRepaired = 0;
  int patientsWithTwoRepairs = 0;
  int chainsBlocked = 0;
  int leftAsIs = 0;
  int records = 0;
  for (uint32_t seed = kFirstSeed; seed < kFirstSeed + kCases; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    const std::vector<RecordBytes> file = RandomNoteFile(seed);
    records += static_cast<int>(file.size());
    const RepairOutcome expected = ModelRepair(file);
    ErrorInfo error;
    const RepairOutcome actual = RunProgram(file, &error);

    EXPECT_EQ(actual.fixLines, expected.fixLines);
    EXPECT_EQ(std::vector<int>(actual.fixed, actual.fixed + 3),
              std::vector<int>(expected.fixed, expected.fixed + 3));
    EXPECT_EQ(actual.leftAsIs, expected.leftAsIs);
    // Not EXPECT_EQ: a difference would print every byte of every record.
    EXPECT_TRUE(actual.records == expected.records)
        << "the records differ; keys after the program's run:\n"
        << ::testing::PrintToString(fake::Keys(0));
    if (HasFailure()) break;

    filesRepaired += expected.fixLines.empty() ? 0 : 1;
    chainsBlocked += expected.chainBlocked;
    leftAsIs += expected.leftAsIs;
    for (size_t i = 1; i < expected.fixLines.size(); ++i) {
      // Two fix lines in a row for one patient and type.
      const auto prefix = [](const std::string& line) {
        return line.substr(0, line.find(", Date")) +
               line.substr(
                   line.find(", Record Type"),
                   line.find(", Note Title") - line.find(", Record Type"));
      };
      patientsWithTwoRepairs +=
          prefix(expected.fixLines[i]) == prefix(expected.fixLines[i - 1]);
    }
  }
  EXPECT_GE(filesRepaired, static_cast<int>(kCases) / 2);
  EXPECT_GE(patientsWithTwoRepairs, 50);
  EXPECT_GE(chainsBlocked, 20);
  EXPECT_GE(leftAsIs, 5);
  RecordProperty("records", records);
  RecordProperty("files_repaired", filesRepaired);
  RecordProperty("patients_with_two_repairs", patientsWithTwoRepairs);
  RecordProperty("chains_blocked", chainsBlocked);
  RecordProperty("left_as_is", leftAsIs);
}

}  // namespace
}  // namespace differential
