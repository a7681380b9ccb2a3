// notedb check DB: finds chain records that have no head under their own
// title, the trace that a repair killed or failed while it rewrote a note
// leaves behind.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "command.h"
#include "libraries/note_layout.h"
#include "note_database.h"
#include "record_text.h"

namespace notedb {

namespace {

// The record's title field, all its bytes as stored: what the key orders.
std::string RawTitle(const unsigned char* record) {
  return std::string(reinterpret_cast<const char*>(record + kNoteTitleOffset),
                     kNoteTitleWidth);
}

// The records of one patient and record type within one note file. Key order
// brings them one after another; among them the heads' titles come in
// ascending byte order, but a chain record may come before its head (Sequence
// below 9999) or behind it (below 0, which sorts as a large unsigned number).
// So the chain records wait until the group is complete.
class RecordGroup {
 public:
  // Whether `record` belongs to the group: its patient and record type, or
  // any when the group is empty.
  bool Takes(const unsigned char* record) const {
    if (head_titles_.empty() && chain_.empty()) return true;
    return DecodeFixed32(record + kPtidOffset) == ptid_ &&
           DecodeFixed16(record + kRecordTypeOffset) == record_type_;
  }

  void Add(const unsigned char* record) {
    ptid_ = DecodeFixed32(record + kPtidOffset);
    record_type_ = DecodeFixed16(record + kRecordTypeOffset);
    if (DecodeFixed32(record + kSequenceOffset) == kHeadSequence) {
      head_titles_.push_back(RawTitle(record));
    } else {
      chain_.push_back(ChainRecord{DecodeFixed32(record + kSequenceOffset),
                                   RawTitle(record), DisplayTitle(record)});
    }
  }

  // Prints a line for each chain record of the group without a head of its
  // title, adds their number to *found, and empties the group.
  void Report(const std::string& file_name, int64_t* found) {
    for (const ChainRecord& record : chain_) {
      // Key order sorted the heads' titles as std::string orders them.
      if (std::binary_search(head_titles_.begin(), head_titles_.end(),
                             record.title)) {
        continue;
      }
      const std::string line = file_name + '\t' + std::to_string(ptid_) + '\t' +
                               std::to_string(record_type_) + '\t' +
                               std::to_string(record.sequence) + '\t' +
                               record.display_title + '\n';
      std::fwrite(line.data(), 1, line.size(), stdout);
      ++*found;
    }
    head_titles_.clear();
    chain_.clear();
  }

 private:
  struct ChainRecord {
    int32_t sequence;
    std::string title;          // all 50 bytes
    std::string display_title;  // as dump shows it
  };

  int32_t ptid_ = 0;
  int16_t record_type_ = 0;
  std::vector<std::string> head_titles_;
  std::vector<ChainRecord> chain_;
};

// Checks one note file in a single pass in key order.
Status CheckNoteFile(NoteDatabase& db, const NoteFile& file, int64_t* found) {
  std::string name;
  AppendEscaped(file.name.data(), file.name.size(), &name);
  RecordGroup group;
  const Status status =
      db.ForEachRecord(file.id, [&](const unsigned char* record) {
        if (!group.Takes(record)) group.Report(name, found);
        group.Add(record);
        return Status::Ok();
      });
  if (!status.ok()) return status;
  group.Report(name, found);
  return Status::Ok();
}

Status RunCheck(const std::vector<std::string>& args) {
  Status status = ExpectArguments(args, 1, 1);
  if (!status.ok()) return status;
  std::unique_ptr<NoteDatabase> db;
  status = NoteDatabase::Open(args[0], &db);
  if (!status.ok()) return status;
  std::vector<NoteFile> files;
  status = db->NoteFiles(&files);
  if (!status.ok()) return status;
  int64_t found = 0;
  for (const NoteFile& file : files) {
    status = CheckNoteFile(*db, file, &found);
    if (!status.ok()) return status;
  }
  if (found == 0) return Status::Ok();
  // The finding is reported as a failure; a list that did not reach its file
  // must not pass for one that did.
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    return Status::Failure("standard output", std::strerror(errno));
  }
  return Status::Failure(
      args[0], found == 1 ? "1 chain record has no head under its title"
                          : std::to_string(found) +
                                " chain records have no head under their "
                                "title");
}

}  // namespace

extern const Command kCheckCommand = {
    "check", "DB", "find chain records whose note has no head",
    "Prints one line per chain record of DB (Sequence other than 9999) that\n"
    "has no head (Sequence 9999) with the same PTID, RecordType and title\n"
    "(all 50 bytes) in its note file: the trace that a repair stopped while\n"
    "it rewrote a note leaves. The fields are separated by tabs: note file,\n"
    "PTID, RecordType, Sequence and the title, shown as dump shows it. Note\n"
    "files in the order in which the repair gets them, records in key order.\n"
    "\n"
    "Exit status: 0 when there is none (nothing is printed), 1 when there\n"
    "are some (their number on stderr) or the check failed.\n",
    RunCheck};

}  // namespace notedb
