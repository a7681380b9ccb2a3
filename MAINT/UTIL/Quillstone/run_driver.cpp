#include "run_driver.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "console/interruption.h"
#include "console/notices.h"
#include "counters/fix_counters.h"
#include "fixed_text.h"
#include "libraries/record_file.h"
#include "libraries/utility.h"
#include "log/run_log.h"
#include "notes/db_failure.h"
#include "notes/note_scan.h"

// Arguments the libraries expect of this program.
constexpr int kMidWareOption = 78;
constexpr int kOpenMode = 0;
constexpr char kOpenSystem[] = "99";
constexpr int kNoteFileOption = 1;
constexpr int kNoHandle = -1;

// The first note file is labelled MRTX99, each next one a number lower.
constexpr int32_t kFirstFileCounter = 100;
constexpr int kFileLabelSize = 10;

// The history record types, scanned in this order in every note file.
struct HistoryScan {
  int recordType;
  const char* standardTitle;
};
constexpr HistoryScan kHistoryScans[] = {
    {5, "PAST MEDICAL HISTORY"}, {6, "SOCIAL HISTORY"},
    {7, "FAMILY HISTORY"},       {-5, "PAST MEDICAL HISTORY"},
    {-6, "SOCIAL HISTORY"},      {-7, "FAMILY HISTORY"},
};

// Opens the database. A failed open is recorded again from what it left in
// `errorInfo`, and thrown like every other failure.
static void OpenDatabase(ErrorInfo* errorInfo) {
  const int result = Halden_OpenDBFiles(errorInfo, kOpenMode, kOpenSystem);
  if (result == 0 && errorInfo->ReturnValue == 0) return;
  // The texts are copied out first: the record is the destination of the
  // same call, and the open may have left them without a terminator.
  char message[kErrorMessageWidth + 1];
  char file[kErrorFileWidth + 1];
  std::memset(message, 0, sizeof message);
  std::memset(file, 0, sizeof file);
  std::memcpy(message, errorInfo->Message, kErrorMessageWidth);
  std::memcpy(file, errorInfo->File, kErrorFileWidth);
  throw Halden_RecordError(message, file, errorInfo->Line, errorInfo->Call,
                           errorInfo->ReturnValue, errorInfo->Flag, errorInfo);
}

// Hands every note file to the six scans, from the first request on.
static void FixAllNoteFiles(ErrorInfo* errorInfo) {
  int firstHandle = kNoHandle;
  int secondHandle = kNoHandle;
  int32_t fileCounter = kFirstFileCounter;
  bool firstRequest = true;
  while (!RunInterrupted()) {
    // The label only names the file in failure messages. That of a counter
    // below -99999 does not fit and is cut.
    --fileCounter;
    char FileLabel[kFileLabelSize];
    FormatFixedText(FileLabel, sizeof FileLabel, "MRTX%d", fileCounter);

    if (!Halden_GetMultifpMRTX(firstRequest, &firstHandle, &secondHandle,
                               kNoteFileOption) ||
        firstHandle == kNoHandle || secondHandle == kNoHandle) {
      return;
    }
    firstRequest = false;
    EnterNoteFile(secondHandle, FileLabel);
    for (const HistoryScan& scan : kHistoryScans) {
      if (RunInterrupted()) return;
      FixNotesOfType(secondHandle, scan.recordType, FileLabel,
                     scan.standardTitle, errorInfo);
    }
  }
}

int RunQuillstone() {
  std::printf("Running pre 11.0 conversion fixes\n");
  StartScene();
  if (!OpenRunLog()) return 0;

  ErrorInfo errorInfo;
  std::memset(&errorInfo, 0, sizeof errorInfo);
  bool FatalError = false;
  try {
    InitMidWare(kMidWareOption);
    OpenDatabase(&errorInfo);
    FixAllNoteFiles(&errorInfo);
    // The fix lines reach the disk before the close puts the repairs there,
    // so that no repair on the disk lacks its line.
    SyncRunLog();
    // Only a close that succeeded has put every repair on the disk.
    const int closed = DbCall(Halden_CloseDBFiles(&errorInfo));
    if (closed != 0) {
      RaiseDbFailure(kCloseFailed, "", closed, &errorInfo);
    }
  } catch (...) {
    // Whatever the thrown value, the failure is in errorInfo. The database
    // stays open: the run ends here.
    WriteFatalErrorBlock(&errorInfo);
    std::printf("Fatal error occurred see Quillstone.log file.\n");
    NoticeFatalError(&errorInfo);
    FatalError = true;
  }
  // An interrupted run has closed the database, so its repairs are on the
  // disk, but it did not finish: its log section ends without the totals, as
  // a killed run's does.
  const bool interrupted = RunInterrupted() && !FatalError;
  CloseRunLog(FatalError || interrupted);
  if (interrupted) {
    NoticeInterrupted();
    return 0;
  }

  if (!FatalError) {
    NoticeNothingExamined();
    std::printf("Number of Past Medical History Notes fixed: %d\n",
                PastMedicalHistoryFixed);
    std::printf("Number of Social History Notes fixed: %d\n",
                SocialHistoryFixed);
    std::printf("Number of Family History Notes fixed: %d\n",
                FamilyHistoryFixed);
    std::printf("See Quillstone.log for details on what notes got fixed.\n");
  }
  return 0;
}
