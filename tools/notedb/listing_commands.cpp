// notedb list DB and notedb dump [--header] DB [NAME]: a database's contents as
// lines of text.
#include <unistd.h>

#include <cstdio>

#include "command.h"
#include "libraries/note_layout.h"
#include "note_database.h"
#include "note_file_lookup.h"
#include "progress.h"
#include "progress_total.h"
#include "record_text.h"

namespace notedb {

namespace {

// Implements the list and dump commands, which open a database read-only and print its note files
// as tab-separated text on standard output. list prints one line per note file: its escaped name
// and its record count. dump takes either the one file named by NAME or all note files, and prints
// one line per record in the order ForEachRecord gives. Each record line holds the escaped file
// name, the key fields, the display title, then Date and Time. Every line is written through
// PrintLine, which writes the string's bytes with fwrite.
void PrintLine(const std::string& line) {
  std::fwrite(line.data(), 1, line.size(), stdout);
}

Status RunList(const std::vector<std::string>& args) {
  Status status = ExpectArguments(args, kListCommand);
  if (!status.ok()) return status;
  std::unique_ptr<NoteDatabase> db;
  status = NoteDatabase::Open(args[0], &db);
  if (!status.ok()) return status;
  std::vector<NoteFile> files;
  status = db->NoteFiles(&files);
  if (!status.ok()) return status;
  for (const NoteFile& file : files) {
    int64_t count = 0;
    // Each note file's count is a separate query, made in the order NoteFiles returns the files.
    status = db->CountRecords(file.id, &count);
    if (!status.ok()) return status;
    std::string line;
    // The name is escaped, so a tab or newline in it is printed as \xHH and cannot split the
    // line's columns.
    AppendEscaped(file.name.data(), file.name.size(), &line);
    PrintLine(line + '\t' + std::to_string(count) + '\n');
  }
  return Status::Ok();
}

// The column names follow the order in which DumpNoteFile prints a record's fields.
constexpr char kDumpHeader[] =
    "file\tRecordType\tPTID\tSequence\tNoteTitle\tDate\tTime\n";

// Prints one line per record of `file`: its name and the record's fields.
Status DumpNoteFile(NoteDatabase& db, const NoteFile& file) {
  std::string name;
  // The file name is escaped once per file; the lambda captures it by reference for every record
  // of that file.
  AppendEscaped(file.name.data(), file.name.size(), &name);
  return db.ForEachRecord(file.id, [&name](const unsigned char* record) {
    // Each of the three values printed with %d takes at most 11 characters (-2147483648). With the
    // four tabs and the terminator, the text needs at most 38 of the 48 bytes.
    char key[48];
    std::snprintf(key, sizeof key, "\t%d\t%d\t%d\t",
                  DecodeFixed16(record + kRecordTypeOffset),
                  DecodeFixed32(record + kPtidOffset),
                  DecodeFixed32(record + kSequenceOffset));
    char stamp[32];
    // Two values of at most 11 characters each, two tabs, a newline and the terminator come to at
    // most 26 of the 32 bytes.
    std::snprintf(stamp, sizeof stamp, "\t%d\t%d\n",
                  DecodeFixed32(record + kDateOffset),
                  DecodeFixed32(record + kTimeOffset));
    PrintLine(name + key + DisplayTitle(record) + stamp);
    StepProgress();
    return Status::Ok();
  });
}

Status RunDump(const std::vector<std::string>& given) {
  std::vector<std::string> args = given;
  bool header = false;
  TakeFlag("--header", &args, &header);
  Status status = ExpectArguments(args, kDumpCommand);
  if (!status.ok()) return status;
  std::unique_ptr<NoteDatabase> db;
  status = NoteDatabase::Open(args[0], &db);
  if (!status.ok()) return status;
  std::vector<NoteFile> files;
  // With a second argument, only that named note file is dumped, and a name that cannot be found
  // ends the command with FindNamedNoteFile's failure.
  if (args.size() == 2) {
    NoteFile file;
    status = FindNamedNoteFile(*db, args[1], &file);
    if (!status.ok()) return status;
    files.push_back(file);
  } else {
    status = db->NoteFiles(&files);
    if (!status.ok()) return status;
  }
  // A dump to the terminal is its own progress; one to a file or a pipe
  // shows a progress line on a terminal's stderr.
  std::unique_ptr<Progress> progress;
  if (isatty(STDOUT_FILENO) != 1) {
    int64_t total = 0;
    // The total is counted over the chosen files before any line is printed, and the Progress
    // object lives until RunDump returns.
    status = AddRecordsForProgress(*db, files, &total);
    if (!status.ok()) return status;
    progress = std::make_unique<Progress>("dumping " + args[0], total);
  }
  // The header comes before any record line and is printed even when there are no note files.
  if (header) PrintLine(kDumpHeader);
  for (const NoteFile& file : files) {
    status = DumpNoteFile(*db, file);
    if (!status.ok()) return status;
  }
  return Status::Ok();
}

}  // namespace

extern const Command kListCommand = {
    "list", "DB", "show the note files and their record counts",
    "Prints one line per note file of DB, in the order in which the repair\n"
    "gets them: the name, a tab, and the number of records.\n",
    RunList};

extern const Command kDumpCommand = {
    "dump", "[--header] DB [NAME]", "show every record, one line each",
    "Prints one line per record of DB (or of its note file NAME) on standard\n"
    "output: note files in the order in which the repair gets them, records\n"
    "in key order. The fields are separated by tabs: note file, then the key\n"
    "in its order (RecordType, PTID, Sequence, all signed decimal, and the\n"
    "title without its trailing blanks), then Date and Time. --header puts a\n"
    "line with the column names first. In names and titles a byte outside\n"
    "printable ASCII is shown as \\xHH and a backslash as \\\\.\n",
    RunDump};

}  // namespace notedb
