// The records of a flat file sorted into key order (key 1, store/note_key.h)
// in bounded memory, so that an import adds them in that order whatever
// order the file holds them in: the store then lays the bodies on the disk
// in key order too, where a key-order walk reads them one after another.
//
// An external merge sort: the records are read in runs of a fixed number,
// each run is sorted in memory and, unless the file is a single run, written
// to a scratch file (scratch_file.h) in the database's folder; the runs are
// then merged. Memory stays below a run's records and 32 MiB of merge
// buffers however large the file; the disk holds the file's size again
// while it sorts.
#ifndef TOOLS_NOTEDB_KEY_SORT_H_
#define TOOLS_NOTEDB_KEY_SORT_H_

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "flat_file.h"
#include "libraries/note_layout.h"
#include "scratch_file.h"
#include "status.h"
#include "store/note_key.h"

namespace notedb {

// The records of a run: 64 MiB of them.
constexpr int64_t kRunRecords = (int64_t{64} << 20) / kNoteRecordLength;

// The environment variable that sets the records of a run instead, for
// tests: a low number makes a small file spill into several runs.
constexpr char kRunRecordsVariable[] = "NOTEDB_SORT_RUN_RECORDS";

// The records of a run: kRunRecordsVariable when it holds a positive number,
// else kRunRecords.
int64_t RunRecords();

// Sees one record (kNoteRecordLength bytes, valid during the call only)
// and its 1-based number in the file.
using NumberedRecordVisitor =
    std::function<Status(int64_t number, const unsigned char* record)>;

class KeySort {
 public:
  // Runs of `run_records` records, kept in a scratch file in `folder` whose
  // failures name `subject` (the database the records go to).
  KeySort(std::string folder, std::string subject, int64_t run_records);
  KeySort(const KeySort&) = delete;
  KeySort& operator=(const KeySort&) = delete;

  // Reads every record of `reader`, opened and not yet read from, in file
  // order; hands each to `check`, whose failure stops the sort, and sorts
  // them into runs. Stops with a failure as soon as a signal is caught
  // (interruption.h). Once only.
  Status Read(FlatFileReader* reader, const NumberedRecordVisitor& check);

  // Hands every record that Read read to `visit` in key order, records with
  // the same key in file order, and stops at its first failure, or at a
  // caught signal. Once only, after Read.
  Status Merge(const NumberedRecordVisitor& visit);

 private:
  // A run's place in the scratch file, counted in items (kItemLength).
  struct Run {
    int64_t first;
    int64_t records;
  };
  // A record's key, its number in the file and its slot in records_.
  struct Entry {
    notestore::NoteKey key;
    int64_t number;
    int64_t slot;
  };

  // Sorts the `count` records in records_, the first of them record number
  // `first` of the file, into entries_.
  void SortRun(int64_t first, int64_t count);
  // Writes the sorted run to the scratch file behind the runs before it.
  Status WriteRun();
  // Hands the one run kept in memory to `visit`.
  Status VisitMemoryRun(const NumberedRecordVisitor& visit);
  // Merges the runs of the scratch file.
  Status MergeRuns(const NumberedRecordVisitor& visit);
  Status Interrupted() const;

  std::string folder_;
  std::string subject_;
  int64_t run_records_;
  std::vector<unsigned char> records_;  // the run being made
  std::vector<Entry> entries_;          // its order
  ScratchFile scratch_;
  std::vector<Run> runs_;  // in the scratch file
};

}  // namespace notedb

#endif  // TOOLS_NOTEDB_KEY_SORT_H_
