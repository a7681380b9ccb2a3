// notedb demo DB: a small database that shows every case of the repair.
#include <string>

#include "command.h"
#include "note_database.h"
#include "record_builder.h"
#include "record_text.h"

namespace notedb {

namespace {

constexpr int32_t kHead = kHeadSequence;
constexpr char kPmh[] = "PAST MEDICAL HISTORY";
constexpr char kSh[] = "SOCIAL HISTORY";
constexpr char kFh[] = "FAMILY HISTORY";
constexpr char kUntitled[] = "";
// What fills a title field behind the title's text.
constexpr char kBlank = ' ';
constexpr char kZero = '\0';

struct DemoNote {
  const char* file;
  int32_t ptid;
  int16_t record_type;
  const char* title;
  char pad;
  int32_t first_sequence;  // kHead, or lower for records without their head
  int records;             // the chain: first_sequence, one less, ...
};

// One row per note. "-> n": the repair gives the note the standard title
// with the number n, on every record of its chain; a note without such a
// comment stays as it is. Rows of a note file stand together, in the order
// in which the files are added.
// clang-format off
const DemoNote kDemoNotes[] = {
    // Every history type, titled, next to an untitled note of the same
    // patient and type.
    {"north.dat", 1001,  5, kPmh,      kBlank, kHead, 3},  // -> 2
    {"north.dat", 1001,  5, kUntitled, kBlank, kHead, 2},
    {"north.dat", 1001,  6, kSh,       kBlank, kHead, 1},  // -> 2
    {"north.dat", 1001,  6, kUntitled, kBlank, kHead, 1},
    {"north.dat", 1001,  7, kFh,       kBlank, kHead, 2},  // -> 2
    {"north.dat", 1001,  7, kUntitled, kBlank, kHead, 1},
    {"north.dat", 1002, -5, kPmh,      kBlank, kHead, 1},  // -> 2
    {"north.dat", 1002, -5, kUntitled, kBlank, kHead, 3},
    {"north.dat", 1002, -6, kSh,       kBlank, kHead, 2},  // -> 2
    {"north.dat", 1002, -6, kUntitled, kZero,  kHead, 1},  // 50 zero bytes
    {"north.dat", 1002, -7, kFh,       kBlank, kHead, 1},  // -> 2
    {"north.dat", 1002, -7, kUntitled, kBlank, kHead, 1},
    // Every history type, titled, without an untitled note.
    {"north.dat", 1003,  5, kPmh,      kBlank, kHead, 1},
    {"north.dat", 1003,  6, kSh,       kBlank, kHead, 2},
    {"north.dat", 1003,  7, kFh,       kBlank, kHead, 1},
    {"north.dat", 1003, -5, kPmh,      kBlank, kHead, 1},
    {"north.dat", 1003, -6, kSh,       kBlank, kHead, 1},
    {"north.dat", 1003, -7, kFh,       kBlank, kHead, 3},

    // Numbered titles already taken: the first free number.
    {"south.dat", 2001,  5, kPmh,      kBlank, kHead, 2},  // -> 3
    {"south.dat", 2001,  5, kUntitled, kBlank, kHead, 1},
    {"south.dat", 2001,  5, "PAST MEDICAL HISTORY 2", kBlank, kHead, 1},
    {"south.dat", 2002,  6, kSh,       kBlank, kHead, 1},  // -> 4
    {"south.dat", 2002,  6, kUntitled, kBlank, kHead, 1},
    {"south.dat", 2002,  6, "SOCIAL HISTORY 2",       kBlank, kHead, 1},
    {"south.dat", 2002,  6, "SOCIAL HISTORY 3",       kBlank, kHead, 2},
    // A standard title padded with zero bytes counts as standard.
    {"south.dat", 2003,  7, kFh,       kZero,  kHead, 2},  // -> 2
    {"south.dat", 2003,  7, kUntitled, kBlank, kHead, 1},
    // An untitled note alone.
    {"south.dat", 2004,  5, kUntitled, kBlank, kHead, 2},
    // The standard title on records without their head: never examined.
    {"south.dat", 2005,  6, kSh,       kBlank, kHead - 1, 2},
    {"south.dat", 2005,  6, kUntitled, kBlank, kHead, 1},
    // A title in lower case is not the standard title.
    {"south.dat", 2006,  5, "Past Medical History", kBlank, kHead, 1},
    {"south.dat", 2006,  5, kUntitled, kBlank, kHead, 1},
    // The standard title of another kind.
    {"south.dat", 2007,  7, kPmh,      kBlank, kHead, 1},
    {"south.dat", 2007,  7, kUntitled, kBlank, kHead, 1},
    // Other record types are never repaired, whatever their titles.
    {"south.dat", 2008,  1, kPmh,      kBlank, kHead, 1},
    {"south.dat", 2008,  1, kUntitled, kBlank, kHead, 1},
    {"south.dat", 2008,  8, "PROGRESS NOTE",   kBlank, kHead, 4},
    {"south.dat", 2008, -1, "LAB RESULTS",     kBlank, kHead, 1},
    // A negative PTID is a patient like any other.
    {"south.dat",   -3, -7, kFh,       kBlank, kHead, 1},  // -> 2
    {"south.dat",   -3, -7, kUntitled, kBlank, kHead, 2},

    // The untitled note must be in the same note file: patient 1003's past
    // medical history in north.dat stays as it is.
    {"east.dat",  1003,  5, kUntitled, kBlank, kHead, 1},
    // A long chain: all five records are retitled.
    {"east.dat",  3001,  6, kSh,       kBlank, kHead, 5},  // -> 2
    {"east.dat",  3001,  6, kUntitled, kBlank, kHead, 5},
};
// clang-format on

Status AddDemoNotes(NoteDatabase& db) {
  // A fixed seed: the demo is the same database every time.
  Random random(20140421);
  std::string file_name;
  int64_t file = 0;
  unsigned char record[kNoteRecordLength];
  for (const DemoNote& note : kDemoNotes) {
    if (note.file != file_name) {
      file_name = note.file;
      Status status = db.AddNoteFile(file_name, &file);
      if (!status.ok()) return status;
    }
    const TitleField title = MakeTitle(note.title, note.pad);
    const int32_t date = RandomDate(&random);
    const int32_t time = RandomTime(&random);
    for (int i = 0; i < note.records; ++i) {
      const RecordFields fields{note.ptid, note.record_type,
                                note.first_sequence - i, date, time};
      BuildRecord(fields, title, &random, record);
      bool duplicate = false;
      Status status = db.InsertRecord(file, record, &duplicate);
      if (!status.ok()) return status;
      if (duplicate) {
        return Status::Failure(
            db.path(), "the demo repeats the key " + DescribeKey(record));
      }
    }
  }
  return Status::Ok();
}

Status RunDemo(const std::vector<std::string>& args) {
  Status status = ExpectArguments(args, kDemoCommand);
  if (!status.ok()) return status;
  return NoteDatabase::Update(args[0], NoteDatabase::Creation::kMustCreate,
                              AddDemoNotes);
}

}  // namespace

extern const Command kDemoCommand = {
    "demo", "DB", "make a small database that shows every case of the repair",
    "Makes the note database DB (mode 0600) with three note files whose notes\n"
    "show every case of the repair: notes that get a numbered title and notes\n"
    "that stay as they are. An existing file is refused. docs/notedb.md lists\n"
    "the cases and what the repair does to each.\n",
    RunDemo};

}  // namespace notedb
