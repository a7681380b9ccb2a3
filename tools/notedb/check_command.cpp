// notedb check DB: finds chain records that no head reaches, the trace that
// a repair killed or failed while it rewrote a note leaves behind, and the
// records behind a gap in a chain, which a repair leaves where they are.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "command.h"
#include "journal_check.h"
#include "libraries/note_layout.h"
#include "note_database.h"
#include "number_choice.h"
#include "progress.h"
#include "progress_total.h"
#include "record_text.h"

namespace notedb {

namespace {

std::string RawTitle(const unsigned char* record) {
  return std::string(reinterpret_cast<const char*>(record + kNoteTitleOffset),
                     kNoteTitleWidth);
}

// All 50 bytes of a title as dump shows them: trailing blanks trimmed,
// escaped.
std::string Shown(const std::string& title) {
  const size_t end = title.find_last_not_of(' ');
  std::string shown;
  AppendEscaped(title.data(), end == std::string::npos ? 0 : end + 1, &shown);
  return shown;
}

// The records of one patient and record type within one note file, which
// key order brings one after another. A note is its head (Sequence 9999)
// and the records of its title from 9998 down, without a gap: that is how
// a repair walks it. The group is judged once it is complete.
class RecordGroup {
 public:
  // Whether `record` belongs to the group: its patient and record type, or
  // any when the group is empty.
  bool Takes(const unsigned char* record) const {
    if (titles_.empty()) return true;
    return DecodeFixed32(record + kPtidOffset) == ptid_ &&
           DecodeFixed16(record + kRecordTypeOffset) == record_type_;
  }

  void Add(const unsigned char* record) {
    ptid_ = DecodeFixed32(record + kPtidOffset);
    record_type_ = DecodeFixed16(record + kRecordTypeOffset);
    Title& title = titles_[RawTitle(record)];
    title.display = DisplayTitle(record);
    title.sequences.insert(DecodeFixed32(record + kSequenceOffset));
  }

  // Prints a line for each chain record of the group that no head reaches,
  // adds their number to *found and the number of those that keep a note
  // from a numbered title to *keeping, and empties the group.
  void Report(const std::string& file_name, int64_t* found, int64_t* keeping) {
    // The records that keep a note from a number, as a run would meet them.
    TitleSequences sequences;
    for (const auto& [field, title] : titles_) {
      sequences[field] = title.sequences;
    }
    const auto kept = FindKeptNumbers(record_type_, std::move(sequences));
    // Where each headed note's unbroken chain ends (its lowest Sequence).
    std::set<int32_t> chain_ends;
    for (const auto& [field, title] : titles_) {
      if (title.sequences.count(kHeadSequence) != 0) {
        chain_ends.insert(ChainEnd(title.sequences, kHeadSequence));
      }
    }
    // Lines in key order: Sequence as an unsigned number, then the title.
    std::vector<std::pair<std::pair<uint32_t, std::string>, std::string>> lines;
    for (const auto& [field, title] : titles_) {
      const bool headed = title.sequences.count(kHeadSequence) != 0;
      // Without a head, the records from the highest one down are the rest
      // of a note split by a stopped repair when they continue, without a
      // gap, the chain of a note under another title.
      const int32_t top = *title.sequences.rbegin();
      const bool split =
          !headed && top < kHeadSequence && chain_ends.count(top + 1) != 0;
      const int32_t split_end = split ? ChainEnd(title.sequences, top) : 0;
      const int32_t reached_end =
          headed ? ChainEnd(title.sequences, kHeadSequence) : kHeadSequence;
      for (const int32_t sequence : title.sequences) {
        if (headed && sequence <= kHeadSequence && sequence >= reached_end) {
          continue;
        }
        const bool in_split = split && sequence >= split_end;
        std::string line = file_name + '\t' + std::to_string(ptid_) + '\t' +
                           std::to_string(record_type_) + '\t' +
                           std::to_string(sequence) + '\t' + title.display;
        if (!in_split) line += "\tbehind a gap";
        const auto keeps = kept.find({field, sequence});
        if (keeps != kept.end()) {
          ++*keeping;
          line +=
              "\tkeeps the note titled " + Shown(keeps->second.note_title) +
              " from " + Shown(field) +
              (keeps->second.new_title.empty()
                   ? ": the run leaves that note as it is"
                   : ": the run gives it " + Shown(keeps->second.new_title));
        }
        lines.push_back(
            {{static_cast<uint32_t>(sequence), field}, line + '\n'});
      }
    }
    std::sort(lines.begin(), lines.end());
    for (const auto& [key, line] : lines) {
      PrintResult(line);
    }
    *found += static_cast<int64_t>(lines.size());
    titles_.clear();
  }

 private:
  struct Title {
    std::string display;  // as dump shows it
    std::set<int32_t> sequences;
  };

