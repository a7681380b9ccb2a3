// Looking up a note file by the name a user typed, with an answer that helps
// when there is none.
#ifndef TOOLS_NOTEDB_NOTE_FILE_LOOKUP_H_
#define TOOLS_NOTEDB_NOTE_FILE_LOOKUP_H_

#include <string>

#include "note_database.h"
#include "status.h"

namespace notedb {

// The note file of `db` called `name` into *file. When there is none, a
// failure about the database that names the note files it does hold (the
// first few of a long list), so that a mistyped or path-qualified name can
// be put right.
Status FindNamedNoteFile(NoteDatabase& db, const std::string& name,
                         NoteFile* file);

}  // namespace notedb

#endif  // TOOLS_NOTEDB_NOTE_FILE_LOOKUP_H_
