// The records a handle's cursor walked since its last seek.
#ifndef PLATFORM_RECORD_FILE_RECORD_RUN_H_
#define PLATFORM_RECORD_FILE_RECORD_RUN_H_

#include <cstdint>

#include "libraries/note_layout.h"
#include "record_file/cursor.h"
#include "store/note_key.h"

namespace recordfile {

// A run of consecutive records of one note file, in key order, the newest
// last: no record of the file lies between two neighbours. Before a write at
// a key of the file the library drops the run's records at or after that key
// (DropFrom), which keeps the others consecutive whatever the write does;
// after a rollback it clears the run. It holds the
// last kCapacity records a cursor walked since its last seek, so that a read
// whose answer lies among them costs no statement step: the program examines
// a head by a detour through the same handle (a seek just behind the scan's
// record and a few steps on), after which the scan goes on from its own
// record, and the records of both walks are read from the database once.
//
// Records are numbered from 0 in the order appended, across Clear and
// DropFrom, so that a number names one record for the run's lifetime.
class RecordRun {
 public:
  static constexpr int kCapacity = 32;

  // Results of Find that are not record numbers.
  static constexpr int64_t kBefore = -1;  // the run may not hold the answer
  static constexpr int64_t kBeyond = -2;  // every record lies before the key

  // Forgets every record.
  void Clear() { first_ = end_ = next_; }

  // Forgets the records at or after `key`.
  void DropFrom(const notestore::NoteKey& key) {
    while (end_ > first_ &&
           notestore::CompareKeys(this->key(end_ - 1), key) >= 0) {
      --end_;
    }
  }

  // Appends a copy of the record `cursor` stands on, which must be the
  // record that follows the newest one, if any; drops the oldest when full.
  // After DropFrom the run starts afresh with it: the records dropped may
  // have lain between.
  void Append(const Cursor& cursor);

  // The number of the first record of the run at or after `key`
  // (kAtOrAfter) or after it (kAfter); kBeyond when there is none;
  // kBefore when the run is empty or the answer may lie before its oldest
  // record.
  int64_t Find(const notestore::NoteKey& key, Bound bound) const;

  // Whether record `number` is in the run.
  bool Holds(int64_t number) const { return number >= first_ && number < end_; }

  // The number of the newest record; requires a run that is not empty.
  int64_t newest() const { return end_ - 1; }

  // The bytes, the key and the body's id of record `number`, which Holds.
  const unsigned char* record(int64_t number) const {
    return records_[number % kCapacity];
  }
  const notestore::NoteKey& key(int64_t number) const {
    return keys_[number % kCapacity];
  }
  int64_t body(int64_t number) const { return bodies_[number % kCapacity]; }

 private:
  int64_t first_ = 0;  // the number of the oldest record
  int64_t end_ = 0;    // one past the number of the newest record
  int64_t next_ = 0;   // the number of the next record appended
  unsigned char records_[kCapacity][kNoteRecordLength];
  notestore::NoteKey keys_[kCapacity];
  int64_t bodies_[kCapacity];
};

// Whether a record with key `found` lies at or after `key` (kAtOrAfter) or
// after it (kAfter).
inline bool Satisfies(const notestore::NoteKey& found,
                      const notestore::NoteKey& key, Bound bound) {
  const int order = notestore::CompareKeys(found, key);
  return order > 0 || (order == 0 && bound == Bound::kAtOrAfter);
}

}  // namespace recordfile

#endif  // PLATFORM_RECORD_FILE_RECORD_RUN_H_
