/*
 * Keeps a file-wide scene of where the run is, and turns failures and outcomes into messages on
 * standard error. The program calls StartScene, then EnterNoteFile for each note file and
 * EnterRecord for each history record. NoticeFatalError, called after a failure was thrown, can
 * then name the note file, patient and record type last entered. A note file is described by the
 * name the utility library gives for its handle, or by its label when there is none. Result codes
 * are looked up in a table of known meanings.
 */
#include "console/notices.h"

#include <cstdio>
#include <cstring>

#include "fixed_text.h"
#include "libraries/record_file.h"
#include "libraries/utility.h"

// Where the run is. `handle` is -1 before the first note file.
struct RunScene {
  // -1 also tells MeaningOf and NoticeFatalError that no note file has been entered, so a failure
  // then belongs to the database open.
  int handle;
  // Nine characters and a terminator; EnterNoteFile cuts a longer label to fit.
  char fileLabel[10];
  // False right after EnterNoteFile, so a failure before a file's first record is placed in the
  // file alone.
  bool onRecord;
  int32_t ptid;
  int recordType;
  // Raised by EnterNoteFile and EnterRecord, and read only by NoticeNothingExamined.
  int32_t filesExamined;
  int64_t recordsExamined;
};

// The same values StartScene sets, so a notice before StartScene already reads as before any note
// file.
static RunScene Scene = {-1, "", false, 0, 0, 0, 0};

constexpr int kNameSize = 256;
// A place text embeds a whole file description plus patient and type; a longer one is cut by
// FormatFixedText.
constexpr int kPlaceSize = 512;

// The storage errors that the record-file library reports as
// kFsStorageErrorBase minus the storage engine's code.
constexpr int kStorageBusy = kFsStorageErrorBase - 5;
// With kFsStorageErrorBase at -1000 this is -1011.
constexpr int kStorageCorrupt = kFsStorageErrorBase - 11;
constexpr int kStorageFull = kFsStorageErrorBase - 13;
constexpr int kStorageCannotOpen = kFsStorageErrorBase - 14;
constexpr int kStorageNotADatabase = kFsStorageErrorBase - 26;
constexpr int kStorageReadError = kFsStorageErrorBase - 266;
constexpr int kStorageWriteError = kFsStorageErrorBase - 778;

// Known results of the record-file library and of the database open, and
// what a technician should make of them.
struct ResultMeaning {
  int result;
  const char* meaning;
};

// All results here are distinct, so the first match MeaningOf finds is the only one.
constexpr ResultMeaning kResultMeanings[] = {
    {kFsKeyNotFound, "a record the run had just read is gone"},
    {kFsDuplicateKey, "a record with the new key exists already"},
    {kFsKeyMismatch,
     "a stored record carries another key than its bytes: the database is "
     "damaged"},
    {kFsNotDurable,
     "a sync of the database failed: the repairs may not be on the disk"},
    {kStorageBusy, "the database is in use by another process"},
    {kStorageCorrupt, "the database file is damaged"},
    {kStorageFull, "the disk is full"},
    {kStorageCannotOpen, "the database or its WAL file cannot be opened"},
    {kStorageNotADatabase, "the file is not a note database"},
    {kStorageReadError, "the disk could not be read (read error)"},
    {kStorageWriteError, "the disk could not be written (write error)"},
};

// What `result` means. Before the first note file, a result above the
// storage errors is that of a failed system call of the database open, as
// its negated errno.
static const char* MeaningOf(int result) {
  for (const ResultMeaning& known : kResultMeanings) {
    if (known.result == result) return known.meaning;
  }
  // A result the table lacks, such as -2, gives strerror(2) only while no note file has been
  // entered; once one has, it falls through to the README hint.
  if (Scene.handle == -1 && result < 0 && result > kFsStorageErrorBase) {
    return std::strerror(-result);
  }
  return "see the Return Value codes in the README";
}

