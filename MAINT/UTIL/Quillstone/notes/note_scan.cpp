#include "notes/note_scan.h"

#include <cstring>

#include "console/interruption.h"
#include "console/notices.h"
#include "counters/fix_counters.h"
#include "fixed_text.h"
#include "libraries/record_file.h"
#include "log/run_log.h"
#include "notes/db_failure.h"
#include "notes/note_retitle.h"

constexpr int kFirstTitleNumber = 2;
constexpr int kLastTitleNumber = 999;

// Whether `head`'s note can take `candidateTitle` whole: no record holds,
// under that title, the key of the head, of any record of its chain, or of
// the Sequence just below the chain. The chain is walked as RetitleNote
// walks it, from Sequence 9998 down until a record under the old title is
// missing. A record holding the new title inside the chain would refuse the
// add of the record with its key, so that every run would stop at the same
// note; one just below the chain would join the note under its new title.
static bool ChainTakesTitle(int handle, const NoteRecord* head,
                            const char* candidateTitle, const char* fileLabel,
                            ErrorInfo* errorInfo) {
  if (TitleExists(handle, head, candidateTitle, fileLabel, errorInfo)) {
    return false;
  }
  NoteRecord link;
  std::memcpy(&link, head, sizeof link);
  for (;;) {
    --link.Sequence;
    if (TitleExists(handle, &link, candidateTitle, fileLabel, errorInfo)) {
      return false;
    }
    const int result = DbCall(fspos(handle, kNoteKeyNumber, &link));
    if (result < 0) {
      RaiseDbFailure(kPositionFailed, fileLabel, result, errorInfo);
    }
    if (result != kFsPosExactMatch) return true;
  }
}

// Gives the head in `scan` the first numbered title under which its whole
// chain can be written, if it carries `standardTitle` and its patient has an
// untitled head of the same type. Returns whether it was retitled; `scan` is
// not changed. A head that no number fits keeps its title, and the console
// says so.
static bool RenumberHead(int handle, const NoteRecord* scan, int recordType,
                         const char* fileLabel, const char* standardTitle,
                         ErrorInfo* errorInfo) {
  char title[kTitleTextSize];
  GetComparisonTitle(scan, title);
  if (std::strcmp(title, standardTitle) != 0) return false;
  if (!HasUntitledNote(handle, scan, fileLabel, errorInfo)) return false;

  for (int number = kFirstTitleNumber; number <= kLastTitleNumber; ++number) {
    // A standard title of more than 46 characters would be cut here; those
    // of the program have at most 20.
    char candidate[kTitleTextSize];
    FormatFixedText(candidate, sizeof candidate, "%s %d", title, number);
    if (!ChainTakesTitle(handle, scan, candidate, fileLabel, errorInfo)) {
      continue;
    }

    RetitleNote(handle, scan, candidate, fileLabel, errorInfo);
    char oldTitle[kTitleTextSize];
    GetLogTitle(scan, oldTitle);
    WriteFixLine(scan->PTID, scan->Date, scan->Time, scan->RecordType,
                 oldTitle);
    CountFixedNote(recordType);
    return true;
  }
  NoticeNoteLeft(scan, standardTitle, kFirstTitleNumber, kLastTitleNumber);
  return false;
}

void FixNotesOfType(int handle, int recordType, const char* fileLabel,
                    const char* standardTitle, ErrorInfo* errorInfo) {
  NoteRecord scan;
  std::memset(&scan, 0, sizeof scan);
  scan.RecordType = static_cast<int16_t>(recordType);

  int result = DbCall(fspos(handle, kNoteKeyNumber, &scan));
  if (result < 0) RaiseDbFailure(kPositionFailed, fileLabel, result, errorInfo);
  if (result == kFsPosNothingBehind) return;
  result = DbCall(fsget(handle, kNoteKeyNumber, &scan, kNoteRecordLength));
  if (result < 0) RaiseDbFailure(kRetrieveFailed, fileLabel, result, errorInfo);

  // An interruption stops the scan between two records, never inside a
  // note's rewrite or before its fix line.
  while (result > 0 && scan.RecordType == recordType && !RunInterrupted()) {
    EnterRecord(scan.PTID, recordType);
    // Only a retitling re-positions. A head whose numbers are all taken is
    // left behind like any other record: re-positioning would find it again,
    // unchanged, for ever.
    const bool retitled = scan.Sequence == kHeadSequence &&
                          RenumberHead(handle, &scan, recordType, fileLabel,
                                       standardTitle, errorInfo);
    if (retitled) {
      // Go on from the patient's untitled head: the retitled note has moved
      // to a key behind it.
      SetNoteTitle(&scan, "");
      result = DbCall(fspos(handle, kNoteKeyNumber, &scan));
      if (result < 0) {
        RaiseDbFailure(kPositionFailed, fileLabel, result, errorInfo);
      }
      result = DbCall(fsget(handle, kNoteKeyNumber, &scan, kNoteRecordLength));
      if (result < 0) {
        RaiseDbFailure(kRetrieveFailed, fileLabel, result, errorInfo);
      }
    } else {
      result = DbCall(fsgetn(handle, kNoteKeyNumber, &scan, kNoteRecordLength));
      if (result < 0 && result != kFsEndOfRecords) {
        RaiseDbFailure(kRetrieveFailed, fileLabel, result, errorInfo);
      }
    }
  }
}

bool HasUntitledNote(int handle, const NoteRecord* head, const char* fileLabel,
                     ErrorInfo* errorInfo) {
  // A zero title sorts before every other, so the probe positions on the
  // patient's first head of the type.
  NoteRecord probe;
  std::memset(&probe, 0, sizeof probe);
  probe.PTID = head->PTID;
  probe.RecordType = head->RecordType;
  probe.Sequence = kHeadSequence;

  int result = DbCall(fspos(handle, kNoteKeyNumber, &probe));
  if (result < 0) RaiseDbFailure(kPositionFailed, fileLabel, result, errorInfo);
  result = DbCall(fsget(handle, kNoteKeyNumber, &probe, kNoteRecordLength));
  if (result < 0) RaiseDbFailure(kRetrieveFailed, fileLabel, result, errorInfo);

  while (result > 0 && probe.PTID == head->PTID &&
         probe.RecordType == head->RecordType) {
    if (probe.Sequence == kHeadSequence) {
      char title[kTitleTextSize];
      GetComparisonTitle(&probe, title);
      if (title[0] == '\0') return true;
    }
    result = DbCall(fsgetn(handle, kNoteKeyNumber, &probe, kNoteRecordLength));
    if (result < 0 && result != kFsEndOfRecords) {
      RaiseDbFailure(kRetrieveFailed, fileLabel, result, errorInfo);
    }
  }
  return false;
}

bool TitleExists(int handle, const NoteRecord* head, const char* candidateTitle,
                 const char* fileLabel, ErrorInfo* errorInfo) {
  NoteRecord probe;
  std::memcpy(&probe, head, sizeof probe);
  SetNoteTitle(&probe, candidateTitle);
  const int result = DbCall(fspos(handle, kNoteKeyNumber, &probe));
  if (result < 0) RaiseDbFailure(kPositionFailed, fileLabel, result, errorInfo);
  return result == kFsPosExactMatch;
}
