#include "key_sort.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "interruption.h"
#include "libraries/note_layout.h"

namespace notedb {

namespace {

// An item of the scratch file: a record, then its number in the flat file
// (8 bytes, in this machine's order: the file lives as long as the process).
constexpr int64_t kNumberOffset = kNoteRecordLength;
constexpr int64_t kItemLength = kNumberOffset + sizeof(int64_t);

// What the merge reads from all runs at a time, and from one at most: more
// runs read less each, so that memory stays bounded however many there are.
constexpr int64_t kMergeBytes = int64_t{32} << 20;
constexpr int64_t kMostReadBytes = int64_t{1} << 20;
// What one write of a run hands the system.
constexpr int64_t kWriteItems = kMostReadBytes / kItemLength;

// Key order, and file order among records with the same key.
bool Before(const notestore::NoteKey& a, int64_t a_number,
            const notestore::NoteKey& b, int64_t b_number) {
  const int order = notestore::CompareKeys(a, b);
  return order != 0 ? order < 0 : a_number < b_number;
}

// A run of the scratch file as the merge reads it: a window of its items in
// memory, and the key and number of the one in front.
struct RunReader {
  int64_t next = 0;      // the item of the scratch file to read next
  int64_t left = 0;      // items of the run not read yet
  int64_t window = 0;    // items in `bytes`
  int64_t position = 0;  // the item in front, within `bytes`
  std::vector<unsigned char> bytes;
  notestore::NoteKey key;
  int64_t number = 0;

