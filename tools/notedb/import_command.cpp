// notedb import DB FILE...: flat record files become note files.
#include <cstdint>

#include "command.h"
#include "flat_file.h"
#include "libraries/note_layout.h"
#include "note_database.h"
#include "progress.h"
#include "record_text.h"

namespace notedb {

namespace {

// The name a note file gets from the path it is imported from: the last
// path component, extension included.
std::string BaseName(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Adds the flat file at `path` to `db` as a new note file behind the others.
Status ImportFile(NoteDatabase& db, const std::string& path) {
  FlatFileReader reader;
  Status status = reader.Open(path);
  if (!status.ok()) return status;
  const std::string name = BaseName(path);
  NoteFile existing;
  bool found = false;
  status = db.FindNoteFile(name, &existing, &found);
  if (!status.ok()) return status;
  if (found) {
    return Status::Failure(
        path, "a note file named " + name + " is in " + db.path() + " already");
  }
  int64_t file = 0;
  status = db.AddNoteFile(name, &file);
  if (!status.ok()) return status;
  Progress progress("importing " + name, reader.records());
  unsigned char record[kNoteRecordLength];
  while (reader.next_record() <= reader.records()) {
    const int64_t number = reader.next_record();
    status = reader.Read(record);
    if (!status.ok()) return status;
    bool duplicate = false;
    status = db.InsertRecord(file, record, &duplicate);
    if (!status.ok()) return status;
    if (duplicate) {
      return Status::Failure(path, "record " + std::to_string(number) +
                                       ": duplicate key (" +
                                       DescribeKey(record) + ")");
    }
    progress.Update(number);
  }
  return Status::Ok();
}

Status RunImport(const std::vector<std::string>& args) {
  Status status = ExpectArguments(args, 2, SIZE_MAX);
  if (!status.ok()) return status;
  const std::vector<std::string> files(args.begin() + 1, args.end());
  return NoteDatabase::Update(args[0], NoteDatabase::Creation::kCreateIfMissing,
                              [&files](NoteDatabase& db) {
                                for (const std::string& path : files) {
                                  Status status = ImportFile(db, path);
                                  if (!status.ok()) return status;
                                }
                                return Status::Ok();
                              });
}

}  // namespace

extern const Command kImportCommand = {
    "import", "DB FILE...", "add flat record files as note files",
    "Adds each FILE, a flat file of 1822-byte records, to DB as one note file\n"
    "named after its last path component, behind the note files already\n"
    "there. DB is made (mode 0600) when it does not exist.\n"
    "\n"
    "The import is all or nothing: a FILE that cannot be read, whose size is\n"
    "not a whole number of records, that holds two records with the same key,\n"
    "or whose name is taken stops it, and DB stays as it was (a DB made by\n"
    "this import is removed again).\n",
    RunImport};

}  // namespace notedb
