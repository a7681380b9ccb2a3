// The comparison of two note databases, note by note: what diff prints and
// what preview prints after its run.
#ifndef TOOLS_NOTEDB_NOTE_DIFF_H_
#define TOOLS_NOTEDB_NOTE_DIFF_H_

#include <cstdint>

#include "note_database.h"
#include "status.h"
#include "store/written_groups.h"

namespace notedb {

// The column names of a retitled note's line.
extern const char kDiffHeader[];

// Prints on standard output one line per note of `before` that `after`
// holds under another title, every record otherwise equal, in the order in
// which a repair handles them: note file, PTID, RecordType, old title, new
// title, number of records (tab-separated, titles as dump shows them). Every
// other difference gets a line beginning with "! ", and *others counts them.
// With `only`, the records of those groups alone are compared (their note
// file ids those of `before`), the note files themselves all the same: for
// a preview, whose run changed no record outside the groups it wrote to
// (store/written_groups.h).
Status CompareDatabases(NoteDatabase& before, NoteDatabase& after,
                        const notestore::WrittenGroups* only, int64_t* others);

}  // namespace notedb

#endif  // TOOLS_NOTEDB_NOTE_DIFF_H_
