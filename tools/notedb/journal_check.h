// The part of notedb check that compares the change journal with the notes.
#ifndef TOOLS_NOTEDB_JOURNAL_CHECK_H_
#define TOOLS_NOTEDB_JOURNAL_CHECK_H_

#include <cstdint>

#include "note_database.h"
#include "status.h"

namespace notedb {

// Prints a line for each note whose latest journal row (one that no later
// row of the same note takes on from) disagrees with the note as it is:
// the records under the row's new title are not those the row describes.
// Adds their number to *disagreeing. A database without a journal has none.
Status CheckJournal(NoteDatabase& db, int64_t* disagreeing);

}  // namespace notedb

#endif  // TOOLS_NOTEDB_JOURNAL_CHECK_H_
