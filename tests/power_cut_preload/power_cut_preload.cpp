// A library to preload (LD_PRELOAD) into a real executable under test. It
// records how much of one file a power cut would leave: the file's length at
// the last fsync or fdatasync of it that succeeded. Every byte written after
// that sync is what a power cut may lose.
//
//   POWER_CUT_FILE=PATH    the file watched (its device and inode are compared,
//                          so any descriptor open on it counts)
//   POWER_CUT_RECORD=PATH  rewritten after each successful sync of any file,
//                          as "AT_END AT_OTHER\n" in decimal: the watched
//                          file's durable length now, and what it was when the
//                          last sync of another file (the database's) returned,
//                          that is, what a power cut right after that sync
//                          leaves of it; absent when nothing was synced
//
// Every sync is passed on to the system unchanged.
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace {

constexpr int kRecordTextSize = 64;

// The watched file's durable lengths: now, and at the last sync of another.
off_t DurableLength = 0;
off_t DurableAtOtherSync = 0;

// Whether `fd` is open on the watched file; its current length if so.
bool WatchedLength(int fd, off_t* length) {
  const char* watched = std::getenv("POWER_CUT_FILE");
  struct stat file;
  struct stat open;
  if (watched == nullptr || fstat(fd, &open) != 0 ||
      stat(watched, &file) != 0) {
    return false;
  }
  *length = open.st_size;
  return open.st_dev == file.st_dev && open.st_ino == file.st_ino;
}

// Rewrites the record file with the two durable lengths.
void WriteRecord() {
  const char* record = std::getenv("POWER_CUT_RECORD");
  if (record == nullptr) return;
  const int fd = ::open(record, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return;
  char text[kRecordTextSize];
  const int size = std::snprintf(text, sizeof text, "%lld %lld\n",
                                 static_cast<long long>(DurableLength),
                                 static_cast<long long>(DurableAtOtherSync));
  if (write(fd, text, size) != size) ::unlink(record);
  ::close(fd);
}

// Calls the real sync `name` on `fd` and, when it succeeds, updates the
// record. The watched file's length is taken before the sync: every byte up
// to it is on the disk once the sync returns.
int SyncAndRecord(const char* name, int fd) {
  using Sync = int (*)(int);
  const auto next = reinterpret_cast<Sync>(dlsym(RTLD_NEXT, name));
  off_t length = 0;
  const bool watched = WatchedLength(fd, &length);
  const int result = next(fd);
  if (result != 0) return result;
  if (watched) {
    DurableLength = length;
  } else {
    DurableAtOtherSync = DurableLength;
  }
  WriteRecord();
  return result;
}

}  // namespace

extern "C" {

int fsync(int fd) { return SyncAndRecord("fsync", fd); }

int fdatasync(int fd) { return SyncAndRecord("fdatasync", fd); }

}  // extern "C"
