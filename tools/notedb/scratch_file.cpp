#include "scratch_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace notedb {

namespace {

// The name a scratch file has for an instant where the file system cannot
// make a file without one.
constexpr char kFallbackName[] = "/.notedb-scratch-XXXXXX";

}  // namespace

ScratchFile::~ScratchFile() {
  if (fd_ >= 0) close(fd_);
}

Status ScratchFile::Failure(const char* what, int error) const {
  return Status::Failure(subject_, std::string(what) + " the scratch file: " +
                                       DescribeError(error));
}

Status ScratchFile::Create(const std::string& folder,
                           const std::string& subject) {
  subject_ = subject;
  fd_ = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd_ >= 0) return Status::Ok();
  // Older kernels and some file systems refuse O_TMPFILE: then the file is
  // made under a name that it loses right away.
  if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
    return Failure("cannot make", errno);
  }
  std::string name = folder + kFallbackName;
  fd_ = mkostemp(&name[0], O_CLOEXEC);
  if (fd_ < 0) return Failure("cannot make", errno);
  unlink(name.c_str());
  return Status::Ok();
}

Status ScratchFile::WriteAt(int64_t offset, const unsigned char* bytes,
                            int64_t size) {
  while (size > 0) {
    const ssize_t written = pwrite(fd_, bytes, static_cast<size_t>(size),
                                   static_cast<off_t>(offset));
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return Failure("cannot write", written < 0 ? errno : EIO);
    offset += written;
    bytes += written;
    size -= written;
  }
  return Status::Ok();
}

Status ScratchFile::ReadAt(int64_t offset, unsigned char* bytes, int64_t size) {
  while (size > 0) {
    const ssize_t got = pread(fd_, bytes, static_cast<size_t>(size),
                              static_cast<off_t>(offset));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return Failure("cannot read", got < 0 ? errno : EIO);
    offset += got;
    bytes += got;
    size -= got;
  }
  return Status::Ok();
}

}  // namespace notedb
