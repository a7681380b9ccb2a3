/*
 * The journal rows are walked from newest to oldest. A row is skipped when a later row of the same
 * note took on from its new title. Each remaining row is judged through JudgeNote, using exact
 * reads of the database. Rows found changed or undone already are printed as tab-separated
 * "journal" lines and counted.
 */
#include "journal_check.h"

#include <set>
#include <string>
#include <vector>

#include "journal_note_state.h"
#include "journal_text.h"
#include "libraries/note_layout.h"
#include "progress.h"
#include "record_text.h"

namespace notedb {

namespace {

using notestore::JournalNote;

// A note's key fields and `title`, as one string to look up.
std::string NoteAndTitle(const JournalNote& note, const unsigned char* title) {
  // The title's full kNoteTitleWidth bytes, trailing blanks included, go into the string, so
  // titles that differ only in padding stay distinct.
  return std::to_string(note.file) + ' ' + std::to_string(note.record_type) +
         ' ' + std::to_string(note.ptid) + ' ' + std::to_string(note.sequence) +
         ' ' +
         std::string(reinterpret_cast<const char*>(title), kNoteTitleWidth);
}

}  // namespace

Status CheckJournal(NoteDatabase& db, int64_t* disagreeing) {
  std::vector<JournalNote> notes;
  const Status status = db.JournalNotes(0, &notes);
  if (!status.ok()) return status;
  // The notes and titles that later rows took on from, walking back.
  std::set<std::string> taken_on;
  // Counting down with n-- > 0 also works for an empty vector, where size_t cannot go below zero.
  for (size_t n = notes.size(); n-- > 0;) {
    const JournalNote& note = notes[n];
    // This test comes before the insert so a row whose old and new titles are equal does not
    // supersede itself. For example, if row 1 renames A to B and row 2 renames B to C, row 2
    // inserts B and row 1 is then skipped.
    const bool superseded =
        taken_on.count(NoteAndTitle(note, note.new_title)) != 0;
    taken_on.insert(NoteAndTitle(note, note.old_title));
    if (superseded) continue;
    NoteState state = NoteState::kChanged;
    const Status judged = JudgeNote(
        note,
        [&](const unsigned char* key, unsigned char* record, bool* found) {
          return db.ReadRecord(note.file, key, record, found);
        },
        &state);
    if (!judged.ok()) return judged;
    // Notes judged as left, old title taken, or more than title pass without a line.
    if (state != NoteState::kChanged && state != NoteState::kUndoneAlready) {
      continue;
    }
    std::string name;
    AppendEscaped(note.file_name.data(), note.file_name.size(), &name);
    PrintResult("journal\t" + std::to_string(note.run) + '\t' + name + '\t' +
                NoteKeyFields(note) + '\t' + ShownTitle(note.new_title) + '\t' +
                DescribeNoteState(state) + '\n');
    ++*disagreeing;
  }
  return Status::Ok();
}

}  // namespace notedb
