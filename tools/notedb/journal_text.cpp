/*
 * Formats journal notes and runs for output: titles are trimmed of trailing blanks and escaped,
 * key fields are joined with a tab, runs are found by a linear search on their id, and a missing
 * run gives a failure that points to notedb history.
 */
#include "journal_text.h"

#include "libraries/note_layout.h"
#include "record_text.h"

namespace notedb {

std::string ShownTitle(const unsigned char* title) {
  // Only blanks are trimmed; zero bytes stay and are escaped.
  size_t length = kNoteTitleWidth;
  while (length > 0 && title[length - 1] == ' ') --length;
  std::string shown;
  AppendEscaped(reinterpret_cast<const char*>(title), length, &shown);
  return shown;
}

std::string NoteKeyFields(const notestore::JournalNote& note) {
  // The int32_t cast shows a PTID of 4294967295 as -1.
  return std::to_string(static_cast<int32_t>(note.ptid)) + '\t' +
         std::to_string(note.record_type);
}

const notestore::JournalRun* FindRun(
    const std::vector<notestore::JournalRun>& runs, int64_t run) {
  for (const notestore::JournalRun& found : runs) {
    if (found.id == run) return &found;
  }
  return nullptr;
}

Status NoSuchRun(const std::string& path, int64_t run) {
  return Status::Failure(path, "no run " + std::to_string(run) +
                                   " in the journal (notedb history lists the "
                                   "runs)");
}

}  // namespace notedb
