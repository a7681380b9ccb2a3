// How history, undo and check show what the change journal says.
#ifndef TOOLS_NOTEDB_JOURNAL_TEXT_H_
#define TOOLS_NOTEDB_JOURNAL_TEXT_H_

#include <cstdint>
#include <string>
#include <vector>

#include "status.h"
#include "store/journal.h"

namespace notedb {

// A title of kNoteTitleWidth bytes as dump shows it: trailing blanks
// trimmed, escaped.
std::string ShownTitle(const unsigned char* title);

// "PTID<TAB>RecordType" of a journalled note, signed as dump shows them.
std::string NoteKeyFields(const notestore::JournalNote& note);

// The run numbered `run` among `runs`, or null.
const notestore::JournalRun* FindRun(
    const std::vector<notestore::JournalRun>& runs, int64_t run);

// The failure for a run number that the journal of database `path` lacks.
Status NoSuchRun(const std::string& path, int64_t run);

}  // namespace notedb

#endif  // TOOLS_NOTEDB_JOURNAL_TEXT_H_
