#include "temporary_database.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "new_files.h"
#include "side_files.h"

namespace notedb {

namespace {

constexpr char kMarker[] = ".notedb-";
constexpr char kEnding[] = ".tmp";
// The part of the database's name that the temporary name takes, so that
// the whole stays within the 255 bytes of a file name.
constexpr size_t kNameKept = 200;

// The temporary names of `target` begin with this.
std::string Prefix(const std::string& target) {
  return "." + BaseName(target).substr(0, kNameKept) + kMarker;
}

// The process id in `name`, a name in the folder of the target that begins
// with `prefix`; 0 when it is no temporary name of the target.
pid_t ProcessOf(const std::string& name, const std::string& prefix) {
  const size_t ending = sizeof kEnding - 1;
  if (name.size() <= prefix.size() + ending ||
      name.compare(0, prefix.size(), prefix) != 0 ||
      name.compare(name.size() - ending, ending, kEnding) != 0) {
    return 0;
  }
  const std::string digits =
      name.substr(prefix.size(), name.size() - prefix.size() - ending);
  char* end = nullptr;
  const long pid = std::strtol(digits.c_str(), &end, 10);
  return *end == '\0' && digits[0] != '-' ? static_cast<pid_t>(pid) : 0;
}

// Whether no process holds a lock on any part of the file `path`: SQLite
// holds one on a database while it writes it.
bool Unlocked(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return false;
  struct flock lock = {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  const bool unlocked =
      fcntl(fd, F_GETLK, &lock) == 0 && lock.l_type == F_UNLCK;
  close(fd);
  return unlocked;
}

// Whether process `pid` has ended. One of this process's own number was
// another, earlier process: this one has not made its file yet.
bool ProcessEnded(pid_t pid) {
  return pid == getpid() || (kill(pid, 0) != 0 && errno == ESRCH);
}

// The file `name` in the folder of `target`, as a path of the same kind.
std::string Beside(const std::string& target, const std::string& name) {
  return target.find('/') == std::string::npos ? name
                                               : FolderOf(target) + "/" + name;
}

}  // namespace

std::string TemporaryDatabaseName(const std::string& target) {
  return Beside(target, Prefix(target) + std::to_string(getpid()) + kEnding);
}

void ClearLeftovers(const std::string& target) {
  const std::string prefix = Prefix(target);
  DIR* dir = opendir(FolderOf(target).c_str());
  if (dir == nullptr) return;
  while (const dirent* entry = readdir(dir)) {
    const std::string name = entry->d_name;
    const pid_t pid = ProcessOf(name, prefix);
    if (pid <= 0) continue;
    const std::string path = Beside(target, name);
    if (ProcessEnded(pid) && Unlocked(path)) {
      RemoveDatabaseFiles(path);
      std::fprintf(stderr,
                   "notedb: %s: removed: an unfinished database that notedb "
                   "process %d left when it was stopped\n",
                   path.c_str(), static_cast<int>(pid));
    } else {
      std::fprintf(stderr,
                   "notedb: %s: left alone: notedb process %d may still be "
                   "building %s; remove it once no notedb is running\n",
                   path.c_str(), static_cast<int>(pid), target.c_str());
    }
  }
  closedir(dir);
}

}  // namespace notedb
