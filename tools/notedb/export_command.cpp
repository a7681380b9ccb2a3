// notedb export DB NAME OUT: a note file as a flat record file.
#include "command.h"
#include "flat_file.h"
#include "note_database.h"
#include "note_file_lookup.h"
#include "progress.h"
#include "progress_total.h"

namespace notedb {

namespace {

// Opens DB, finds note file NAME and creates OUT before counting records for progress, so a bad
// name or an existing OUT fails before any work. Any early return lets the writer's destructor
// remove OUT.
Status RunExport(const std::vector<std::string>& args) {
  Status status = ExpectArguments(args, kExportCommand);
  if (!status.ok()) return status;
  const std::string& name = args[1];
  std::unique_ptr<NoteDatabase> db;
  status = NoteDatabase::Open(args[0], &db);
  if (!status.ok()) return status;
  NoteFile file;
  status = FindNamedNoteFile(*db, name, &file);
  if (!status.ok()) return status;
  FlatFileWriter writer;
  status = writer.Create(args[2]);
  int64_t total = 0;
  // Counting runs only when Create succeeded; either failure returns before a record is written.
  if (status.ok()) status = AddRecordsForProgress(*db, {file}, &total);
  if (!status.ok()) return status;
  Progress progress("exporting " + name, total);
  // Each record steps the progress and is appended; the writer's status is what the callback
  // returns.
  status = db->ForEachRecord(file.id, [&](const unsigned char* record) {
    progress.Step();
    return writer.Write(record);
  });
  if (!status.ok()) return status;
  // Only a successful Close keeps OUT.
  return writer.Close();
}

}  // namespace

extern const Command kExportCommand = {
    "export", "DB NAME OUT", "write a note file as a flat record file",
    "Writes the records of note file NAME of DB to the new file OUT (mode\n"
    "0600) in key order, as a flat file of 1822-byte records. An existing OUT\n"
    "is refused; OUT is removed again when the export fails. OUT - writes\n"
    "to standard output.\n",
    RunExport};

}  // namespace notedb
