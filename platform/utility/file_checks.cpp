#include "utility/file_checks.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

namespace utilitylib {

namespace {

constexpr mode_t kAnyWriteBit = S_IWUSR | S_IWGRP | S_IWOTH;

// 0 when the object at `path`, with status `st`, may be used in `mode`
// (access() bits, W_OK among them); otherwise the errno that says why.
int AccessError(const std::string& path, const struct stat& st, int mode) {
  if ((st.st_mode & kAnyWriteBit) == 0) return EACCES;
  return access(path.c_str(), mode) == 0 ? 0 : errno;
}

// The first bytes of a rollback journal that still holds a write to undo.
// SQLite zeroes them, or removes the journal, once the write committed or
// was rolled back.
constexpr unsigned char kJournalMagic[] = {0xd9, 0xd5, 0x05, 0xf9,
                                           0x20, 0xa1, 0x63, 0xd7};

// Whether the rollback journal beside the database at `path` holds a write
// that a stopped program left unfinished.
bool HasUnfinishedWrite(const std::string& path) {
  std::ifstream journal(path + "-journal", std::ios::binary);
  unsigned char head[sizeof kJournalMagic] = {};
  journal.read(reinterpret_cast<char*>(head), sizeof head);
  return journal.gcount() == sizeof head &&
         std::memcmp(head, kJournalMagic, sizeof head) == 0;
}

std::string WithReason(const char* cause, int error) {
  return std::string(cause) + " (" + std::strerror(error) + ")";
}

}  // namespace

std::string DatabasePath() {
  const char* value = std::getenv(kDatabasePathVariable);
  return value != nullptr && *value != '\0' ? value : kDefaultDatabaseName;
}

bool CheckDatabaseFile(const std::string& path, bool forWriting,
                       OpenFailure* failure) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) {
    const int error = errno;
    if (error == ENOENT) {
      return Fail(failure, kOpenStepFile, -error, "Database file not found",
                  path);
    }
    return Fail(failure, kOpenStepFile, -error,
                WithReason("Cannot examine the database file", error), path);
  }
  if (!S_ISREG(st.st_mode)) {
    return Fail(failure, kOpenStepFile, -EINVAL,
                "Database path is not a regular file", path);
  }
  // SQLite finds the WAL by the name the file is opened under. Through a
  // second name a run would miss the WAL that a killed run left, and a later
  // open under the first name would replay that stale WAL over newer pages.
  if (st.st_nlink > 1) {
    return Fail(failure, kOpenStepFile, -EMLINK,
                "Database file has more than one name (hard link)", path);
  }
  // A file that cannot be read is left to SQLite's open to report.
  if (const int error = forWriting ? AccessError(path, st, R_OK | W_OK) : 0;
      error != 0) {
    return Fail(failure, kOpenStepFile, -error,
                WithReason("Database file is read-only", error), path);
  }
  // Opening it would roll that write back and hand the run the database as
  // it was before: an import cut short would pass for a finished one.
  if (HasUnfinishedWrite(path)) {
    return Fail(failure, kOpenStepFile, -EBUSY,
                "Database has an unfinished write (run the interrupted "
                "import again)",
                path);
  }
  return true;
}

bool CheckDatabaseFolder(const std::string& path, OpenFailure* failure) {
  std::string folder = std::filesystem::path(path).parent_path().string();
  if (folder.empty()) folder = ".";
  struct stat st;
  const int error = stat(folder.c_str(), &st) == 0
                        ? AccessError(folder, st, W_OK | X_OK)
                        : errno;
  if (error != 0) {
    return Fail(
        failure, kOpenStepFolder, -error,
        WithReason("Cannot make the WAL file in the database folder", error),
        folder);
  }
  return true;
}

}  // namespace utilitylib
