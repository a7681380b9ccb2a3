// A library to preload (LD_PRELOAD) into a real executable under test. It
// makes the system calls by which SQLite reaches a database file fail from
// a given call on, as a failing disk would:
//
//   FAULT_SYNC=K         the K-th fsync or fdatasync of the process and every
//                        later one fail with EIO
//   FAULT_WRITE=K:ERRNO  the K-th write (pwrite, pwrite64) to a database or
//                        WAL file and every later one fail with ERRNO, given
//                        as a number (28 ENOSPC: a full disk; 5 EIO)
//   FAULT_READ=K         the K-th read (pread, pread64) of a database or WAL
//                        file and every later one fail with EIO
//
// Counts start at 1. A database or WAL file is one whose path ends in ".db"
// or ".db-wal". Calls on other files, such as the run log, pass through.
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// When the fault begins: never (0), or from call `from` on, with `error`.
struct Fault {
  long from = 0;
  int error = EIO;
  long calls = 0;

  // Counts one call; whether it must fail.
  bool Strikes() { return from > 0 && ++calls >= from; }
};

// Reads "K" or "K:ERRNO" from the environment variable `name`.
Fault FaultFrom(const char* name) {
  Fault fault;
  const char* value = std::getenv(name);
  if (value == nullptr) return fault;
  char* end = nullptr;
  fault.from = std::strtol(value, &end, 10);
  if (*end == ':')
    fault.error = static_cast<int>(std::strtol(end + 1, nullptr, 10));
  return fault;
}

Fault& SyncFault() {
  static Fault fault = FaultFrom("FAULT_SYNC");
  return fault;
}
Fault& WriteFault() {
  static Fault fault = FaultFrom("FAULT_WRITE");
  return fault;
}
Fault& ReadFault() {
  static Fault fault = FaultFrom("FAULT_READ");
  return fault;
}

bool EndsWith(const char* text, const char* end) {
  const size_t length = std::strlen(text);
  const size_t endLength = std::strlen(end);
  return length >= endLength &&
         std::strcmp(text + length - endLength, end) == 0;
}

// Whether `fd` is open on a database or WAL file.
bool IsDatabaseFile(int fd) {
  char link[64];
  char path[4096];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  const ssize_t length = readlink(link, path, sizeof path - 1);
  if (length <= 0) return false;
  path[length] = '\0';
  return EndsWith(path, ".db") || EndsWith(path, ".db-wal");
}

// Whether a call on `fd` under `fault` must fail; sets errno if so.
bool Fails(Fault& fault, int fd) {
  if (fault.from == 0 || !IsDatabaseFile(fd) || !fault.Strikes()) return false;
  errno = fault.error;
  return true;
}

template <typename Function>
Function Next(const char* name) {
  return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

}  // namespace

extern "C" {

int fsync(int fd) {
  if (SyncFault().Strikes()) {
    errno = SyncFault().error;
    return -1;
  }
  static const auto next = Next<int (*)(int)>("fsync");
  return next(fd);
}

int fdatasync(int fd) {
  if (SyncFault().Strikes()) {
    errno = SyncFault().error;
    return -1;
  }
  static const auto next = Next<int (*)(int)>("fdatasync");
  return next(fd);
}

ssize_t pwrite(int fd, const void* buffer, size_t count, off_t offset) {
  if (Fails(WriteFault(), fd)) return -1;
  static const auto next =
      Next<ssize_t (*)(int, const void*, size_t, off_t)>("pwrite");
  return next(fd, buffer, count, offset);
}

ssize_t pwrite64(int fd, const void* buffer, size_t count, off64_t offset) {
  if (Fails(WriteFault(), fd)) return -1;
  static const auto next =
      Next<ssize_t (*)(int, const void*, size_t, off64_t)>("pwrite64");
  return next(fd, buffer, count, offset);
}

ssize_t pread(int fd, void* buffer, size_t count, off_t offset) {
  if (Fails(ReadFault(), fd)) return -1;
  static const auto next =
      Next<ssize_t (*)(int, void*, size_t, off_t)>("pread");
  return next(fd, buffer, count, offset);
}

ssize_t pread64(int fd, void* buffer, size_t count, off64_t offset) {
  if (Fails(ReadFault(), fd)) return -1;
  static const auto next =
      Next<ssize_t (*)(int, void*, size_t, off64_t)>("pread64");
  return next(fd, buffer, count, offset);
}

}  // extern "C"
