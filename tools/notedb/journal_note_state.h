// What became of a note that the change journal (store/journal.h) says a run
// retitled: whether it is as the run left it, so that an undo gives it back
// exactly, or undone already, or changed since.
#ifndef TOOLS_NOTEDB_JOURNAL_NOTE_STATE_H_
#define TOOLS_NOTEDB_JOURNAL_NOTE_STATE_H_

#include <cstdint>
#include <functional>

#include "status.h"
#include "store/journal.h"

namespace notedb {

enum class NoteState {
  kAsLeft,         // as the run left it: an undo gives it its old title back
  kUndoneAlready,  // under its old title again, every other byte as the run
                   // left it
  kChanged,        // changed since: a record added, deleted or altered, or
                   // retitled again
  kOldTitleTaken,  // as the run left it, but records under its old title
                   // hold one of its keys
  kMoreThanTitle,  // the run changed more of it than its title: an undo of
                   // the title alone would not give it back
};

// Words for a state other than kAsLeft, for a line about the note.
const char* DescribeNoteState(NoteState state);

// Reads into `record` the record whose key is that of `key` (a record of
// kNoteRecordLength bytes whose key fields alone count); *found is false
// when there is none.
using ExactRead = std::function<Status(const unsigned char* key,
                                       unsigned char* record, bool* found)>;

// Writes to `key` (kNoteRecordLength bytes) the key of record `index` of
// `note`'s chain (0: its head) under `title` (kNoteTitleWidth bytes).
void ChainKey(const notestore::JournalNote& note, int64_t index,
              const unsigned char* title, unsigned char* key);

// Judges `note` by reading its records through `read`.
Status JudgeNote(const notestore::JournalNote& note, const ExactRead& read,
                 NoteState* state);

}  // namespace notedb

#endif  // TOOLS_NOTEDB_JOURNAL_NOTE_STATE_H_
