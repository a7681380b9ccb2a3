#include "new_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace notedb {

namespace {

// The failure for a path that could not be made or renamed to, as errno
// says; EEXIST is told apart into a link and anything else.
Status Taken(const std::string& path, int error) {
  struct stat info;
  if (error == EEXIST || error == ELOOP) {
    const bool link = lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode);
    return Status::Failure(path, link ? kSymbolicLink : kFileExists);
  }
  return Status::Failure(path, DescribeError(error));
}

}  // namespace

Status CreateNewFile(const std::string& path, int access, int* fd) {
  // O_EXCL alone fails on any link already; O_NOFOLLOW says so in intent.
  *fd = open(path.c_str(), access | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
             0600);
  return *fd >= 0 ? Status::Ok() : Taken(path, errno);
}

Status RefuseSymbolicLink(const std::string& path) {
  struct stat info;
  if (lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode)) {
    return Status::Failure(path, kSymbolicLink);
  }
  return Status::Ok();
}

Status SyncFile(const std::string& path, const std::string& subject) {
  const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return Status::Failure(subject, DescribeError(errno));
  const int synced = fsync(fd);
  const int error = errno;
  close(fd);
  return synced == 0 ? Status::Ok()
                     : Status::Failure(subject, DescribeError(error));
}

Status PlaceNewFile(const std::string& from, const std::string& to) {
  if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(),
                RENAME_NOREPLACE) != 0) {
    // A file system without the flag: a hard link is made only where
    // nothing is, just the same.
    if (errno != EINVAL && errno != ENOSYS) return Taken(to, errno);
    if (link(from.c_str(), to.c_str()) != 0) return Taken(to, errno);
    unlink(from.c_str());
  }
  const std::string folder = FolderOf(to);
  const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  // The database is in place from here on, complete and synced: a folder
  // that cannot be synced is named, the file stays.
  if (fd < 0 || fsync(fd) != 0) {
    const Status status = Status::Failure(folder, DescribeError(errno));
    if (fd >= 0) close(fd);
    return status;
  }
  close(fd);
  return Status::Ok();
}

std::string FolderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string BaseName(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace notedb
