#include "note_diff.h"

#include <algorithm>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "libraries/note_layout.h"
#include "progress.h"
#include "record_text.h"
#include "store/note_key.h"

namespace notedb {

const char kDiffHeader[] =
    "file\tPTID\tRecordType\told title\tnew title\trecords\n";

namespace {

// The record types a repair scans, in the order of its scans; every other
// type comes behind them.
constexpr int16_t kScanOrder[] = {5, 6, 7, -5, -6, -7};

int ScanRank(int16_t record_type) {
  const auto* found =
      std::find(std::begin(kScanOrder), std::end(kScanOrder), record_type);
  return static_cast<int>(found - std::begin(kScanOrder));
}

// One line of the output and where a repair would come to it.
struct Finding {
  int scan_rank;
  int64_t group;  // the patient's place in key order within the file
  std::string line;
};

std::string Title(const std::string& record) {
  return record.substr(kNoteTitleOffset, kNoteTitleWidth);
}

// The record with its title blanked: what a retitling leaves unchanged.
std::string Untitled(std::string record) {
  record.replace(kNoteTitleOffset, kNoteTitleWidth, kNoteTitleWidth, ' ');
  return record;
}

int32_t Sequence(const std::string& record) {
  return DecodeFixed32(reinterpret_cast<const unsigned char*>(record.data()) +
                       kSequenceOffset);
}

std::string Shown(const std::string& record) {
  return DisplayTitle(reinterpret_cast<const unsigned char*>(record.data()));
}

// A note file's records one group (a patient and record type) at a time.
class GroupReader {
 public:
  // Reads every record of note file `file`.
  Status Start(NoteDatabase& db, int64_t file) {
    Status status = db.OpenCursor(file, &cursor_);
    return status.ok() ? Advance() : status;
  }
  // Reads the records of `group` alone, from note file `file`.
  Status Start(NoteDatabase& db, int64_t file,
               const notestore::RecordGroup& group) {
    Status status =
        db.OpenGroupCursor(file, group.record_type, group.ptid, &cursor_);
    return status.ok() ? Advance() : status;
  }
  bool done() const { return next_.empty(); }
  const std::string& next() const { return next_; }

  // Moves the records of the next group into *group (by title and
  // Sequence).
  Status Take(std::map<std::pair<std::string, int32_t>, std::string>* group) {
    const std::string first = next_;
    while (!done() && SameGroup(first, next_)) {
      group->emplace(std::make_pair(Title(next_), Sequence(next_)), next_);
      Status status = Advance();
      if (!status.ok()) return status;
    }
    return Status::Ok();
  }

  // <0, 0, >0 as the group of `a` comes before, with or after that of `b`.
  static int CompareGroups(const std::string& a, const std::string& b) {
    notestore::NoteKey ka = notestore::KeyOfRecord(Bytes(a));
    notestore::NoteKey kb = notestore::KeyOfRecord(Bytes(b));
    if (ka.record_type != kb.record_type) {
      return ka.record_type < kb.record_type ? -1 : 1;
    }
    if (ka.ptid != kb.ptid) return ka.ptid < kb.ptid ? -1 : 1;
    return 0;
  }

 private:
  static const unsigned char* Bytes(const std::string& record) {
    return reinterpret_cast<const unsigned char*>(record.data());
  }
  static bool SameGroup(const std::string& a, const std::string& b) {
    return CompareGroups(a, b) == 0;
  }
  Status Advance() {
    const unsigned char* record = nullptr;
    Status status = cursor_.Next(&record);
    next_.assign(reinterpret_cast<const char*>(record),
                 record == nullptr ? 0 : kNoteRecordLength);
    if (record != nullptr) StepProgress();
    return status;
  }

  NoteDatabase::RecordCursor cursor_;
  std::string next_;  // empty behind the last record
};

using Group = std::map<std::pair<std::string, int32_t>, std::string>;
// A title's records left after the equal ones: Sequence -> untitled bytes.
using TitleContent = std::map<int32_t, std::string>;

// Whether retitling the records `moved` of a title, while the records
// `stayed` keep it, is what a repair does with a note: its head and the
// chain below it move, down to the first gap; records behind the gap (or
// above the head) stay where they are.
bool WholeChain(const TitleContent& moved, const std::set<int32_t>& stayed) {
  int64_t next = kHeadSequence;
  for (auto it = moved.rbegin(); it != moved.rend(); ++it, --next) {
    if (it->first != next) return false;
  }
  return stayed.count(static_cast<int32_t>(next)) == 0;
}

// Compares one group of both sides and adds its findings.
class GroupComparison {
 public:
  GroupComparison(const std::string& file, const std::string& any_record,
                  std::vector<Finding>* findings, int64_t group,
                  int64_t* others)
      : findings_(findings), others_(others) {
    const auto* bytes =
        reinterpret_cast<const unsigned char*>(any_record.data());
    const int16_t type = DecodeFixed16(bytes + kRecordTypeOffset);
    finding_.scan_rank = ScanRank(type);
    finding_.group = group;
    prefix_ = file + '\t' + std::to_string(DecodeFixed32(bytes + kPtidOffset)) +
              '\t' + std::to_string(type) + '\t';
  }

