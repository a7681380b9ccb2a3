/*
 * Builds synthetic note records: every byte is first filled at random, then the fixed fields and
 * the title are encoded over that fill at their layout offsets.
 */
#include "record_builder.h"

#include <cstring>

namespace notedb {

TitleField MakeTitle(const char* text, char pad) {
  TitleField title;
  // A shorter text leaves the rest of the field as pad bytes; a longer text is cut at the width.
  title.fill(static_cast<unsigned char>(pad));
  std::memcpy(title.data(), text, strnlen(text, kNoteTitleWidth));
  return title;
}

void BuildRecord(const RecordFields& fields, const TitleField& title,
                 Random* random, unsigned char* record) {
  random->Fill(record, kNoteRecordLength);
  EncodeFixed32(record + kPtidOffset, fields.ptid);
  EncodeFixed32(record + kSequenceOffset, fields.sequence);
  EncodeFixed32(record + kDateOffset, fields.date);
  EncodeFixed32(record + kTimeOffset, fields.time);
  EncodeFixed16(record + kRecordTypeOffset, fields.record_type);
  std::memcpy(record + kNoteTitleOffset, title.data(), kNoteTitleWidth);
}

int32_t RandomDate(Random* random) {
  // Days stop at 28 so that every month and day pair is valid; for example, 2007, 3 and 15 give
  // 20070315.
  return random->Between(2001, 2014) * 10000 + random->Between(1, 12) * 100 +
         random->Between(1, 28);
}

int32_t RandomTime(Random* random) {
  return random->Between(7, 18) * 10000 + random->Between(0, 59) * 100 +
         random->Between(0, 59);
}

}  // namespace notedb
