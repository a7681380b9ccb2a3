// notedb import [--force] DB FILE...: flat record files become note files.
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "command.h"
#include "flat_file.h"
#include "key_sort.h"
#include "libraries/note_layout.h"
#include "new_files.h"
#include "note_database.h"
#include "progress.h"
#include "record_check.h"
#include "record_text.h"
#include "store/note_key.h"

namespace notedb {

namespace {

// `count` with a comma between each group of three digits.
std::string GroupDigits(int64_t count) {
  std::string digits = std::to_string(count);
  for (int i = static_cast<int>(digits.size()) - 3; i > 0; i -= 3) {
    digits.insert(static_cast<size_t>(i), ",");
  }
  return digits;
}

// Refuses record `number` of the flat file `path` when it cannot be a note
// record, unless `force`.
Status CheckRecord(const std::string& path, bool force, int64_t number,
                   const unsigned char* record) {
  std::string why;
  if (force || CanBeNoteRecord(record, &why)) return Status::Ok();
  return Status::Failure(path, "record " + std::to_string(number) + ": " + why +
                                   ": wrong record length? (--force "
                                   "imports it as it is)");
}

// The failure for record `number` of `path`, whose key an earlier record of
// the file has.
Status DuplicateKey(const std::string& path, int64_t number,
                    const unsigned char* record) {
  return Status::Failure(path, "record " + std::to_string(number) +
                                   ": duplicate key (" + DescribeKey(record) +
                                   ")");
}

// Adds the records of `reader` to note file `file` in the order of the
// file, for as long as that is key order: the common case, which needs no
// sort. Sets *in_key_order to false and stops at the first record that
// sorts before the one in front of it, with those in front added.
Status AddInFileOrder(NoteDatabase& db, int64_t file, const std::string& path,
                      bool force, FlatFileReader* reader, bool* in_key_order) {
  Progress progress("importing " + BaseName(path), reader->records());
  unsigned char record[kNoteRecordLength];
  notestore::NoteKey previous = {};
  *in_key_order = true;
  while (reader->next_record() <= reader->records()) {
    const int64_t number = reader->next_record();
    Status status = reader->Read(record);
    if (status.ok()) status = CheckRecord(path, force, number, record);
    if (!status.ok()) return status;
    const notestore::NoteKey key = notestore::KeyOfRecord(record);
    if (number > 1 && notestore::CompareKeys(previous, key) > 0) {
      // The sort that follows draws its own lines.
      progress.Clear();
      *in_key_order = false;
      return Status::Ok();
    }
    previous = key;
    bool duplicate = false;
    status = db.InsertRecord(file, record, &duplicate);
    if (!status.ok()) return status;
    if (duplicate) return DuplicateKey(path, number, record);
    progress.Update(number);
  }
  return Status::Ok();
}

// Adds every record of the flat file `path` to note file `file` in key
// order, whatever their order in the file (key_sort.h).
Status AddInKeyOrder(NoteDatabase& db, int64_t file, const std::string& path,
                     bool force) {
  FlatFileReader reader;
  Status status = reader.Open(path);
  if (!status.ok()) return status;
  const std::string name = BaseName(path);
  KeySort sort(FolderOf(db.path()), db.path(), RunRecords());
  {
    Progress progress("sorting " + name, reader.records());
    status =
        sort.Read(&reader, [&](int64_t number, const unsigned char* record) {
          progress.Update(number);
          return CheckRecord(path, force, number, record);
        });
    if (!status.ok()) return status;
  }
  // A key that two records have is found where they meet in key order;
  // the one named is the record an import in file order would have
  // refused: the first in the file whose key an earlier record has. Once
  // one is found nothing more is added, but the merge goes on to look.
  Progress progress("importing " + name, reader.records());
  int64_t doubled = 0;
  unsigned char doubled_record[kNoteRecordLength];
  notestore::NoteKey previous = {};
  bool first = true;
  status = sort.Merge([&](int64_t number, const unsigned char* record) {
    const notestore::NoteKey key = notestore::KeyOfRecord(record);
    const bool repeats = !first && notestore::CompareKeys(previous, key) == 0;
    first = false;
    previous = key;
    progress.Step();
    if (repeats && (doubled == 0 || number < doubled)) {
      doubled = number;
      std::memcpy(doubled_record, record, kNoteRecordLength);
    }
    if (doubled != 0) return Status::Ok();
    bool duplicate = false;
    const Status status = db.InsertRecord(file, record, &duplicate);
    if (status.ok() && duplicate) return DuplicateKey(path, number, record);
    return status;
  });
  if (status.ok() && doubled != 0) {
    return DuplicateKey(path, doubled, doubled_record);
  }
  return status;
}

// Adds the flat file at `path` to `db` as a new note file behind the others,
// its records in key order. Unless `force`, refuses a record that cannot be
// a note record. On success *summary is the line that says what was
// imported.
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
  // The records are added in file order until one is out of key order;
  // then those are taken back and all of them added sorted, so that the
  // bodies' ids, and so their places in the file, follow key order.
  status = db.BeginSavepoint();
  bool in_key_order = true;
  if (status.ok()) {
    status = AddInFileOrder(db, file, path, force, &reader, &in_key_order);
  }
  if (status.ok()) status = db.EndSavepoint(in_key_order);
  if (status.ok() && !in_key_order) {
    status = AddInKeyOrder(db, file, path, force);
  }
  if (!status.ok()) return status;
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
    "it, and DB stays as it was (a new DB is built under a temporary name\n"
    "beside it and put in place only when complete).\n"
    "A note record has a RecordType from -99 to 99 but not 0, and a title of\n"
    "printable single-byte text padded with blanks or zero bytes; anything\n"
    "else is what a file of records of another length reads as. --force\n"
    "imports such records as they are.\n"
    "\n"
    "Records are added in key order whatever their order in FILE: a FILE\n"
    "not in key order is sorted first, in a file without a name in the\n"
    "folder of DB, which needs as much free space there again as FILE.\n"
    "\n"
    "Prints one line per FILE imported: the FILE, its number of records and\n"
    "the name of its note file.\n",
    RunImport};

}  // namespace notedb
