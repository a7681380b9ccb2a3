// Note records made from scratch, for the demo and the generator.
#ifndef TOOLS_NOTEDB_RECORD_BUILDER_H_
#define TOOLS_NOTEDB_RECORD_BUILDER_H_

#include <array>
#include <cstdint>

#include "libraries/note_layout.h"
#include "random.h"

namespace notedb {

// The fields of a made-up record that matter to the repair or to people.
struct RecordFields {
  int32_t ptid;
  int16_t record_type;
  int32_t sequence;
  int32_t date;  // YYYYMMDD
  int32_t time;  // HHMMSS
};

// A title field: kNoteTitleWidth bytes, no terminator.
using TitleField = std::array<unsigned char, kNoteTitleWidth>;

// `text` cut at the field's width, and the rest of the field filled with
// `pad` (a blank, or a zero byte for odd data).
TitleField MakeTitle(const char* text, char pad);

// Writes a whole record (kNoteRecordLength bytes) into `record`: `fields`,
// `title`, and every other byte from `random`, standing for the content
// that the repair must carry over unchanged.
void BuildRecord(const RecordFields& fields, const TitleField& title,
                 Random* random, unsigned char* record);

// A plausible note date (2001 to 2014) and time of day (07:00 to 18:59).
int32_t RandomDate(Random* random);
int32_t RandomTime(Random* random);

}  // namespace notedb

#endif  // TOOLS_NOTEDB_RECORD_BUILDER_H_
