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
  // Heads that keep the standard title because no number fits their whole
  // chain.
  int leftAsIs = 0;
  // Numbers passed by although the head's own key was free under them,
  // because a record of the chain, or the one just below it, was not: they
  // show how often a test meets strays.
  int chainBlocked = 0;
};

// The outcome of the six scans of one note file holding `records` (distinct
// keys, any order). A note takes the first number n from 2 to 999 such that
// no record holds, under its numbered title, the Sequence of any record of
// its chain or the Sequence just below the chain; when there is none it
// keeps its title.
RepairOutcome ModelRepair(const std::vector<RecordBytes>& records);

}  // namespace differential

#endif  // TESTS_DIFFERENTIAL_REPAIR_MODEL_H_
