// A library to preload (LD_PRELOAD) into notedb under test: it sends the
// process a signal at a known point of its writing, so that a test stops a
// write exactly there, however fast the machine is.
//
//   SIGNAL_AT_WRITE=K:SIGNAL  raise SIGNAL (a number) just before the K-th
//                             pwrite or pwrite64 of the process, which then
//                             goes ahead if the process lives on
//   COUNT_WRITES_TO=PATH      when the process exits, write the number of
//                             its pwrite and pwrite64 calls to PATH
//
// SQLite writes database, journal and WAL files with these calls alone.
#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace {

long g_writes = 0;

// Counts one write and raises the signal when it is the one asked for.
void CountWrite() {
  static long at = 0;
  static int signal_number = 0;
  static bool read = false;
  if (!read) {
    read = true;
    if (const char* value = std::getenv("SIGNAL_AT_WRITE")) {
      char* end = nullptr;
      at = std::strtol(value, &end, 10);
      if (*end == ':') signal_number = std::atoi(end + 1);
    }
  }
  if (++g_writes == at && signal_number > 0) raise(signal_number);
}

__attribute__((destructor)) void ReportWrites() {
  if (const char* path = std::getenv("COUNT_WRITES_TO")) {
    if (std::FILE* file = std::fopen(path, "w")) {
      std::fprintf(file, "%ld\n", g_writes);
      std::fclose(file);
    }
  }
}

template <typename Function>
Function Next(const char* name) {
  return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

}  // namespace

extern "C" {

ssize_t pwrite(int fd, const void* buffer, size_t count, off_t offset) {
  CountWrite();
  static const auto next =
      Next<ssize_t (*)(int, const void*, size_t, off_t)>("pwrite");
  return next(fd, buffer, count, offset);
}

ssize_t pwrite64(int fd, const void* buffer, size_t count, off64_t offset) {
  CountWrite();
  static const auto next =
      Next<ssize_t (*)(int, const void*, size_t, off64_t)>("pwrite64");
  return next(fd, buffer, count, offset);
}

}  // extern "C"