  const unsigned char* front() const {
    return &bytes[static_cast<size_t>(position * kItemLength)];
  }
  // Takes the key and number of the item in front.
  void Look() {
    key = notestore::KeyOfRecord(front());
    std::memcpy(&number, front() + kNumberOffset, sizeof number);
  }
};

// Reads the next window of `run`; *more is false at the run's end.
Status Refill(ScratchFile* scratch, RunReader* run, bool* more) {
  run->position = 0;
  run->window = std::min<int64_t>(
      run->left, static_cast<int64_t>(run->bytes.size()) / kItemLength);
  *more = run->window > 0;
  if (!*more) return Status::Ok();
  const Status status = scratch->ReadAt(
      run->next * kItemLength, run->bytes.data(), run->window * kItemLength);
  run->next += run->window;
  run->left -= run->window;
  if (status.ok()) run->Look();
  return status;
}

}  // namespace

int64_t RunRecords() {
  const char* value = std::getenv(kRunRecordsVariable);
  if (value == nullptr) return kRunRecords;
  char* end = nullptr;
  const long long records = std::strtoll(value, &end, 10);
  return *end == '\0' && records > 0 ? records : kRunRecords;
}

KeySort::KeySort(std::string folder, std::string subject, int64_t run_records)
    : folder_(std::move(folder)),
      subject_(std::move(subject)),
      run_records_(run_records) {}

Status KeySort::Interrupted() const {
  return Status::Failure(subject_, "interrupted");
}

void KeySort::SortRun(int64_t first, int64_t count) {
  entries_.resize(static_cast<size_t>(count));
  for (int64_t slot = 0; slot < count; ++slot) {
    entries_[static_cast<size_t>(slot)] = {
        notestore::KeyOfRecord(
            &records_[static_cast<size_t>(slot * kNoteRecordLength)]),
        first + slot, slot};
  }
  std::sort(entries_.begin(), entries_.end(),
            [](const Entry& a, const Entry& b) {
              return Before(a.key, a.number, b.key, b.number);
            });
}

Status KeySort::WriteRun() {
  if (!scratch_.open()) {
    const Status status = scratch_.Create(folder_, subject_);
    if (!status.ok()) return status;
  }
  const int64_t first =
      runs_.empty() ? 0 : runs_.back().first + runs_.back().records;
  const int64_t count = static_cast<int64_t>(entries_.size());
  std::vector<unsigned char> out(
      static_cast<size_t>(std::min(count, kWriteItems) * kItemLength));
  for (int64_t done = 0; done < count;) {
    if (CaughtSignal() != 0) return Interrupted();
    const int64_t batch = std::min(count - done, kWriteItems);
    for (int64_t i = 0; i < batch; ++i) {
      const Entry& entry = entries_[static_cast<size_t>(done + i)];
      unsigned char* item = &out[static_cast<size_t>(i * kItemLength)];
      std::memcpy(
          item, &records_[static_cast<size_t>(entry.slot * kNoteRecordLength)],
          kNoteRecordLength);
      std::memcpy(item + kNumberOffset, &entry.number, sizeof entry.number);
    }
    const Status status = scratch_.WriteAt((first + done) * kItemLength,
                                           out.data(), batch * kItemLength);
    if (!status.ok()) return status;
    done += batch;
  }
  runs_.push_back({first, count});
  return Status::Ok();
}

Status KeySort::Read(FlatFileReader* reader,
                     const NumberedRecordVisitor& check) {
  const int64_t total = reader->records();
  records_.resize(
      static_cast<size_t>(std::min(total, run_records_) * kNoteRecordLength));
  while (reader->next_record() <= total) {
    const int64_t first = reader->next_record();
    int64_t count = 0;
    while (count < run_records_ && reader->next_record() <= total) {
      if (CaughtSignal() != 0) return Interrupted();
      unsigned char* record =
          &records_[static_cast<size_t>(count * kNoteRecordLength)];
      Status status = reader->Read(record);
      if (status.ok()) status = check(first + count, record);
      if (!status.ok()) return status;
      ++count;
    }
    SortRun(first, count);
    // A file of one run stays in memory; every run of a larger one goes to
    // the scratch file, the last one too, so that the merge treats all
    // alike.
    if (reader->next_record() <= total || !runs_.empty()) {
      const Status status = WriteRun();
      if (!status.ok()) return status;
    }
  }
  return Status::Ok();
}

Status KeySort::Merge(const NumberedRecordVisitor& visit) {
  return runs_.empty() ? VisitMemoryRun(visit) : MergeRuns(visit);
}

Status KeySort::VisitMemoryRun(const NumberedRecordVisitor& visit) {
  for (const Entry& entry : entries_) {
    if (CaughtSignal() != 0) return Interrupted();
    const Status status =
        visit(entry.number,
              &records_[static_cast<size_t>(entry.slot * kNoteRecordLength)]);
    if (!status.ok()) return status;
  }
  return Status::Ok();
}

Status KeySort::MergeRuns(const NumberedRecordVisitor& visit) {
  // The runs are on the disk now: their memory goes to the merge.
  std::vector<unsigned char>().swap(records_);
  std::vector<Entry>().swap(entries_);
  const int64_t count = static_cast<int64_t>(runs_.size());
  const int64_t window = std::max<int64_t>(
      1, std::min(kMergeBytes / count, kMostReadBytes) / kItemLength);
  std::vector<RunReader> readers(static_cast<size_t>(count));
  // A heap of the runs not at their end, the one whose item in front comes
  // first on top.
  std::vector<size_t> heap;
  const auto later = [&readers](size_t a, size_t b) {
    return Before(readers[b].key, readers[b].number, readers[a].key,
                  readers[a].number);
  };
  for (size_t i = 0; i < readers.size(); ++i) {
    RunReader& run = readers[i];
    run.next = runs_[i].first;
    run.left = runs_[i].records;
    run.bytes.resize(static_cast<size_t>(window * kItemLength));
    bool more = false;
    const Status status = Refill(&scratch_, &run, &more);
    if (!status.ok()) return status;
    if (more) heap.push_back(i);
  }
  std::make_heap(heap.begin(), heap.end(), later);
  while (!heap.empty()) {
    if (CaughtSignal() != 0) return Interrupted();
    std::pop_heap(heap.begin(), heap.end(), later);
    RunReader& run = readers[heap.back()];
    Status status = visit(run.number, run.front());
    if (!status.ok()) return status;
    bool more = ++run.position < run.window;
    if (more) {
      run.Look();
    } else {
      status = Refill(&scratch_, &run, &more);
      if (!status.ok()) return status;
    }
    if (more) {
      std::push_heap(heap.begin(), heap.end(), later);
    } else {
      heap.pop_back();
    }
  }
  return Status::Ok();
}

}  // namespace notedb
