// notedb import [--force] DB FILE...: flat record files become note files.
#include <cstdint>
#include <cstdio>

#include "command.h"
#include "flat_file.h"
#include "libraries/note_layout.h"
#include "note_database.h"
#include "progress.h"
#include "record_check.h"
#include "record_text.h"

namespace notedb {

namespace {

// The name a note file gets from the path it is imported from: the last
// path component, extension included.
std::string BaseName(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// `count` with a comma between each group of three digits.
std::string GroupDigits(int64_t count) {
  std::string digits = std::to_string(count);
  for (int i = static_cast<int>(digits.size()) - 3; i > 0; i -= 3) {
    digits.insert(static_cast<size_t>(i), ",");
  }
  return digits;
}

// Adds the flat file at `path` to `db` as a new note file behind the others.
// Unless `force`, refuses a record that cannot be a note record. On success
// *summary is the line that says what was imported.
Status ImportFile(NoteDatabase& db, const std::string& path, bool force,
                  std::string* summary) {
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
    std::string why;
    if (!force && !CanBeNoteRecord(record, &why)) {
      return Status::Failure(path, "record " + std::to_string(number) + ": " +
                                       why +
                                       ": wrong record length? (--force "
                                       "imports it as it is)");
    }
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
  *summary = path + ": " + GroupDigits(reader.records()) +
             (reader.records() == 1 ? " record" : " records") +
             " imported as note file " + name + "\n";
  return Status::Ok();
}

Status RunImport(const std::vector<std::string>& given) {
  std::vector<std::string> args = given;
  bool force = false;
  TakeFlag("--force", &args, &force);
  Status status = ExpectArguments(args, kImportCommand);
  if (!status.ok()) return status;
  const std::vector<std::string> files(args.begin() + 1, args.end());
  std::string summaries;
  status = NoteDatabase::Update(
      args[0], NoteDatabase::Creation::kCreateIfMissing, [&](NoteDatabase& db) {
        for (const std::string& path : files) {
          std::string summary;
          Status status = ImportFile(db, path, force, &summary);
          if (!status.ok()) return status;
          summaries += summary;
        }
        return Status::Ok();
      });
  // Said only once the import is committed: nothing before is imported.
  if (status.ok()) std::fputs(summaries.c_str(), stdout);
  return status;
}

}  // namespace

extern const Command kImportCommand = {
    "import", "[--force] DB FILE...", "add flat record files as note files",
    "Adds each FILE, a flat file of 1822-byte records, to DB as one note file\n"
    "named after its last path component, behind the note files already\n"
    "there. DB is made (mode 0600) when it does not exist.\n"
    "\n"
    "The import is all or nothing: a FILE that cannot be read, whose size is\n"
    "not a whole number of records, that holds two records with the same key\n"
    "or a record that cannot be a note record, or whose name is taken stops\n"
    "it, and DB stays as it was (a DB made by this import is removed again).\n"
    "A note record has a RecordType from -99 to 99 but not 0, and a title of\n"
    "printable single-byte text padded with blanks or zero bytes; anything\n"
    "else is what a file of records of another length reads as. --force\n"
    "imports such records as they are.\n"
    "\n"
    "Prints one line per FILE imported: the FILE, its number of records and\n"
    "the name of its note file.\n",
    RunImport};

}  // namespace notedb
