// Damaged database files: a small database made once by notedb generate,
// with bytes changed in its pages, then the repair (the real Quillstone, run
// in a folder of its own) and notedb check and export (in-process, through
// their Command table).
//
// What must hold, whatever the damage:
// - the repair ends with exit status 0 and either the fatal-error block or
//   the finish line in its log, the console saying the same; never a crash
//   (a sanitizer's report is a failed exit status) or a hang (libFuzzer's
//   -timeout);
// - check finding nothing damaged (status 0 or 1) means that every note
//   file reads whole through export;
// - a repair that finished on a database that check found undamaged left
//   every note file as the repair's model says, with the model's fix lines
//   in the log, and check finds nothing damaged after it.
// A database that check finds damaged is not judged after the repair beyond
// its clean end: the repair reads the history records alone and may finish
// without meeting the damage.
//
// Input: groups of four bytes, each an offset (three bytes, taken modulo the
// file's size) and the byte to write there.
#include <sqlite3.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "command.h"
#include "fuzz_check.h"
#include "repair_model.h"
#include "repair_run.h"
#include "store/note_files.h"
#include "test_support.h"

namespace {

using testing_support::RecordBytes;

constexpr char kDatabase[] = "halden.db";
constexpr size_t kEditSize = 4;
constexpr size_t kMostEdits = 32;

// The pristine database's bytes, made once.
std::string& Pristine() {
  static std::string bytes;
  return bytes;
}

// The note files of the database at `path`, as its note_file table names
// them; empty when they cannot be read.
std::vector<std::string> NoteFileNames(const std::string& path) {
  std::vector<std::string> names;
  sqlite3* db = nullptr;
  std::vector<notestore::NoteFile> files;
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) ==
          SQLITE_OK &&
      notestore::ReadNoteFiles(db, &files) == SQLITE_OK) {
    for (const notestore::NoteFile& file : files) names.push_back(file.name);
  }
  sqlite3_close(db);
  return names;
}

// The records of each note file through notedb export, by name; a note
// file that does not read whole is missing.
using Contents = std::vector<std::pair<std::string, std::vector<RecordBytes>>>;

Contents ReadWhole(const testing_support::TempDir& dir,
                   const std::vector<std::string>& names) {
  Contents contents;
  for (size_t i = 0; i < names.size(); ++i) {
    const std::string out = dir.File("export" + std::to_string(i));
    if (notedb::kExportCommand.run({dir.File(kDatabase), names[i], out}).ok()) {
      contents.emplace_back(names[i], testing_support::ReadRecordFile(out));
    }
    std::remove(out.c_str());
  }
  return contents;
}

bool NothingDamaged(const notedb::Status& check) {
  return check.kind() != notedb::Status::Kind::kFailure;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // What the commands print is of no interest here.
  FUZZ_REQUIRE(std::freopen("/dev/null", "w", stdout) != nullptr);
  testing_support::TempDir dir;
  const std::string db = dir.File(kDatabase);
  FUZZ_REQUIRE(notedb::kGenerateCommand
                   .run({db, "--records", "150", "--files", "2", "--seed", "3",
                         "--fix-percent", "40"})
                   .ok());
  Pristine() = testing_support::ReadFile(db);
  FUZZ_REQUIRE(!Pristine().empty());
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string damaged = Pristine();
  for (size_t i = 0; i + kEditSize <= size && i < kMostEdits * kEditSize;
       i += kEditSize) {
    const size_t offset = data[i] | data[i + 1] << 8 | data[i + 2] << 16;
    damaged[offset % damaged.size()] = static_cast<char>(data[i + 3]);
  }
  testing_support::TempDir dir;
  const std::string db = dir.File(kDatabase);
  FUZZ_REQUIRE(testing_support::WriteFile(db, damaged));

  const std::vector<std::string> names = NoteFileNames(db);
  const Contents before = ReadWhole(dir, names);
  const bool checkedBefore = NothingDamaged(notedb::kCheckCommand.run({db}));
  if (checkedBefore) {
    FUZZ_REQUIRE(!names.empty() && before.size() == names.size());
  }

  const testing_support::CommandResult run = testing_support::RunCommand(
      {testing_support::kQuillstonePath}, dir.path(), {"HALDEN_DB=" + db});
  const std::string log = testing_support::ReadFile(dir.File("Quillstone.log"));
  const bool fatal =
      log.find("\nFatal error occurred on ") != std::string::npos;
  const bool finished =
      log.find("\nFinished fixing pre 11 conversion issues on ") !=
      std::string::npos;
  if (run.exit_status != 0 || fatal == finished) {
    std::fprintf(stderr, "console:\n%s%s\nlog:\n%s\n", run.out.c_str(),
                 run.err.c_str(), log.c_str());
  }
  FUZZ_REQUIRE(run.exit_status == 0);
  FUZZ_REQUIRE(fatal != finished);
  FUZZ_REQUIRE(fatal ==
               (run.out.find("Fatal error occurred see "
                             "Quillstone.log file.\n") != std::string::npos));
  // A database that check finds damaged need only end the run cleanly: the
  // repair reads the history records alone and may finish without meeting
  // the damage, and a damaged index of names may hide a note file from
  // export before and after alike.
  if (fatal || !checkedBefore) return 0;

  // Every note file read whole before (check passed), and reads whole after.
  const Contents after = ReadWhole(dir, names);
  FUZZ_REQUIRE(after.size() == before.size());
  std::vector<std::string> modelFixLines;
  for (size_t i = 0; i < before.size(); ++i) {
    const differential::RepairOutcome outcome =
        differential::ModelRepair(before[i].second);
    FUZZ_REQUIRE(after[i].second == outcome.records);
    modelFixLines.insert(modelFixLines.end(), outcome.fixLines.begin(),
                         outcome.fixLines.end());
  }
  FUZZ_REQUIRE(testing_support::FixLines(log) == modelFixLines);
  FUZZ_REQUIRE(NothingDamaged(notedb::kCheckCommand.run({db})));
  return 0;
}
