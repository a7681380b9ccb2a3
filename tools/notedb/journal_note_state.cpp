#include "journal_note_state.h"

#include <cstring>

#include "libraries/note_layout.h"

namespace notedb {

namespace {

// Reads the chain of `note` under `title` from its head down, at most one
// record past its length, and sets *records to how many there are without a
// gap and *digest to the digest of those records with their title replaced
// by `asTitle`: as the run left them, when they are the note.
Status ReadChain(const notestore::JournalNote& note, const unsigned char* title,
                 const unsigned char* asTitle, const ExactRead& read,
                 int64_t* records, uint64_t* digest) {
  *records = 0;
  *digest = notestore::kDigestSeed;
  unsigned char key[kNoteRecordLength];
  unsigned char record[kNoteRecordLength];
  for (int64_t index = 0; index <= note.records; ++index) {
    ChainKey(note, index, title, key);
    bool found = false;
    const Status status = read(key, record, &found);
    if (!status.ok()) return status;
    if (!found) break;
    std::memcpy(record + kNoteTitleOffset, asTitle, kNoteTitleWidth);
    *digest = notestore::DigestRecord(*digest, record);
    ++*records;
  }
  return Status::Ok();
}

// Whether a record holds one of `note`'s keys under its old title.
Status OldTitleTaken(const notestore::JournalNote& note, const ExactRead& read,
                     bool* taken) {
  *taken = false;
  unsigned char key[kNoteRecordLength];
  unsigned char record[kNoteRecordLength];
  for (int64_t index = 0; index < note.records && !*taken; ++index) {
    ChainKey(note, index, note.old_title, key);
    const Status status = read(key, record, taken);
    if (!status.ok()) return status;
  }
  return Status::Ok();
}

}  // namespace

const char* DescribeNoteState(NoteState state) {
  switch (state) {
    case NoteState::kAsLeft:
      return "as the run left it";
    case NoteState::kUndoneAlready:
      return "undone already";
    case NoteState::kChanged:
      return "changed since the run";
    case NoteState::kOldTitleTaken:
      return "its old title is held by other records";
    case NoteState::kMoreThanTitle:
      return "the run changed more than its title";
  }
  return "";
}

void ChainKey(const notestore::JournalNote& note, int64_t index,
              const unsigned char* title, unsigned char* key) {
  std::memset(key, 0, kNoteRecordLength);
  EncodeFixed32(key + kPtidOffset, static_cast<int32_t>(note.ptid));
  EncodeFixed32(
      key + kSequenceOffset,
      static_cast<int32_t>(note.sequence - static_cast<uint32_t>(index)));
  EncodeFixed16(key + kRecordTypeOffset, note.record_type);
  std::memcpy(key + kNoteTitleOffset, title, kNoteTitleWidth);
}

Status JudgeNote(const notestore::JournalNote& note, const ExactRead& read,
                 NoteState* state) {
  int64_t records = 0;
  uint64_t digest = 0;
  Status status =
      ReadChain(note, note.new_title, note.new_title, read, &records, &digest);
  if (!status.ok()) return status;
  if (records == note.records && digest == note.digest) {
    if (!note.title_only) {
      *state = NoteState::kMoreThanTitle;
      return Status::Ok();
    }
    bool taken = false;
    status = OldTitleTaken(note, read, &taken);
    *state = taken ? NoteState::kOldTitleTaken : NoteState::kAsLeft;
    return status;
  }
  *state = NoteState::kChanged;
  if (records != 0) return Status::Ok();
  status =
      ReadChain(note, note.old_title, note.new_title, read, &records, &digest);
  if (status.ok() && records == note.records && digest == note.digest) {
    *state = NoteState::kUndoneAlready;
  }
  return status;
}

}  // namespace notedb
