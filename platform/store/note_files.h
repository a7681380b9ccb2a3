// The note files of a database (schema.h): the rows of note_file, read in
// hand-out order, found by name and added. Every part of the tree that needs
// them calls these, so that the order in which note files are handed out is
// stated once.
#ifndef PLATFORM_STORE_NOTE_FILES_H_
#define PLATFORM_STORE_NOTE_FILES_H_

#include <sqlite3.h>

#include <cstdint>
#include <string>
#include <vector>

namespace notestore {

struct NoteFile {
  int64_t id;        // hand-out order: the order of import
  std::string name;  // unique within the database
};

// Sets *files to the note files of `db` in hand-out order. Returns an SQLite
// result code, as the failing call gave it.
int ReadNoteFiles(sqlite3* db, std::vector<NoteFile>* files);

// Looks up the note file called `name`: *found tells whether there is one,
// and if so *id is its id. Returns an SQLite result code.
int FindNoteFile(sqlite3* db, const std::string& name, int64_t* id,
                 bool* found);

// Adds an empty note file called `name` behind the existing ones; *id is its
// id. Returns an SQLite result code (a constraint failure for a name that is
// taken).
int AddNoteFile(sqlite3* db, const std::string& name, int64_t* id);

}  // namespace notestore

#endif  // PLATFORM_STORE_NOTE_FILES_H_
