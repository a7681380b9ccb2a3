// End-to-end runs of the real Quillstone and notedb executables in a fresh
// directory, and the console and log texts such a run is checked against.
#ifndef TESTS_SUPPORT_REPAIR_RUN_H_
#define TESTS_SUPPORT_REPAIR_RUN_H_

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "test_support.h"

namespace testing_support {

// The executables under test.
extern const char kQuillstonePath[];
extern const char kNotedbPath[];

// Regular expressions of the stamped log lines, the stamps matched by
// pattern.
extern const char kStartPattern[];
extern const char kFinishPattern[];
extern const char kFatalPattern[];

// The console of a run that ended in a fatal error, and its first line.
extern const char kStartConsole[];
extern const char kFatalConsole[];

// The three total lines, as both the console and the log show them.
std::string Totals(int pastMedical, int social, int family);

// The console of a run that finished with these totals.
std::string FinishedConsole(int pastMedical, int social, int family);

// The fix line for the head record `head`, with its title as stored, cut at
// its first zero byte.
std::string FixLine(const RecordBytes& head);

// The lines of `log` that start with `start`, in their order, each with its
// line end.
std::vector<std::string> LogLinesStarting(const std::string& log,
                                          const std::string& start);

// The fix lines of `log`, in their order.
std::vector<std::string> FixLines(const std::string& log);

// Whether `text` matches the regular expression `pattern` as a whole.
bool Matches(const std::string& text, const std::string& pattern);

// `text` with its regular-expression characters escaped.
std::string Literal(const std::string& text);

// The source line that the fatal-error block in `log` names by its File and
// Line, read from the file the build recorded; "" when the log has no block
// or the line cannot be read. A failing record-file call is on that line.
std::string FailedCallSource(const std::string& log);

// Runs the real Quillstone in `folder` on the database `db` with the fault
// library (tests/fault_preload) preloaded and `faults`, its FAULT_...
// settings, in the environment.
CommandResult RunRepairWithFaults(const std::string& folder,
                                  const std::string& db,
                                  const std::vector<std::string>& faults);

// The records of a note file with `patients` notes to repair: patient p (1,
// 2, ...) has a "PAST MEDICAL HISTORY" note of `chain` records from the head
// down, the other bytes of its record i seeded by p * 10 + i, and an
// untitled head seeded by 1000 + p; patient by patient.
std::vector<RecordBytes> NotesToRepair(int patients, int chain);

// `record` under the blank-padded `title`, every other byte as it is.
RecordBytes Retitled(RecordBytes record, const std::string& title);

// Sorts records into key order, as an export writes them.
void SortByKey(std::vector<RecordBytes>* records);

// A fresh directory holding the database halden.db, the flat files imported
// into it, and the run log of runs made there.
class RepairRunTest : public ::testing::Test {
 protected:
  std::string Db() const { return dir_.File("halden.db"); }

  // Runs notedb with `args` in the directory.
  CommandResult Notedb(const std::vector<std::string>& args);

  // Writes each note file as a flat file named `name` and imports them all
  // into the database, in the order given, odd records too (--force).
  void Import(
      const std::vector<std::pair<std::string, std::vector<RecordBytes>>>&
          files);

  // Runs the repair in the directory on `db` (default: the test's database).
  CommandResult Repair(const std::string& db = "");

  // The records of note file `name` in key order, through notedb export.
  std::vector<RecordBytes> Export(const std::string& name);

  // The notedb dump of the whole database.
  std::string Dump();

  // Everything in the directory's Quillstone.log.
  std::string Log();

  TempDir dir_;
};

}  // namespace testing_support

#endif  // TESTS_SUPPORT_REPAIR_RUN_H_
