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
  std::memcpy(record + kNoteTitleOffset, title, kNoteTitleWidth);
  std::memcpy(record + kRecordTailOffset, body + kBodyHeadLength,
              kBodyTailLength);
}

bool IsBodyOf(const unsigned char* body, const unsigned char* record) {
  return std::memcmp(body, record, kBodyHeadLength) == 0 &&
         std::memcmp(body + kBodyHeadLength, record + kRecordTailOffset,
                     kBodyTailLength) == 0;
}

}  // namespace notestore
