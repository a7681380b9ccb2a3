/*
 * Test support for the repair program and the notedb tool: it builds the exact console and log
 * texts a run should print, picks lines out of a log, and runs both programs with an environment
 * that names the database. The RepairRunTest members work in order. Import writes record files and
 * loads them with notedb. Repair runs the program on that database. Export, Dump and Log then read
 * back what the run left: the records of one file, notedb's dump, and Quillstone.log in the test
 * folder.
 */
#include "repair_run.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <regex>
#include <utility>

#include "store/note_key.h"

namespace testing_support {

// Both paths come from build macros, so the tests run the programs that were just built.
const char kQuillstonePath[] = QUILLSTONE_EXE;
const char kNotedbPath[] = NOTEDB_EXE;

// These are regular expressions meant for Matches, which needs the whole text to match: the date
// is two digits, two digits and four digits, and the time uses a 12-hour clock with AM or PM. The
// finish line ends in three newlines where the start line ends in two.
const char kStartPattern[] =
    "Started fixing pre 11 conversion issues on \\d\\d/\\d\\d/\\d{4} at "
    "\\d\\d:\\d\\d:\\d\\d [AP]M\n\n";
const char kFinishPattern[] =
    "Finished fixing pre 11 conversion issues on \\d\\d/\\d\\d/\\d{4} at "
    "\\d\\d:\\d\\d:\\d\\d [AP]M\n\n\n";
const char kFatalPattern[] =
    "Fatal error occurred on \\d\\d/\\d\\d/\\d{4} at "
    "\\d\\d:\\d\\d:\\d\\d [AP]M\\.\n";

// Console texts are exact strings, not patterns.
const char kStartConsole[] = "Running pre 11.0 conversion fixes\n";
const char kFatalConsole[] =
    "Running pre 11.0 conversion fixes\n"
    "Fatal error occurred see Quillstone.log file.\n";

// The three counts go into one fixed text; the 300-byte buffer leaves plenty of room for three
// ints.
std::string Totals(int pastMedical, int social, int family) {
  char text[300];
  std::snprintf(text, sizeof text,
                "Number of Past Medical History Notes fixed: %d\n"
                "Number of Social History Notes fixed: %d\n"
                "Number of Family History Notes fixed: %d\n",
                pastMedical, social, family);
  return text;
}

std::string FinishedConsole(int pastMedical, int social, int family) {
  return kStartConsole + Totals(pastMedical, social, family) +
         "See Quillstone.log for details on what notes got fixed.\n";
}

// The fields are decoded from the record's bytes and printed as signed decimals; %.50s prints at
// most 50 characters of the title.
std::string FixLine(const RecordBytes& head) {
  char text[300];
  std::snprintf(
      text, sizeof text,
      "Fixed Record: PTID - %d, Date - %d, Time - %d, Record Type - %d, "
      "Note Title - %.50s\n",
      DecodeFixed32(head.data() + kPtidOffset),
      DecodeFixed32(head.data() + kDateOffset),
      DecodeFixed32(head.data() + kTimeOffset),
      DecodeFixed16(head.data() + kRecordTypeOffset), TitleBytes(head).c_str());
  return text;
}

// Each returned line keeps its newline. Text after the last newline is never returned, even when
// it starts with `start`; rfind(start, 0) == 0 is a prefix test.
std::vector<std::string> LogLinesStarting(const std::string& log,
                                          const std::string& start) {
  std::vector<std::string> lines;
  size_t from = 0;
  for (size_t end; (end = log.find('\n', from)) != std::string::npos;
       from = end + 1) {
    std::string line = log.substr(from, end + 1 - from);
    if (line.rfind(start, 0) == 0) lines.push_back(std::move(line));
  }
  return lines;
}

std::vector<std::string> FixLines(const std::string& log) {
  return LogLinesStarting(log, "Fixed Record: ");
}

bool Matches(const std::string& text, const std::string& pattern) {
  return std::regex_match(text, std::regex(pattern));
}

// Puts a backslash before each regex special character ($& is the whole match), so "a.b" becomes
// "a\.b" and matches only itself.
std::string Literal(const std::string& text) {
  static const std::regex kSpecial(R"([.^$|()\[\]{}*+?\\])");
  return std::regex_replace(text, kSpecial, R"(\$&)");
}

// Only the first File/Line pair in the log is used; with none found the result is empty.
std::string FailedCallSource(const std::string& log) {
  static const std::regex kPlace("\nFile: ([^\n]*)\nLine: ([0-9]+)\n");
  std::smatch place;
  if (!std::regex_search(log, place, kPlace)) return "";
  // The place is a path within the source tree: an absolute one, of the
  // machine that built the program, is not found here.
  return SourceLine(std::string(QUILLSTONE_SOURCE_DIR) + "/" + place[1].str(),
                    std::stoi(place[2]));
}

CommandResult RunRepairWithFaults(const std::string& folder,
                                  const std::string& db,
                                  const std::vector<std::string>& faults) {
  // Each entry of `faults` is appended to the environment after the database and preload settings.
  std::vector<std::string> env = {
      "HALDEN_DB=" + db, "LD_PRELOAD=" FAULT_PRELOAD_LIB,
      // The preload comes before a sanitized build's runtime, of which it
      // uses nothing: the runtime's check of that order is turned off.
      "ASAN_OPTIONS=verify_asan_link_order=0"};
  env.insert(env.end(), faults.begin(), faults.end());
  return RunCommand({kQuillstonePath}, folder, env);
}

// For each patient this makes a chain of titled records whose sequences step down from
// kHeadSequence, then one untitled record that also uses kHeadSequence. With 1 patient and a chain
// of 2 that gives (H, 10), (H-1, 11) and (H, "", 1001), where the last field is distinct in every
// record.
std::vector<RecordBytes> NotesToRepair(int patients, int chain) {
  std::vector<RecordBytes> records;
  for (int ptid = 1; ptid <= patients; ++ptid) {
    for (int i = 0; i < chain; ++i) {
      records.push_back(MakeRecord(ptid, 5, kHeadSequence - i,
                                   "PAST MEDICAL HISTORY",
                                   static_cast<uint32_t>(ptid * 10 + i)));
    }
    records.push_back(MakeRecord(ptid, 5, kHeadSequence, "",
                                 static_cast<uint32_t>(1000 + ptid)));
  }
  return records;
}

// The whole title field is filled with spaces first, so a shorter title is left space-padded, not
// followed by old bytes.
RecordBytes Retitled(RecordBytes record, const std::string& title) {
  std::fill_n(record.data() + kNoteTitleOffset, kNoteTitleWidth, ' ');
  std::copy(title.begin(), title.end(), record.data() + kNoteTitleOffset);
  return record;
}

// Orders the records by the store's own key order, so they can be compared with what the store
// returns.
void SortByKey(std::vector<RecordBytes>* records) {
  std::sort(records->begin(), records->end(),
            [](const RecordBytes& a, const RecordBytes& b) {
              return notestore::CompareKeys(notestore::KeyOfRecord(a.data()),
                                            notestore::KeyOfRecord(b.data())) <
                     0;
            });
}

CommandResult RepairRunTest::Notedb(const std::vector<std::string>& args) {
  std::vector<std::string> argv = {kNotedbPath};
  argv.insert(argv.end(), args.begin(), args.end());
  return RunCommand(argv, dir_.path());
}

// The ASSERT only works because this returns void; a failed import stops the calling test's step
// here.
void RepairRunTest::Import(
    const std::vector<std::pair<std::string, std::vector<RecordBytes>>>&
        files) {
  // Test records may carry any RecordType and title bytes, not only those of
  // the old system's note files.
  std::vector<std::string> args = {"import", "--force", Db()};
  for (const auto& [name, records] : files) {
    WriteRecordFile(dir_.File(name), records);
    args.push_back(dir_.File(name));
  }
  const CommandResult imported = Notedb(args);
  ASSERT_EQ(imported.exit_status, 0) << imported.err;
}

// An empty `db` means the fixture's own database.
CommandResult RepairRunTest::Repair(const std::string& db) {
  return RunCommand({kQuillstonePath}, dir_.path(),
                    {"HALDEN_DB=" + (db.empty() ? Db() : db)});
}

std::vector<RecordBytes> RepairRunTest::Export(const std::string& name) {
  // The old output is removed first, so an export that fails cannot leave a stale file to be read
  // back as its result.
  std::filesystem::remove(dir_.File(name + ".out"));
  const CommandResult exported =
      Notedb({"export", Db(), name, dir_.File(name + ".out")});
  EXPECT_EQ(exported.exit_status, 0) << exported.err;
  return ReadRecordFile(dir_.File(name + ".out"));
}

std::string RepairRunTest::Dump() {
  const CommandResult dumped = Notedb({"dump", Db()});
  EXPECT_EQ(dumped.exit_status, 0) << dumped.err;
  return dumped.out;
}

std::string RepairRunTest::Log() {
  return ReadFile(dir_.File("Quillstone.log"));
}

}  // namespace testing_support
