// How the utility library lends its open database to the record-file
// library. Not part of the program's view of either library.
#ifndef PLATFORM_RECORD_FILE_RECORD_FILE_SESSION_H_
#define PLATFORM_RECORD_FILE_RECORD_FILE_SESSION_H_

#include <sqlite3.h>

#include <cstdint>

#include "store/journal.h"
#include "store/written_groups.h"

// Lends `db` (open, schema checked, held exclusively by the caller) to the
// record-file library. Handles made before are forgotten.
void RecordFileAttach(sqlite3* db);

// Journals the notes rewritten from now on as run `run` (store/journal.h)
// until RecordFileFinish or RecordFileDetach. Without it nothing is
// journalled.
void RecordFileBeginRun(const notestore::JournalRun& run);

// Adds to *groups (which must outlive the attachment, or null for none) the
// group of every record that a delete or an add is tried on from now on,
// until RecordFileDetach: whether the write then succeeds, fails or is
// rolled back, what the run changed lies in these groups.
void RecordFileRecordGroups(notestore::WrittenGroups* groups);

// Commits the open note, if any, and checkpoints every commit into the
// database file, synced (note_transaction.h); then, in a run, records in
// the journal that the run finished and syncs that too. Returns 0, or the
// record-file failure that says why the commits may not be on the disk; the
// caller must then not close `db` as if all were well.
int RecordFileFinish();

// Finishes every statement of the library's handles so that the caller can
// close `db`; handles become unknown. A note still open is rolled back: call
// RecordFileFinish first to keep it.
void RecordFileDetach();

// Retires every handle made so far: each is refused from now on. Called
// when the next note file is handed out, so that the handles of earlier
// files cost nothing more.
void RecordFileRetireHandles();

// Makes a new handle on the note file with id `fileId`. Returns the handle
// (0 or greater), or kFsNotInitialised when no database is attached.
int RecordFileOpenHandle(int64_t fileId);

#endif  // PLATFORM_RECORD_FILE_RECORD_FILE_SESSION_H_
