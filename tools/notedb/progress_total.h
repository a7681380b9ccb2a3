// The totals that progress lines count up to: the records a command will
// walk. Counting costs a pass over the keys of each note file, so it is only
// done when a progress line is drawn at all.
#ifndef TOOLS_NOTEDB_PROGRESS_TOTAL_H_
#define TOOLS_NOTEDB_PROGRESS_TOTAL_H_

#include <cstdint>
#include <vector>

#include "note_database.h"
#include "status.h"
#include "store/written_groups.h"

namespace notedb {

// Adds to *total the records of `files` of `db`; adds nothing when no
// progress line is drawn (Progress::Shown).
Status AddRecordsForProgress(NoteDatabase& db,
                             const std::vector<NoteFile>& files,
                             int64_t* total);

// The same for every note file of `db`.
Status AddRecordsForProgress(NoteDatabase& db, int64_t* total);

// The same for the records of `groups` of `db`.
Status AddRecordsForProgress(NoteDatabase& db,
                             const notestore::WrittenGroups& groups,
                             int64_t* total);

}  // namespace notedb

#endif  // TOOLS_NOTEDB_PROGRESS_TOTAL_H_