  // The lowest Sequence reached from `from` down by steps of one.
  static int32_t ChainEnd(const std::set<int32_t>& sequences, int32_t from) {
    int32_t end = from;
    while (end > INT32_MIN && sequences.count(end - 1) != 0) --end;
    return end;
  }

  int32_t ptid_ = 0;
  int16_t record_type_ = 0;
  std::map<std::string, Title> titles_;  // by all 50 title bytes
};

// Checks one note file in a single pass in key order.
Status CheckNoteFile(NoteDatabase& db, const NoteFile& file, int64_t* found,
                     int64_t* keeping) {
  std::string name;
  AppendEscaped(file.name.data(), file.name.size(), &name);
  RecordGroup group;
  const Status status =
      db.ForEachRecord(file.id, [&](const unsigned char* record) {
        if (!group.Takes(record)) group.Report(name, found, keeping);
        group.Add(record);
        StepProgress();
        return Status::Ok();
      });
  if (!status.ok()) return status;
  group.Report(name, found, keeping);
  return Status::Ok();
}

Status RunCheck(const std::vector<std::string>& args) {
  Status status = ExpectArguments(args, kCheckCommand);
  if (!status.ok()) return status;
  std::unique_ptr<NoteDatabase> db;
  status = NoteDatabase::Open(args[0], &db);
  if (!status.ok()) return status;
  status = db->CheckNoteFiles();
  if (status.ok()) status = db->CheckRecordPairs();
  if (status.ok()) status = db->CheckKeyRowsInPlace();
  if (!status.ok()) return status;
  std::vector<NoteFile> files;
  status = db->NoteFiles(&files);
  int64_t total = 0;
  if (status.ok()) status = AddRecordsForProgress(*db, files, &total);
  if (!status.ok()) return status;
  Progress progress("checking " + args[0], total);
  int64_t found = 0;
  int64_t keeping = 0;
  for (const NoteFile& file : files) {
    status = CheckNoteFile(*db, file, &found, &keeping);
    if (!status.ok()) return status;
  }
  int64_t disagreeing = 0;
  status = CheckJournal(*db, &disagreeing);
  if (!status.ok()) return status;
  if (found == 0 && disagreeing == 0) return Status::Ok();
  std::string message;
  if (found > 0) {
    message = found == 1 ? "1 chain record is not reached from a head"
                         : std::to_string(found) +
                               " chain records are not reached from a head";
  }
  if (keeping > 0) {
    message += "; " + std::to_string(keeping) +
               (keeping == 1 ? " keeps" : " keep") +
               " a note from a numbered title";
  }
  if (disagreeing > 0) {
    message += std::string(found > 0 ? "; " : "") +
               "the journal disagrees with " + std::to_string(disagreeing) +
               (disagreeing == 1 ? " note" : " notes");
  }
  return Status::Found(args[0], message);
}

}  // namespace

extern const Command kCheckCommand = {
    "check", "DB", "find chain records that no head reaches",
    "Prints one line per chain record of DB (Sequence other than 9999) that\n"
    "the repair cannot reach from a head: a note is its head (Sequence 9999)\n"
    "and the records with the same PTID, RecordType and title (all 50 bytes)\n"
    "from 9998 down without a gap. The fields are separated by tabs: note\n"
    "file, PTID, RecordType, Sequence and the title as dump shows it; then,\n"
    "for a record that is not part of a split note, the field \"behind a\n"
    "gap\". A split note is what a stopped repair leaves: records without a\n"
    "head of their title that continue, without a gap, the chain of a note\n"
    "under another title. Any other record not reached is behind a gap (in\n"
    "its chain, or above it: no head); a repair leaves those where they are,\n"
    "so a database shows the same gap lines before and after a clean run.\n"
    "A record that holds, at a Sequence of a note's chain or just below it,\n"
    "the numbered title that the repair would give the note makes the\n"
    "repair pass that number: its line ends with a field that names the\n"
    "note and what the run gives it instead (the next number that fits, or\n"
    "nothing: the note is left as it is). That field is gone after the run.\n"
    "Then the change journal (notedb history): a line \"journal\", the run,\n"
    "note file, PTID, RecordType, the note's new title and why, for each\n"
    "note whose latest journal row disagrees with it (changed since the\n"
    "run, or back under its old title, without a journalled run).\n"
    "A damaged database (a record whose key and bytes disagree, a key and\n"
    "a body that are not a pair, key rows stored out of key order or of no\n"
    "note file, or a damaged table of note files or its index of names) is\n"
    "reported as such, with status 2.\n"
    "Note files in the order in which the repair gets them, records by key.\n"
    "\n"
    "Exit status: 0 when there is none (nothing is printed), 1 when there\n"
    "are some (their number on stderr), 2 when the check could not be done.\n",
    RunCheck};

}  // namespace notedb
