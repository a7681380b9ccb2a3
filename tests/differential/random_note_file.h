// Small random note files, dense in what the repair must tell apart: one
// patient's notes of one type with standard, untitled, numbered and
// zero-padded titles, chains with gaps, chain records without a head, other
// record types, odd PTIDs and title bytes.
#ifndef TESTS_DIFFERENTIAL_RANDOM_NOTE_FILE_H_
#define TESTS_DIFFERENTIAL_RANDOM_NOTE_FILE_H_

#include <cstdint>
#include <vector>

#include "test_support.h"

namespace differential {

// The records of one note file made from `seed`, with distinct keys, in no
// particular order. The same seed gives the same file on every machine.
// Now and then a patient has every numbered title from 2 to 999 taken, or
// all but one, and the file about a thousand records; most have a few dozen.
std::vector<testing_support::RecordBytes> RandomNoteFile(uint32_t seed);

}  // namespace differential

#endif  // TESTS_DIFFERENTIAL_RANDOM_NOTE_FILE_H_
