#include "log/run_log.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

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

// Tells the console that the log cannot be used; returns false for
// OpenRunLog to hand on.
static bool ReportUnopenedLog() {
  std::printf("Can't open file: %s\n\n", kRunLogName);
  return false;
}

// Opens the log for appending as a stream, or returns null. The file is
// made 0600: its lines name patients. It must be a regular file: a FIFO or a
// device would block the run or swallow its account. The open never waits
// (O_NONBLOCK), and the exclusive lock, held until the stream is closed,
// keeps a second run in the same folder from interleaving its lines: that run
// finds the log unopenable and touches no database.
static FILE* OpenLockedLog() {
  const int fd =
      open(kRunLogName, O_WRONLY | O_APPEND | O_CREAT | O_NONBLOCK | O_CLOEXEC,
           0600);
  if (fd < 0) return nullptr;
  struct stat info;
  FILE* stream = nullptr;
  if (fstat(fd, &info) == 0 && S_ISREG(info.st_mode) &&
      flock(fd, LOCK_EX | LOCK_NB) == 0) {
    stream = fdopen(fd, "a");
  }
  if (stream == nullptr) close(fd);
  return stream;
}

bool OpenRunLog() {
  RunLog = OpenLockedLog();
  if (RunLog == nullptr) return ReportUnopenedLog();
  char date[kDateTextSize];
  char time[kTimeTextSize];
  GetRunStamp(date, time);
  char line[kShortLineSize];
  WriteLogLine(line, sizeof line,
               "Started fixing pre 11 conversion issues on %s at %s\n\n", date,
               time);
  // The line has been flushed, so an error now means that the file takes no
  // writes (a full disk, a device such as /dev/full). A run must not change
  // the database without its account: treat the log as one that cannot be
  // opened.
  if (std::ferror(RunLog)) {
    std::fclose(RunLog);
    RunLog = nullptr;
    return ReportUnopenedLog();
  }
  return true;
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
  // The error indicator stays set after any failed write or flush of the
  // run, so a log that lost lines on the way is reported like one that
  // cannot be closed.
  const bool linesLost = std::ferror(RunLog) != 0;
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
