#include "log/run_log.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstring>

#include "counters/fix_counters.h"
#include "fixed_text.h"
#include "log/run_stamp.h"

FILE* RunLog = nullptr;

static const char kRunLogName[] = "Quillstone.log";

// Line buffer sizes.
constexpr int kShortLineSize = 100;  // start, totals and finish
constexpr int kFixLineSize = 1000;
constexpr int kFatalLineSize = 500;
constexpr int kReasonSize = 200;  // why the log cannot be opened

// Formats one line into `line` (`size` bytes, cut if it does not fit) and
// writes it with one write. The flush keeps the log complete up to the last
// repair even if the run is killed.
__attribute__((format(printf, 3, 4))) static void WriteLogLine(
    char* line, size_t size, const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  FormatFixedTextV(line, size, format, arguments);
  va_end(arguments);
  std::fwrite(line, 1, std::strlen(line), RunLog);
  std::fflush(RunLog);
}

// Whether a sync of the log failed during this run: reported at the close
// like a line that did not reach the file.
static bool RunLogSyncFailed = false;

// Tells the console that the log cannot be used, and standard error why:
// the console text stays that of every earlier release, the reason is for the
// technician. `reason` is a printf format for `...`. Returns false for
// OpenRunLog to hand on.
__attribute__((format(printf, 1, 2))) static bool ReportUnopenedLog(
    const char* reason, ...) {
  std::printf("Can't open file: %s\n\n", kRunLogName);
  char text[kReasonSize];
  va_list arguments;
  va_start(arguments, reason);
  FormatFixedTextV(text, sizeof text, reason, arguments);
  va_end(arguments);
  std::fprintf(stderr, "Quillstone: %s: %s\n", kRunLogName, text);
  return false;
}

// The reason for an error number met while opening or first writing the log,
// in the technician's words where the cause is known.
static const char* OpenErrorReason(int error) {
  switch (error) {
    case ELOOP:
      return "is a symbolic link; the run log is never written through one";
    case EACCES:
    case EPERM:
      return "permission denied: this user may not write the log or its "
             "folder";
    case ENOENT:
      return "the working folder no longer exists";
    case EISDIR:
      return "not a regular file (a folder)";
    case ENXIO:
      return "not a regular file (a FIFO or a device with no reader)";
    case EROFS:
      return "the file system is read-only";
    case ENOSPC:
    case EDQUOT:
      return "the disk is full";
    case EFBIG:
      return "the file-size limit is reached";
    default:
      return std::strerror(error);
  }
}

// What kind of file other than a regular one `mode` describes.
static const char* FileKindName(mode_t mode) {
  if (S_ISDIR(mode)) return "a folder";
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
  if (S_ISSOCK(mode)) return "a socket";
  return "not a plain file";
}

// Opens the log for appending as a stream, or reports why it cannot and
// returns null. The file is made 0600: its lines name patients. It must be a
// regular file: a FIFO or a device would block the run or swallow its
// account. A symbolic link is never followed (O_NOFOLLOW): whoever may write
// the folder could otherwise have a run append to any file it may write. The
// open never waits (O_NONBLOCK) and never takes a terminal as the process's
// own (O_NOCTTY), and the exclusive lock, held until the stream is closed,
// keeps a second run in the same folder from interleaving its lines: that run
// finds the log unopenable and touches no database.
static FILE* OpenLockedLog() {
  const int fd = open(kRunLogName,
                      O_WRONLY | O_APPEND | O_CREAT | O_NONBLOCK | O_CLOEXEC |
                          O_NOFOLLOW | O_NOCTTY,
                      0600);
  if (fd < 0) {
    ReportUnopenedLog("%s", OpenErrorReason(errno));
    return nullptr;
  }
  struct stat info;
  FILE* stream = nullptr;
  if (fstat(fd, &info) != 0) {
    ReportUnopenedLog("%s", OpenErrorReason(errno));
  } else if (!S_ISREG(info.st_mode)) {
    ReportUnopenedLog("not a regular file (%s)", FileKindName(info.st_mode));
  } else if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    ReportUnopenedLog("%s",
                      errno == EWOULDBLOCK
                          ? "in use by another run of Quillstone in this folder"
                          : OpenErrorReason(errno));
  } else {
    stream = fdopen(fd, "a");
    if (stream == nullptr) ReportUnopenedLog("%s", OpenErrorReason(errno));
  }
  if (stream == nullptr) close(fd);
  return stream;
}

