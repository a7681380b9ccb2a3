#include "record_file/record_run.h"

namespace recordfile {

void RecordRun::Append(const Cursor& cursor) {
  if (end_ != next_) Clear();
  const int slot = static_cast<int>(next_ % kCapacity);
  cursor.CopyRecord(records_[slot]);
  keys_[slot] = notestore::KeyOfRecord(records_[slot]);
  bodies_[slot] = cursor.BodyId();
  end_ = ++next_;
  if (end_ - first_ > kCapacity) ++first_;
}

int64_t RecordRun::Find(const notestore::NoteKey& key, Bound bound) const {
  if (first_ == end_) return kBefore;
  if (!Satisfies(this->key(newest()), key, bound)) return kBeyond;
  // Keys ascend: walk back from the newest record to the first that answers.
  int64_t number = newest();
  while (number > first_ && Satisfies(this->key(number - 1), key, bound)) {
    --number;
  }
  if (number > first_) return number;  // its neighbour lies before the key
  // Nothing is known of what lies between the key and the oldest record,
  // unless that record has the key itself.
  return notestore::CompareKeys(this->key(number), key) == 0 ? number : kBefore;
}

}  // namespace recordfile
