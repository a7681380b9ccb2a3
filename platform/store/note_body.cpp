/*
 * Splits a record into its stored body and its title and joins them back, copying the head before
 * the title and the tail behind it.
 */
#include "store/note_body.h"

#include <cstring>

namespace notestore {

void BodyOfRecord(const unsigned char* record, unsigned char* body) {
  std::memcpy(body, record, kBodyHeadLength);
  std::memcpy(body + kBodyHeadLength, record + kRecordTailOffset,
              kBodyTailLength);
}

void JoinRecord(const unsigned char* body, const unsigned char* title,
                unsigned char* record) {
  std::memcpy(record, body, kBodyHeadLength);
  // The title goes between head and tail, so the record's key fields keep their body offsets.
  std::memcpy(record + kNoteTitleOffset, title, kNoteTitleWidth);
  std::memcpy(record + kRecordTailOffset, body + kBodyHeadLength,
              kBodyTailLength);
}

bool SameBody(const unsigned char* a, const unsigned char* b) {
  return std::memcmp(a, b, kBodyHeadLength) == 0 &&
         std::memcmp(a + kRecordTailOffset, b + kRecordTailOffset,
                     kBodyTailLength) == 0;
}

}  // namespace notestore