bool OpenRunLog() {
  RunLogSyncFailed = false;
  RunLog = OpenLockedLog();
  if (RunLog == nullptr) return false;
  char date[kDateTextSize];
  char time[kTimeTextSize];
  GetRunStamp(date, time);
  char line[kShortLineSize];
  WriteLogLine(line, sizeof line,
               "Started fixing pre 11 conversion issues on %s at %s\n\n", date,
               time);
  // The line has been flushed, so an error now means that the file takes no
  // writes (a full disk, a file-size limit). A run must not change the
  // database without its account: treat the log as one that cannot be
  // opened.
  if (std::ferror(RunLog)) {
    const int error = errno;
    std::fclose(RunLog);
    RunLog = nullptr;
    return ReportUnopenedLog("the start line could not be written: %s",
                             OpenErrorReason(error));
  }
  return true;
}

void SyncRunLog() {
  if (std::fflush(RunLog) != 0 || fsync(fileno(RunLog)) != 0) {
    RunLogSyncFailed = true;
  }
}

void CloseRunLog(bool fatal) {
  if (!fatal) {
    char date[kDateTextSize];
    char time[kTimeTextSize];
    GetRunStamp(date, time);
    char line[kShortLineSize];
    WriteLogLine(line, sizeof line,
                 "\nNumber of Past Medical History Notes fixed: %d\n",
                 PastMedicalHistoryFixed);
    WriteLogLine(line, sizeof line,
                 "Number of Social History Notes fixed: %d\n",
                 SocialHistoryFixed);
    WriteLogLine(line, sizeof line,
                 "Number of Family History Notes fixed: %d\n",
                 FamilyHistoryFixed);
    WriteLogLine(line, sizeof line,
                 "Finished fixing pre 11 conversion issues on %s at %s\n\n\n",
                 date, time);
  }
  // The lines of the run are on the disk once the close returns. The error
  // indicator stays set after any failed write or flush of the run, so a log
  // that lost lines on the way, or whose lines may not be on the disk, is
  // reported like one that cannot be closed.
  SyncRunLog();
  const bool linesLost = std::ferror(RunLog) != 0 || RunLogSyncFailed;
  const bool closeFailed = std::fclose(RunLog) != 0;
  if (linesLost || closeFailed) {
    std::printf("Can't close file: %s\n", kRunLogName);
  }
  RunLog = nullptr;
}

void WriteFixLine(int32_t ptid, int32_t date, int32_t time, int recordType,
                  const char* oldTitle) {
  char line[kFixLineSize];
  WriteLogLine(line, sizeof line,
               "Fixed Record: PTID - %d, Date - %d, Time - %d, Record Type - "
               "%d, Note Title - %s\n",
               ptid, date, time, recordType, oldTitle);
}

void WriteFatalErrorBlock(const ErrorInfo* errorInfo) {
  char date[kDateTextSize];
  char time[kTimeTextSize];
  GetRunStamp(date, time);
  char line[kFatalLineSize];
  WriteLogLine(line, sizeof line, "Fatal error occurred on %s at %s.\n", date,
               time);
  // The texts are bounded by their fields: a record without a terminator
  // must not lead the write past it.
  WriteLogLine(line, sizeof line, "Error Message: %.*s\n", kErrorMessageWidth,
               errorInfo->Message);
  WriteLogLine(line, sizeof line, "File: %.*s\n", kErrorFileWidth,
               errorInfo->File);
  WriteLogLine(line, sizeof line, "Line: %d\n", errorInfo->Line);
  WriteLogLine(line, sizeof line, "Call: %d\n", errorInfo->Call);
  WriteLogLine(line, sizeof line, "Return Value: %d\n", errorInfo->ReturnValue);
  WriteLogLine(line, sizeof line, "Flag: %d\n", errorInfo->Flag);
}
