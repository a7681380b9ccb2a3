// A library to preload (LD_PRELOAD) into a real executable under test. It
// makes the system calls by which SQLite reaches a database file fail from
// a given call on, as a failing disk would, or kills the process at an event
// of its run, as SIGKILL at that instant would:
//
//   FAULT_SYNC=K         the K-th fsync or fdatasync of a database or WAL
//                        file and every later one fail with EIO
//   FAULT_WRITE=K:ERRNO  the K-th write (pwrite, pwrite64) to a database or
//                        WAL file and every later one fail with ERRNO, given
//                        as a number (28 ENOSPC: a full disk; 5 EIO)
//   FAULT_READ=K         the K-th read (pread, pread64) of a database or WAL
//                        file and every later one fail with EIO
//   FAULT_DB_WRITE=K:ERRNO  as FAULT_WRITE, counting the writes to the
//                        database file alone, not its WAL: a run writes it
//                        only in checkpoints
//   FAULT_KILL=log-before:K  SIGKILL just before the K-th flush of a log
//                        file: what that flush would write never reaches it
//   FAULT_KILL=log-after:K   SIGKILL right after the K-th flush of a log file
//   FAULT_KILL=wal:K     SIGKILL just before the first write to a WAL file
//                        after the K-th flush of a log file (K = 0: the first
//                        write to a WAL file)
//   FAULT_KILL_SIGNAL=N  signal N instead of SIGKILL at that event, for
//                        instance 2 (SIGINT) for an interruption that the
//                        process handles; the call then goes on
//
// Counts start at 1. A database or WAL file is one whose path ends in ".db"
// or ".db-wal", a log file one whose path ends in ".log"; the flushes counted
// are the program's own calls of fflush. Calls on other files pass through.
#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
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
Fault& DbWriteFault() {
  static Fault fault = FaultFrom("FAULT_DB_WRITE");
  return fault;
}

// Where FAULT_KILL aims: at no event, or at the `count`-th event of `at`.
struct Kill {
  enum At { kNowhere, kBeforeLogFlush, kAfterLogFlush, kWalWrite };
  At at = kNowhere;
  long count = 0;
  long log_flushes = 0;  // counted so far
};

// Reads "EVENT:K" from FAULT_KILL; an unknown event aims nowhere.
Kill KillFrom() {
  static const struct {
    const char* prefix;
    Kill::At at;
  } kEvents[] = {{"log-before:", Kill::kBeforeLogFlush},
                 {"log-after:", Kill::kAfterLogFlush},
                 {"wal:", Kill::kWalWrite}};
  Kill aim;
  const char* value = std::getenv("FAULT_KILL");
  if (value == nullptr) return aim;
  for (const auto& event : kEvents) {
    const size_t length = std::strlen(event.prefix);
    if (std::strncmp(value, event.prefix, length) == 0) {
      aim.at = event.at;
      aim.count = std::strtol(value + length, nullptr, 10);
    }
  }
  return aim;
}

Kill& TheKill() {
  static Kill aim = KillFrom();
  return aim;
}

// Sends FAULT_KILL_SIGNAL, or SIGKILL, to the process itself, once: SIGKILL
// ends it at once, as an outside one would; a handled signal has run its
// handler when this returns, and the event is not aimed at again.
void KillNowIf(bool due) {
  static const char* const chosen = std::getenv("FAULT_KILL_SIGNAL");
  static bool sent = false;
  if (!due || sent) return;
  sent = true;
  kill(getpid(), chosen != nullptr ? std::atoi(chosen) : SIGKILL);
}

bool EndsWith(const char* text, const char* end) {
  const size_t length = std::strlen(text);
  const size_t endLength = std::strlen(end);
  return length >= endLength &&
         std::strcmp(text + length - endLength, end) == 0;
}

// Whether `fd` is open on a file whose path ends in one of `ends` (a null
// pointer ends the list).
bool PathEndsIn(int fd, const char* const* ends) {
  char link[64];
  char path[4096];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  const ssize_t length = readlink(link, path, sizeof path - 1);
  if (length <= 0) return false;
  path[length] = '\0';
  for (; *ends != nullptr; ++ends) {
    if (EndsWith(path, *ends)) return true;
  }
  return false;
}

const char* const kDatabaseEnds[] = {".db", ".db-wal", nullptr};
const char* const kDbEnds[] = {".db", nullptr};
const char* const kWalEnds[] = {".db-wal", nullptr};
const char* const kLogEnds[] = {".log", nullptr};

// Kills the process if `fd` is a WAL file and the write to it is aimed at.
void KillBeforeWalWrite(int fd) {
  const Kill& aim = TheKill();
  KillNowIf(aim.at == Kill::kWalWrite && aim.log_flushes >= aim.count &&
            PathEndsIn(fd, kWalEnds));
}

// Whether a call on `fd` under `fault` must fail, counted when `fd` is open
// on a file whose path ends in one of `ends`; sets errno if so.
bool Fails(Fault& fault, int fd, const char* const* ends = kDatabaseEnds) {
  if (fault.from == 0 || !PathEndsIn(fd, ends) || !fault.Strikes()) {
    return false;
  }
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
  if (Fails(SyncFault(), fd)) return -1;
  static const auto next = Next<int (*)(int)>("fsync");
  return next(fd);
}

int fdatasync(int fd) {
  if (Fails(SyncFault(), fd)) return -1;
  static const auto next = Next<int (*)(int)>("fdatasync");
  return next(fd);
}

int fflush(FILE* stream) {
  static const auto next = Next<int (*)(FILE*)>("fflush");
  Kill& aim = TheKill();
  if (aim.at == Kill::kNowhere || stream == nullptr ||
      !PathEndsIn(fileno(stream), kLogEnds)) {
    return next(stream);
  }
  ++aim.log_flushes;
  const bool aimed = aim.log_flushes == aim.count;
  KillNowIf(aimed && aim.at == Kill::kBeforeLogFlush);
  const int result = next(stream);
  KillNowIf(aimed && aim.at == Kill::kAfterLogFlush);
  return result;
}

ssize_t pwrite(int fd, const void* buffer, size_t count, off_t offset) {
  KillBeforeWalWrite(fd);
  if (Fails(WriteFault(), fd) || Fails(DbWriteFault(), fd, kDbEnds)) return -1;
  static const auto next =
      Next<ssize_t (*)(int, const void*, size_t, off_t)>("pwrite");
  return next(fd, buffer, count, offset);
}

ssize_t pwrite64(int fd, const void* buffer, size_t count, off64_t offset) {
  KillBeforeWalWrite(fd);
  if (Fails(WriteFault(), fd) || Fails(DbWriteFault(), fd, kDbEnds)) return -1;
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
