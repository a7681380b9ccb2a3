// The numbered title a repair chooses for a note, played out over the
// records of one patient and record type, to say which stray records keep a
// note from a number and what the repair then does with that note.
#ifndef TOOLS_NOTEDB_NUMBER_CHOICE_H_
#define TOOLS_NOTEDB_NUMBER_CHOICE_H_

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <utility>

namespace notedb {

// The Sequences of one patient's records of one record type, by all 50
// title bytes.
using TitleSequences = std::map<std::string, std::set<int32_t>>;

// A record that keeps a note from a number: the note's title (50 bytes) and
// the title the repair gives it instead (50 bytes; empty when no number fits
// and the note keeps its title).
struct KeptNumber {
  std::string note_title;
  std::string new_title;
};

// Plays the repair of the notes in `titles`, of record type `record_type`:
// every head (Sequence 9999) carrying the type's standard title, when an
// untitled head exists beside it, takes the first title "<standard> n", n
// from 2 to 999, that no record holds at any Sequence of its chain (9999 down
// without a gap) nor just below it. Returns, by (title, Sequence), each
// record that made the repair pass a number whose head key was free. Nothing
// for types without a standard title.
std::map<std::pair<std::string, int32_t>, KeptNumber> FindKeptNumbers(
    int16_t record_type, TitleSequences titles);

}  // namespace notedb

#endif  // TOOLS_NOTEDB_NUMBER_CHOICE_H_