// Writes "note file NAME (LABEL)" of the scene into `text` (`size` bytes),
// or the label alone when the library cannot name the file.
static void DescribeNoteFile(char* text, size_t size) {
  char name[kNameSize];
  // The name is used only on a 0 result with a non-empty name; -1 or an empty name falls back to
  // the label.
  if (Halden_GetNoteFileName(Scene.handle, name, sizeof name) == 0 &&
      name[0] != '\0') {
    FormatFixedText(text, size, "note file %s (%s)", name, Scene.fileLabel);
  } else {
    FormatFixedText(text, size, "note file %s", Scene.fileLabel);
  }
}

// Also zeroes both counters, so NoticeNothingExamined counts only what was entered since.
void StartScene() { Scene = RunScene{-1, "", false, 0, 0, 0, 0}; }

void EnterNoteFile(int handle, const char* fileLabel) {
  Scene.handle = handle;
  FormatFixedText(Scene.fileLabel, sizeof Scene.fileLabel, "%s", fileLabel);
  Scene.onRecord = false;
  ++Scene.filesExamined;
}

void EnterRecord(int32_t ptid, int recordType) {
  Scene.onRecord = true;
  Scene.ptid = ptid;
  Scene.recordType = recordType;
  ++Scene.recordsExamined;
}

void NoticeNoteLeft(const NoteRecord* head, const char* standardTitle,
                    int firstNumber, int lastNumber) {
  char file[kPlaceSize];
  DescribeNoteFile(file, sizeof file);
  // Patient and type come from `head` itself, not from the scene; only the file comes from the
  // scene's handle.
  std::fprintf(stderr,
               "Quillstone: %s, PTID %d, record type %d: the note titled %s "
               "is left as it is: each numbered title from %d to %d is held "
               "already by a record of the patient and type at a Sequence of "
               "its chain or just below it\n",
               file, head->PTID, head->RecordType, standardTitle, firstNumber,
               lastNumber);
}

void NoticeFatalError(const ErrorInfo* errorInfo) {
  char place[kPlaceSize];
  // With no file entered, no file or patient is named and the advice to run again is left off.
  if (Scene.handle == -1) {
    FormatFixedText(place, sizeof place, "before any note file");
  } else {
    char file[kPlaceSize];
    DescribeNoteFile(file, sizeof file);
    if (Scene.onRecord) {
      FormatFixedText(place, sizeof place, "in %s, PTID %d, record type %d",
                      file, Scene.ptid, Scene.recordType);
    } else {
      FormatFixedText(place, sizeof place, "in %s", file);
    }
  }
  std::fprintf(stderr,
               "Quillstone: the run stopped %s: %.*s: Return Value %d: %s.%s\n",
               place, kErrorMessageWidth, errorInfo->Message,
               errorInfo->ReturnValue, MeaningOf(errorInfo->ReturnValue),
               Scene.handle == -1
                   ? ""
                   : " Every repair logged before it is done; run Quillstone "
                     "again once the cause is mended.");
}

void NoticeNothingExamined() {
  // No note file is reported before no record; when both counts are non-zero nothing is printed.
  if (Scene.filesExamined == 0) {
    std::fprintf(stderr,
                 "Quillstone: the database holds no note file: nothing was "
                 "examined\n");
  } else if (Scene.recordsExamined == 0) {
    char files[kPlaceSize];
    // Exactly one file takes the singular; 3 files give "the 3 note files hold".
    if (Scene.filesExamined == 1) {
      FormatFixedText(files, sizeof files, "the note file holds");
    } else {
      FormatFixedText(files, sizeof files, "the %d note files hold",
                      Scene.filesExamined);
    }
    std::fprintf(stderr,
                 "Quillstone: %s no history record (record types 5, 6, 7, "
                 "-5, -6, -7): nothing was examined\n",
                 files);
  }
}

// Only prints; it changes neither the scene nor the log.
void NoticeInterrupted() {
  std::fprintf(stderr,
               "Quillstone: interrupted: the run stopped after the note it "
               "was rewriting; every note is whole, and each retitled note "
               "has its line in Quillstone.log. Run Quillstone again to "
               "finish the repair.\n");
}
