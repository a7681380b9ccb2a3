/*
 * Resolves a typed name to a note file of the database. When nothing matches, it turns the miss
 * into a failure that lists up to ten of the note files the database does hold, escaped, and
 * counts the rest.
 */
#include "note_file_lookup.h"

#include <vector>

#include "record_text.h"

namespace notedb {

namespace {

// How many names a failure lists before it only counts the rest.
constexpr size_t kNamesListed = 10;

}  // namespace

Status FindNamedNoteFile(NoteDatabase& db, const std::string& name,
                         NoteFile* file) {
  bool found = false;
  Status status = db.FindNoteFile(name, file, &found);
  // A lookup error or a hit returns at once; only a clean miss goes on to build the list.
  if (!status.ok() || found) return status;
  std::vector<NoteFile> files;
  status = db.NoteFiles(&files);
  if (!status.ok()) return status;
  std::string names;
  for (size_t i = 0; i < files.size() && i < kNamesListed; ++i) {
    if (i > 0) names += ", ";
    AppendEscaped(files[i].name.data(), files[i].name.size(), &names);
  }
  if (files.size() > kNamesListed) {
    names += " and " + std::to_string(files.size() - kNamesListed) + " more";
  }
  return Status::Failure(db.path(),
                         "no note file named " + name +
                             (files.empty() ? " (it holds no note files)"
                                            : " (note files: " + names + ")"));
}

}  // namespace notedb
