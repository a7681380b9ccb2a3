// notedb undo [--dry-run] --run N DB: gives every note that run N of the
// change journal retitled its old title back, one transaction per note,
// through the record-file and utility libraries as a run of the repair
// writes, so that the undo is journalled as a run of its own. A note
// changed since the run is left as it is and named.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "command.h"
#include "interruption.h"
#include "journal_note_state.h"
#include "journal_text.h"
#include "libraries/note_layout.h"
#include "libraries/record_file.h"
#include "libraries/utility.h"
#include "note_database.h"
#include "record_text.h"
#include "run_option.h"

namespace notedb {

namespace {

using notestore::JournalNote;

constexpr int kKeyNumber = 1;
// What the program passes to the utility library (libraries/utility.h).
constexpr int kOpenMode = 0;
constexpr char kOpenSystem[] = "99";
constexpr int kHandOutOption = 1;
constexpr int kNoteFileNameSize = 256;

// What became of the notes of the run.
struct Tally {
  int64_t undone = 0;
  int64_t already = 0;
  int64_t left = 0;
};

void Print(const std::string& line) {
  std::fwrite(line.data(), 1, line.size(), stdout);
}

std::string NoteFields(const JournalNote& note) {
  std::string name;
  AppendEscaped(note.file_name.data(), note.file_name.size(), &name);
  return name + '\t' + NoteKeyFields(note);
}

// Prints the line of a judged note and counts it. Whether to undo it.
bool Report(const JournalNote& note, NoteState state, bool dryRun,
            Tally* tally) {
  const std::string fields = NoteFields(note);
  switch (state) {
    case NoteState::kAsLeft:
      ++tally->undone;
      Print(std::string(dryRun ? "would undo" : "undone") + '\t' + fields +
            '\t' + ShownTitle(note.new_title) + '\t' +
            ShownTitle(note.old_title) + '\t' + std::to_string(note.records) +
            '\n');
      return true;
    case NoteState::kUndoneAlready:
      ++tally->already;
      Print("undone already\t" + fields + '\t' + ShownTitle(note.old_title) +
            '\n');
      return false;
    default:
      ++tally->left;
      Print("left\t" + fields + '\t' + ShownTitle(note.new_title) + '\t' +
            DescribeNoteState(state) + '\n');
      return false;
  }
}

Status LibraryFailure(const std::string& path, const JournalNote& note,
                      int result) {
  return Status::Failure(
      path, "the record-file library failed with " + std::to_string(result) +
                " on the note of PTID " +
                std::to_string(static_cast<int32_t>(note.ptid)) +
                ", RecordType " + std::to_string(note.record_type) +
                " in note file " + note.file_name +
                ", which keeps its title; the notes named before it are "
                "undone (docs/store.md lists the results)");
}

// Reads by exact key through `handle` (ExactRead), or fails with the
// library's result.
Status ReadThrough(const std::string& path, const JournalNote& note, int handle,
                   const unsigned char* key, unsigned char* record,
                   bool* found) {
  std::memcpy(record, key, kNoteRecordLength);
  int rc = fspos(handle, kKeyNumber, record);
  *found = rc == kFsPosExactMatch;
  if (rc == kFsPosNearMatch || rc == kFsPosNothingBehind) return Status::Ok();
  if (rc == kFsPosExactMatch) {
    rc = fsget(handle, kKeyNumber, record, kNoteRecordLength);
    if (rc == kFsRecordRead) return Status::Ok();
  }
  return LibraryFailure(path, note, rc);
}

// Rewrites `note`'s records under its old title through `handle`, as the
// repair rewrites a note, and ends its transaction with a position behind
// its chain, where the library commits it.
Status Rewrite(const std::string& path, const JournalNote& note, int handle) {
  unsigned char record[kNoteRecordLength];
  for (int64_t index = 0; index < note.records; ++index) {
    ChainKey(note, index, note.new_title, record);
    int rc = fspos(handle, kKeyNumber, record);
    if (rc == kFsPosExactMatch) {
      rc = fsget(handle, kKeyNumber, record, kNoteRecordLength);
    }
    if (rc == kFsRecordRead) rc = fsdel(handle, record, kNoteRecordLength);
    if (rc == 0) {
      std::memcpy(record + kNoteTitleOffset, note.old_title, kNoteTitleWidth);
      rc = fsputs(handle, record, kNoteRecordLength);
    }
    if (rc != 0) return LibraryFailure(path, note, rc);
  }
  ChainKey(note, note.records, note.new_title, record);
  const int rc = fspos(handle, kKeyNumber, record);
  return rc < 0 ? LibraryFailure(path, note, rc) : Status::Ok();
}

// Judges each note against the database without changing it; *undoable is
// whether any is as the run left it.
Status JudgeAll(NoteDatabase& db, const std::vector<JournalNote>& notes,
                std::vector<NoteState>* states, bool* undoable) {
  *undoable = false;
  for (const JournalNote& note : notes) {
    NoteState state = NoteState::kChanged;
    const Status status = JudgeNote(
        note,
        [&](const unsigned char* key, unsigned char* record, bool* found) {
          return db.ReadRecord(note.file, key, record, found);
        },
        &state);
    if (!status.ok()) return status;
    states->push_back(state);
    *undoable = *undoable || state == NoteState::kAsLeft;
  }
  return Status::Ok();
}

// Undoes the notes of one note file, handed out as `handle`.
Status UndoNoteFile(const std::string& path,
                    const std::vector<JournalNote>& notes,
                    const std::string& name, int handle, Tally* tally) {
  for (const JournalNote& note : notes) {
    if (note.file_name != name) continue;
    if (CaughtSignal() != 0) {
      return Stopped(path, "the notes named above are undone");
    }
    NoteState state = NoteState::kChanged;
    Status status = JudgeNote(
        note,
        [&](const unsigned char* key, unsigned char* record, bool* found) {
          return ReadThrough(path, note, handle, key, record, found);
        },
        &state);
    if (!status.ok()) return status;
    if (Report(note, state, /*dryRun=*/false, tally)) {
      status = Rewrite(path, note, handle);
      if (!status.ok()) return status;
    }
    std::fflush(stdout);
  }
  return Status::Ok();
}

// Opens the database as a run of the repair does and undoes the notes,
// note file by note file in hand-out order.
Status Undo(const std::string& path, const std::vector<JournalNote>& notes,
            Tally* tally) {
  if (setenv("HALDEN_DB", path.c_str(), 1) != 0) {
    return Status::Failure(path, DescribeError(errno));
  }
  InterruptionCatcher catcher;
  InitMidWare(0);
  ErrorInfo error{};
  if (Halden_OpenDBFiles(&error, kOpenMode, kOpenSystem) != 0) {
    return Status::Failure(path, std::string(error.Message) + " (" +
                                     std::to_string(error.ReturnValue) + ")");
  }
  int handle = -1;
  int second = -1;
  for (bool first = true;
       Halden_GetMultifpMRTX(first, &handle, &second, kHandOutOption);
       first = false) {
    char name[kNoteFileNameSize];
    Halden_GetNoteFileName(handle, name, sizeof name);
    const Status status = UndoNoteFile(path, notes, name, handle, tally);
    if (!status.ok()) return status;
  }
  const int rc = Halden_CloseDBFiles(&error);
  if (rc != 0) {
    return Status::Failure(path,
                           "the undo may not be on the disk: the close "
                           "failed with " +
                               std::to_string(rc));
  }
  return Status::Ok();
}

Status RunUndo(const std::vector<std::string>& given) {
  std::vector<std::string> args = given;
  bool dryRun = false;
  bool hasRun = false;
  int64_t run = 0;
  TakeFlag("--dry-run", &args, &dryRun);
  Status status = TakeRunOption(&args, &hasRun, &run);
  if (status.ok()) status = ExpectArguments(args, kUndoCommand);
  if (status.ok() && !hasRun) status = Status::Usage("missing option --run N");
  if (!status.ok()) return status;
  const std::string& path = args[0];
  std::vector<JournalNote> notes;
  std::vector<NoteState> states;
  bool undoable = false;
  {
    std::unique_ptr<NoteDatabase> db;
    status = NoteDatabase::Open(path, &db);
    std::vector<notestore::JournalRun> runs;
    if (status.ok()) status = db->JournalRuns(&runs);
    if (status.ok() && FindRun(runs, run) == nullptr) {
      status = NoSuchRun(path, run);
    }
    if (status.ok()) status = db->JournalNotes(run, &notes);
    if (status.ok()) status = JudgeAll(*db, notes, &states, &undoable);
    if (!status.ok()) return status;
  }
  Tally tally;
  // With nothing to undo the database is not opened for writing, so that
  // not even a run of the journal is added. Otherwise every note is judged
  // again while the database is held.
  if (dryRun || !undoable) {
    for (size_t n = 0; n < notes.size(); ++n) {
      Report(notes[n], states[n], dryRun, &tally);
    }
  } else {
    status = Undo(path, notes, &tally);
    if (!status.ok()) return status;
  }
  if (tally.left == 0) return Status::Ok();
  return Status::Found(
      path, std::to_string(tally.left) +
                (tally.left == 1 ? " note was" : " notes were") +
                " changed since run " + std::to_string(run) +
                (dryRun ? " and would be" : " and are") + " left as they are");
}

}  // namespace

extern const Command kUndoCommand = {
    "undo", "[--dry-run] [--run=N] DB",
    "give the notes that run N retitled their old titles back",
    "--run N is required: a run number as notedb history lists it. Each note\n"
    "that run retitled gets its old title back, in a transaction of its own,\n"
    "as long as it is as the run left it; the undo is journalled as a run of\n"
    "its own (program notedb), which history shows and a later undo can\n"
    "undo in turn. DB is held as a run of the repair holds it, so neither\n"
    "Quillstone nor another notedb can use it meanwhile. A run that did not\n"
    "finish is undone for the notes it committed. One line per note, fields\n"
    "separated by tabs:\n"
    "  undone  FILE PTID RecordType NEW-TITLE OLD-TITLE RECORDS\n"
    "  undone already  FILE PTID RecordType OLD-TITLE\n"
    "  left  FILE PTID RecordType NEW-TITLE REASON\n"
    "A note is left as it is when it changed since the run (a record added,\n"
    "deleted or altered, or the note retitled again), when other records\n"
    "hold its old title at its keys, or when the run changed more of it than\n"
    "its title. A second undo of the same run changes nothing. --dry-run\n"
    "changes nothing and prints \"would undo\" instead of \"undone\".\n"
    "\n"
    "Exit status: 0 when no note is left, 1 when some are (their number on\n"
    "stderr), 2 when the undo could not be done; the notes named undone\n"
    "before a failure or an interruption stay undone.\n",
    RunUndo};

}  // namespace notedb
