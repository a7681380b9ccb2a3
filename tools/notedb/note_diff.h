// The comparison of two note databases, note by note: what diff prints and
// what preview prints after its run.
#ifndef TOOLS_NOTEDB_NOTE_DIFF_H_
#define TOOLS_NOTEDB_NOTE_DIFF_H_

#include <cstdint>

#include "note_database.h"
#include "status.h"

namespace notedb {

// The column names of a retitled note's line.
extern const char kDiffHeader[];

// Prints on standard output one line per note of `before` that `after`
// holds under another title, every record otherwise equal, in the order in
// which a repair handles them: note file, PTID, RecordType, old title, new
// title, number of records (tab-separated, titles as dump shows them). Every
// other difference gets a line beginning with "! ", and *others counts them.
Status CompareDatabases(NoteDatabase& before, NoteDatabase& after,
                        int64_t* others);

}  // namespace notedb

#endif  // TOOLS_NOTEDB_NOTE_DIFF_H_
