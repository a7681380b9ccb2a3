// The repair: finding titled history notes whose patient also has an
// untitled note of the same type, and giving them a numbered title.
#ifndef QUILLSTONE_NOTES_NOTE_SCAN_H_
#define QUILLSTONE_NOTES_NOTE_SCAN_H_

#include "libraries/error_info.h"
#include "notes/note_record.h"

// Scans every record of `recordType` in the note file behind `handle`. Each
// head titled `standardTitle` whose patient has an untitled head of the same
// type is retitled "<standardTitle> <n>" with the smallest n from 2 to 999
// under which no record holds the key of the head, of a record of its chain
// or of the Sequence just below the chain, written to the run log and
// counted. A head that no n fits keeps its
// title, and the console's standard error says so. An interruption
// (console/interruption.h) ends the scan before the next record. A failed
// call is thrown (db_failure.h), labelled with `fileLabel`.
void FixNotesOfType(int handle, int recordType, const char* fileLabel,
                    const char* standardTitle, ErrorInfo* errorInfo);

// Whether the patient of `head` has a head record of `head`'s type whose
// title is blank. Moves the handle's position; `head` is not changed.
bool HasUntitledNote(int handle, const NoteRecord* head, const char* fileLabel,
                     ErrorInfo* errorInfo);

// Whether a record exists with `head`'s key under `candidateTitle`. Moves the
// handle's position; `head` is not changed.
bool TitleExists(int handle, const NoteRecord* head, const char* candidateTitle,
                 const char* fileLabel, ErrorInfo* errorInfo);

#endif  // QUILLSTONE_NOTES_NOTE_SCAN_H_
