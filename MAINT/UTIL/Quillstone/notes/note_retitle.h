// Rewriting a note under a new title. The title is part of the record key,
// so each record of the note's chain is deleted and added again.
#ifndef QUILLSTONE_NOTES_NOTE_RETITLE_H_
#define QUILLSTONE_NOTES_NOTE_RETITLE_H_

#include "libraries/error_info.h"
#include "notes/note_record.h"

// Gives every record of the chain that starts at `head` (Sequence 9999, old
// title) the zero-terminated `newTitle`, cut at the title width; every other
// byte of each record is written back as read. The chain ends at the first
// Sequence with no record. `head` is not changed. A failed call is thrown
// (db_failure.h), labelled with `fileLabel`; when a delete or an add fails,
// the record being handled is first added back as read.
void RetitleNote(int handle, const NoteRecord* head, const char* newTitle,
                 const char* fileLabel, ErrorInfo* errorInfo);

#endif  // QUILLSTONE_NOTES_NOTE_RETITLE_H_
