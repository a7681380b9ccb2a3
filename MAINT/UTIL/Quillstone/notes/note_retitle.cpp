#include "notes/note_retitle.h"

#include <cstring>

#include "libraries/record_file.h"
#include "notes/db_failure.h"

void RetitleNote(int handle, const NoteRecord* head, const char* newTitle,
                 const char* fileLabel, ErrorInfo* errorInfo) {
  // The cursor holds the key of the next record of the chain under the old
  // title, then that record as read.
  NoteRecord cursor;
  std::memcpy(&cursor, head, sizeof cursor);
  NoteRecord renamed;
  for (;;) {
    int result = DbCall(fspos(handle, kNoteKeyNumber, &cursor));
    if (result < 0) {
      RaiseDbFailure(kPositionFailed, fileLabel, result, errorInfo);
    }
    if (result != kFsPosExactMatch) return;

    result = DbCall(fsget(handle, kNoteKeyNumber, &cursor, kNoteRecordLength));
    if (result < 0) {
      RaiseDbFailure(kRetrieveFailed, fileLabel, result, errorInfo);
    }

    result = DbCall(fsdel(handle, &cursor, kNoteRecordLength));
    if (result < 0) {
      // Put the record back before failing; nothing more can be done if
      // that fails too. Its result is not tested, so the failure stays the
      // delete's.
      fsputs(handle, &cursor, kNoteRecordLength);
      RaiseDbFailure(kDeleteFailed, fileLabel, result, errorInfo);
    }

    std::memcpy(&renamed, &cursor, sizeof renamed);
    SetNoteTitle(&renamed, newTitle);
    result = DbCall(fsputs(handle, &renamed, kNoteRecordLength));
    if (result < 0) {
      // The record is deleted already: add it back under its old title.
      fsputs(handle, &cursor, kNoteRecordLength);
      RaiseDbFailure(kAddFailed, fileLabel, result, errorInfo);
    }

    --cursor.Sequence;
  }
}
