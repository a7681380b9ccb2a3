// What the run tells a technician on standard error, beside the console and
// log texts it keeps unchanged: which note file and patient a failure met and
// what its result means, a note it had to leave as it is, a run that found
// nothing to examine, a run that was interrupted.
//
// The notices name a note file by the name it was imported under, which only
// the utility library knows; the program keeps the scene of its work up to
// date (where it is: note file, patient, record type) so that a failure can
// be placed after it was thrown.
#ifndef QUILLSTONE_CONSOLE_NOTICES_H_
#define QUILLSTONE_CONSOLE_NOTICES_H_

#include <cstdint>

#include "libraries/error_info.h"
#include "notes/note_record.h"

// Starts the scene of a run: before any note file, nothing examined.
void StartScene();

// The run has been handed note file `handle`, labelled `fileLabel` (at most
// 9 characters) in failure messages. Until the first EnterRecord it is on no
// record.
void EnterNoteFile(int handle, const char* fileLabel);

// The scan examines a history record of `recordType` of patient `ptid`.
void EnterRecord(int32_t ptid, int recordType);

// Says that the head `head`, titled `standardTitle`, keeps its title: no
// number from `firstNumber` to `lastNumber` gives a title under which every
// record of its chain can be written.
void NoticeNoteLeft(const NoteRecord* head, const char* standardTitle,
                    int firstNumber, int lastNumber);

// Says where the failure recorded in `errorInfo` happened (the note file by
// its name, the patient and record type last entered) and what its
// ReturnValue means.
void NoticeFatalError(const ErrorInfo* errorInfo);

// Says, after a run that finished, when it examined nothing: no note file
// at all, or no history record in any of them. Prints nothing otherwise.
void NoticeNothingExamined();

// Says that the run stopped on an interruption after the note it was
// rewriting, and that running it again finishes the repair.
void NoticeInterrupted();

#endif  // QUILLSTONE_CONSOLE_NOTICES_H_