  void Compare(const Group& before, const Group& after) {
    std::map<std::string, TitleContent> lost;       // by title
    std::map<std::string, TitleContent> added;      // by title
    std::map<std::string, std::set<int32_t>> kept;  // Sequences per title
    for (const auto& [key, record] : before) {
      const auto other = after.find(key);
      if (other == after.end()) {
        lost[key.first][key.second] = Untitled(record);
      } else if (other->second == record) {
        kept[key.first].insert(key.second);
      } else {
        Other("record changed: Sequence " + std::to_string(key.second) +
              ", title \"" + Shown(record) + "\"");
      }
    }
    for (const auto& [key, record] : after) {
      if (before.count(key) == 0)
        added[key.first][key.second] = Untitled(record);
    }
    for (const auto& [title, content] : lost) {
      // Captured by name: clang before 16 cannot capture a structured
      // binding.
      auto match = std::find_if(added.begin(), added.end(),
                                [&lostContent = content](const auto& a) {
                                  return a.second == lostContent;
                                });
      const std::string old_title = ShownTitle(title);
      if (match == added.end()) {
        for (const auto& [sequence, record] : content) {
          Other("record lost: Sequence " + std::to_string(sequence) +
                ", title \"" + old_title + "\"");
        }
        continue;
      }
      const std::string new_title = ShownTitle(match->first);
      const std::string count = std::to_string(content.size());
      const std::set<int32_t>& stayed = kept[title];
      if (!stayed.empty() && !WholeChain(content, stayed)) {
        Other("note split: " + count + " records moved from \"" + old_title +
              "\" to \"" + new_title + "\", " + std::to_string(stayed.size()) +
              " stayed");
      } else {
        Add(old_title + '\t' + new_title + '\t' + count);
      }
      added.erase(match);
    }
    for (const auto& [title, content] : added) {
      for (const auto& [sequence, record] : content) {
        Other("record added: Sequence " + std::to_string(sequence) +
              ", title \"" + ShownTitle(title) + "\"");
      }
    }
  }

 private:
  static std::string ShownTitle(const std::string& field) {
    std::string record(kNoteRecordLength, ' ');
    record.replace(kNoteTitleOffset, kNoteTitleWidth, field);
    return Shown(record);
  }
  void Add(const std::string& text) {
    finding_.line = prefix_ + text + '\n';
    findings_->push_back(finding_);
  }
  void Other(const std::string& text) {
    finding_.line = "! " + prefix_ + text + '\n';
    findings_->push_back(finding_);
    ++*others_;
  }

  std::vector<Finding>* findings_;
  int64_t* others_;
  Finding finding_;
  std::string prefix_;
};

// Compares the groups of both readers, from where they stand to their ends,
// numbering them on from *group.
Status CompareReaders(GroupReader& left, GroupReader& right,
                      const std::string& name, std::vector<Finding>* findings,
                      int64_t* group, int64_t* others) {
  Status status = Status::Ok();
  while (status.ok() && !(left.done() && right.done())) {
    const int order =
        left.done()    ? 1
        : right.done() ? -1
                       : GroupReader::CompareGroups(left.next(), right.next());
    const std::string any = order <= 0 ? left.next() : right.next();
    Group old_records;
    Group new_records;
    if (order <= 0) status = left.Take(&old_records);
    if (status.ok() && order >= 0) status = right.Take(&new_records);
    if (status.ok()) {
      GroupComparison(name, any, findings, (*group)++, others)
          .Compare(old_records, new_records);
    }
  }
  return status;
}

// Compares note file `b` of `before` with note file `a` of `after`: every
// record, or only the groups of `only` whose note file is `b`.
Status CompareNoteFile(NoteDatabase& before, int64_t b, NoteDatabase& after,
                       int64_t a, const notestore::WrittenGroups* only,
                       const std::string& name, std::vector<Finding>* findings,
                       int64_t* others) {
  GroupReader left;
  GroupReader right;
  int64_t group = 0;
  if (only == nullptr) {
    Status status = left.Start(before, b);
    if (status.ok()) status = right.Start(after, a);
    return status.ok()
               ? CompareReaders(left, right, name, findings, &group, others)
               : status;
  }
  // The groups of note file b, in key order.
  const notestore::RecordGroup first{b, INT16_MIN, 0};
  for (auto it = only->lower_bound(first); it != only->end() && it->file == b;
       ++it) {
    Status status = left.Start(before, b, *it);
    if (status.ok()) status = right.Start(after, a, *it);
    if (status.ok()) {
      status = CompareReaders(left, right, name, findings, &group, others);
    }
    if (!status.ok()) return status;
  }
  return Status::Ok();
}

}  // namespace

Status CompareDatabases(NoteDatabase& before, NoteDatabase& after,
                        const notestore::WrittenGroups* only, int64_t* others) {
  std::vector<NoteFile> old_files;
  std::vector<NoteFile> new_files;
  Status status = before.NoteFiles(&old_files);
  if (status.ok()) status = after.NoteFiles(&new_files);
  if (!status.ok()) return status;
  *others = 0;
  for (const NoteFile& file : old_files) {
    std::string name;
    AppendEscaped(file.name.data(), file.name.size(), &name);
    const auto match =
        std::find_if(new_files.begin(), new_files.end(),
                     [&](const NoteFile& f) { return f.name == file.name; });
    if (match == new_files.end()) {
      PrintResult("! note file " + name + " lost\n");
      ++*others;
      continue;
    }
    std::vector<Finding> findings;
    status = CompareNoteFile(before, file.id, after, match->id, only, name,
                             &findings, others);
    if (!status.ok()) return status;
    std::stable_sort(findings.begin(), findings.end(),
                     [](const Finding& x, const Finding& y) {
                       return std::make_pair(x.scan_rank, x.group) <
                              std::make_pair(y.scan_rank, y.group);
                     });
    for (const Finding& finding : findings) {
      PrintResult(finding.line);
    }
    new_files.erase(match);
  }
  for (const NoteFile& file : new_files) {
    std::string name;
    AppendEscaped(file.name.data(), file.name.size(), &name);
    PrintResult("! note file " + name + " added\n");
    ++*others;
  }
  return Status::Ok();
}

}  // namespace notedb
