// A deliberately simple model of what a repair of one note file must leave
// behind, written from the repair's rules alone and sharing no code with the
// program: it sorts, looks up and moves records in a map instead of walking a
// store with a cursor.
#ifndef TESTS_DIFFERENTIAL_REPAIR_MODEL_H_
#define TESTS_DIFFERENTIAL_REPAIR_MODEL_H_

#include <string>
#include <vector>

#include "test_support.h"

namespace differential {

using testing_support::RecordBytes;

// The history record types in the order the run scans them, with the
// standard title of each.
struct HistoryType {
  int recordType;
  const char* standardTitle;
};
extern const HistoryType kHistoryTypes[6];

// A note that the repair retitled whole.
struct Retitling {
  RecordBytes head;      // its head before the repair
  std::string newTitle;  // all title bytes
  int records;           // in its chain
};

struct RepairOutcome {
  std::vector<RecordBytes> records;   // the note file afterwards, key order
  std::vector<std::string> fixLines;  // the log's fix lines, in order
  std::vector<Retitling> retitled;    // one per fix line, in the same order
  int fixed[3] = {0, 0, 0};           // past medical, social, family
  bool addRefused = false;            // a chain record's new key was taken
  // Heads that keep the standard title because every number is taken. The
  // program does not report them; they show how often a test meets them.
  int everyNumberTaken = 0;
};

// The outcome of the six scans of one note file holding `records` (distinct
// keys, any order). When a record of a chain cannot be added under its new
// title because a record holds that key already, the run ends there: that
// record keeps its old title, the records of its chain handled before it
// keep their new one, and the note is neither logged nor counted.
RepairOutcome ModelRepair(const std::vector<RecordBytes>& records);

}  // namespace differential

#endif  // TESTS_DIFFERENTIAL_REPAIR_MODEL_H_
