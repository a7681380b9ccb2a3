// Flat-file import: any bytes either import or are refused with a message
// that names the file, and a refused import leaves no database behind. What
// imports exports back to the same records. notedb's import and export run
// in-process through their Command table, as main runs them.
//
// Input: the first byte's low bit asks for --force; the rest is the flat
// file.
#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "command.h"
#include "fuzz_check.h"
#include "libraries/note_layout.h"
#include "test_support.h"

namespace {

using testing_support::RecordBytes;

constexpr char kNoteFileName[] = "NOTES.DAT";

bool Exists(const std::string& path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0;
}

// The records of a file of whole records, in an order of their bytes.
std::vector<RecordBytes> SortedRecords(const std::string& path) {
  std::vector<RecordBytes> records = testing_support::ReadRecordFile(path);
  std::sort(records.begin(), records.end());
  return records;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // The summaries the commands print are of no interest here.
  FUZZ_REQUIRE(std::freopen("/dev/null", "w", stdout) != nullptr);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const bool force = (data[0] & 1) != 0;
  testing_support::TempDir dir;
  const std::string flat = dir.File(kNoteFileName);
  const std::string db = dir.File("notes.db");
  std::FILE* file = std::fopen(flat.c_str(), "wb");
  FUZZ_REQUIRE(file != nullptr);
  FUZZ_REQUIRE(std::fwrite(data + 1, 1, size - 1, file) == size - 1);
  FUZZ_REQUIRE(std::fclose(file) == 0);

  std::vector<std::string> args = {db, flat};
  if (force) args.insert(args.begin(), "--force");
  const notedb::Status imported = notedb::kImportCommand.run(args);
  if (!imported.ok()) {
    FUZZ_REQUIRE(imported.kind() == notedb::Status::Kind::kFailure);
    FUZZ_REQUIRE(imported.message().rfind(flat + ": ", 0) == 0);
    FUZZ_REQUIRE(imported.message().size() > flat.size() + 2);
    FUZZ_REQUIRE(!Exists(db));
    return 0;
  }
  // Only whole records import.
  FUZZ_REQUIRE((size - 1) % kNoteRecordLength == 0);
  const std::string exported = dir.File("exported.DAT");
  FUZZ_REQUIRE(notedb::kExportCommand.run({db, kNoteFileName, exported}).ok());
  FUZZ_REQUIRE(SortedRecords(exported) == SortedRecords(flat));
  return 0;
}
