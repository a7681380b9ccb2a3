/*
 * Decides whether a fixed-length record can hold a note: the RecordType must lie in the note range
 * and not be 0. The title bytes are then scanned left to right, and from the first zero byte on
 * only zero bytes and blanks may follow. On refusal, *why names the field and the first offending
 * byte.
 */
#include "record_check.h"

#include <cstdio>

#include "libraries/note_layout.h"

namespace notedb {

namespace {

constexpr unsigned char kBlank = ' ';
constexpr unsigned char kLastAscii = '~';
constexpr unsigned char kFirstHighByte = 0x80;

bool IsTextByte(unsigned char byte) {
  return (byte >= kBlank && byte <= kLastAscii) || byte >= kFirstHighByte;
}

}  // namespace

bool CanBeNoteRecord(const unsigned char* record, std::string* why) {
  const int16_t type = DecodeFixed16(record + kRecordTypeOffset);
  if (type == 0 || type < kLowestNoteType || type > kHighestNoteType) {
    *why = "RecordType " + std::to_string(type) + " is not a note type (" +
           std::to_string(kLowestNoteType) + " to " +
           std::to_string(kHighestNoteType) + ", not 0)";
    return false;
  }
  const unsigned char* title = record + kNoteTitleOffset;
  bool padding = false;
  for (int i = 0; i < kNoteTitleWidth; ++i) {
    // Padding stays on once a zero byte is seen: "AB\0 " passes, but "AB\0C" fails at byte 4.
    padding = padding || title[i] == 0;
    const bool fits =
        padding ? title[i] == 0 || title[i] == kBlank : IsTextByte(title[i]);
    if (!fits) {
      char shown[8];
      std::snprintf(shown, sizeof shown, "0x%02x", title[i]);
      *why = "the title is not text padded with blanks or zero bytes (byte " +
             std::to_string(i + 1) + " is " + shown +
             (padding ? ", behind a zero byte)" : ")");
      return false;
    }
  }
  return true;
}

}  // namespace notedb
