// notedb history DB [--run N | --last] [--header]: the runs of the change
// journal (store/journal.h), the notes one run retitled, or how the last run
// ended.
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "command.h"
#include "journal_text.h"
#include "note_database.h"
#include "record_text.h"
#include "run_option.h"

namespace notedb {

namespace {

using notestore::JournalNote;
using notestore::JournalRun;

// The record types whose retitled notes a run's line counts one by one.
constexpr int kHistoryTypes[] = {5, 6, 7, -5, -6, -7};

// The columns follow the line ListRuns builds: after the notes total comes one column per
// kHistoryTypes entry, in that array's order.
constexpr char kRunsHeader[] =
    "run\tstarted\tended\tprogram\tdatabase\tnotes\t5\t6\t7\t-5\t-6\t-7\n";
constexpr char kNotesHeader[] =
    "file\tPTID\tRecordType\tDate\tTime\tOldTitle\tNewTitle\trecords\n";
// Put in the ended column when a run's finished time is empty.
constexpr char kDidNotFinish[] = "did not finish";

// fwrite writes the string's full size, so a zero byte in the line does not cut it short as it
// would with fputs.
void Print(const std::string& line) {
  std::fwrite(line.data(), 1, line.size(), stdout);
}

std::string Escaped(const std::string& text) {
  std::string escaped;
  AppendEscaped(text.data(), text.size(), &escaped);
  return escaped;
}

// All notes are fetched at once, with run 0, and then grouped by each note's own run field. This
// costs one journal read instead of one per run.
Status ListRuns(NoteDatabase& db, bool header) {
  std::vector<JournalRun> runs;
  std::vector<JournalNote> notes;
  Status status = db.JournalRuns(&runs);
  if (status.ok()) status = db.JournalNotes(0, &notes);
  if (!status.ok()) return status;
  // Per run, per record type.
  std::map<int64_t, std::map<int, int64_t>> counts;
  // A note whose record type is not in kHistoryTypes still adds to its run's total but to none of
  // the type columns. For example, two type 5 notes and one type 9 note give a total of 3, with 2
  // under 5 and 0 in every other column.
  for (const JournalNote& note : notes) ++counts[note.run][note.record_type];
  if (header) Print(kRunsHeader);
  for (const JournalRun& run : runs) {
    // operator[] adds an empty map for a run with no notes, so that run prints a total of 0 and
    // zero in each type column.
    const std::map<int, int64_t>& types = counts[run.id];
    int64_t total = 0;
    for (const auto& [type, count] : types) total += count;
    // Program and version share one column, joined by a blank. Each text field is escaped, so a
    // tab inside it cannot shift the columns.
    std::string line =
        std::to_string(run.id) + '\t' + Escaped(run.started) + '\t' +
        (run.finished.empty() ? kDidNotFinish : Escaped(run.finished)) + '\t' +
        Escaped(run.program + ' ' + run.version) + '\t' + Escaped(run.path) +
        '\t' + std::to_string(total);
    for (const int type : kHistoryTypes) {
      const auto found = types.find(type);
      line += '\t' + std::to_string(found == types.end() ? 0 : found->second);
    }
    Print(line + '\n');
  }
  return Status::Ok();
}

Status ListNotes(NoteDatabase& db, int64_t run, bool header) {
  std::vector<JournalRun> runs;
  Status status = db.JournalRuns(&runs);
  if (!status.ok()) return status;
  // The run number is checked against the run list first, so an unknown number gives the NoSuchRun
  // failure rather than an empty listing.
  if (FindRun(runs, run) == nullptr) return NoSuchRun(db.path(), run);
  std::vector<JournalNote> notes;
  status = db.JournalNotes(run, &notes);
  if (!status.ok()) return status;
  if (header) Print(kNotesHeader);
  for (const JournalNote& note : notes) {
    // NoteKeyFields supplies two tab-separated columns, PTID and RecordType, which keeps this line
    // aligned with kNotesHeader.
    Print(Escaped(note.file_name) + '\t' + NoteKeyFields(note) + '\t' +
          std::to_string(note.date) + '\t' + std::to_string(note.time) + '\t' +
          ShownTitle(note.old_title) + '\t' + ShownTitle(note.new_title) +
          '\t' + std::to_string(note.records) + '\n');
  }
  return Status::Ok();
}

// Exit status 0 (finished), 1 (Found: did not finish) or 2 (a failure: no
// run), with one line that says which.
Status LastRun(NoteDatabase& db) {
  std::vector<JournalRun> runs;
  const Status status = db.JournalRuns(&runs);
  if (!status.ok()) return status;
  if (runs.empty()) return Status::Failure(db.path(), "no run in the journal");
  // The last element of JournalRuns' result is taken as the last run.
  const JournalRun& last = runs.back();
  const std::string run = "run " + std::to_string(last.id) + ", started " +
                          last.started + " by " + last.program;
  if (last.finished.empty()) {
    // For an unfinished run nothing is printed here; the line travels in the returned status.
    return Status::Found(db.path(), run + ", did not finish");
  }
  Print(run + ", finished " + last.finished + '\n');
  return Status::Ok();
}

Status RunHistory(const std::vector<std::string>& given) {
  std::vector<std::string> args = given;
  bool header = false;
  bool last = false;
  bool one = false;
  int64_t run = 0;
  // Flags are removed from the copy before ExpectArguments sees what is left, so the database path
  // ends up as args[0].
  TakeFlag("--header", &args, &header);
  TakeFlag("--last", &args, &last);
  Status status = TakeRunOption(&args, &one, &run);
  if (status.ok()) status = ExpectArguments(args, kHistoryCommand);
  if (!status.ok()) return status;
  // --run sets one, so --last with either --run or --header is refused before the database is
  // opened.
  if (last && (one || header)) {
    return Status::Usage("--last goes alone");
  }
  std::unique_ptr<NoteDatabase> db;
  status = NoteDatabase::Open(args[0], &db);
  if (!status.ok()) return status;
  if (last) return LastRun(*db);
  // Without --run, run stays 0 and is not used.
  return one ? ListNotes(*db, run, header) : ListRuns(*db, header);
}

}  // namespace

// Registers the command under the name "history", with its usage line, summary and help text, and
// with RunHistory as its handler.
extern const Command kHistoryCommand = {
    "history", "[--header] [--run=N] [--last] DB",
    "show the runs that changed DB and what each retitled",
    "Reads the change journal that every run of the repair (and every\n"
    "undo) writes into DB with the notes it rewrites. Without options,\n"
    "prints one line per run: its number, when it started, when it finished\n"
    "or \"did not finish\", the program and version, the database path as\n"
    "the run opened it, the number of notes it retitled, then that number\n"
    "for each record type 5, 6, 7, -5, -6 and -7. With --run N, one line per\n"
    "note that run N retitled: note file, PTID, RecordType, the head's Date\n"
    "and Time, the old title, the new title, and the number of records.\n"
    "Fields are separated by tabs; titles and names are shown as dump shows\n"
    "them; --header puts a line with the column names first. A database that\n"
    "no run has changed since the journal came has no runs.\n"
    "\n"
    "--last prints one line about the last run and sets the exit status:\n"
    "0 when it finished, 1 when it did not finish (killed, stopped or\n"
    "failed), 2 when there is no run or the journal could not be read.\n",
    RunHistory};

}  // namespace notedb
