#include "side_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "sqlite_locks.h"

namespace notedb {

namespace {

constexpr const char* kSideFileSuffixes[] = {"-wal", "-shm", "-journal"};

}  // namespace

bool FileExists(const std::string& path) {
  struct stat info;
  return lstat(path.c_str(), &info) == 0;
}

bool HasSideFiles(const std::string& path) {
  for (const char* suffix : kSideFileSuffixes) {
    if (FileExists(path + suffix)) return true;
  }
  return false;
}

void RemoveDatabaseFiles(const std::string& path) {
  unlink(path.c_str());
  for (const char* suffix : kSideFileSuffixes) unlink((path + suffix).c_str());
}

void RemoveUnusedSharedMemory(const std::string& path) {
  const std::string shm = path + "-shm";
  struct stat info;
  if (lstat(shm.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return;
  const int fd = open(path.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return;
  // Held until the descriptor is closed: a connection that starts meanwhile
  // finds the database busy, and once it is not, makes the file anew.
  if (LockRange(fd, F_WRLCK, kSharedFirst, kSharedSize)) unlink(shm.c_str());
  close(fd);
}

}  // namespace notedb
