/*
 * Turns record bytes into one-line text. DisplayTitle trims trailing blanks from the fixed-width
 * title and escapes the rest; DescribeKey joins the decoded PTID, RecordType and Sequence with
 * that title for messages.
 */
#include "record_text.h"

#include "libraries/note_layout.h"

namespace notedb {

void AppendEscaped(const char* bytes, size_t length, std::string* out) {
  static const char kHex[] = "0123456789abcdef";
  for (size_t i = 0; i < length; ++i) {
    const unsigned char byte = static_cast<unsigned char>(bytes[i]);
    if (byte == '\\') {
      out->append("\\\\");
    } else if (byte >= 0x20 && byte < 0x7f) {
      out->push_back(static_cast<char>(byte));
    } else {
      // The byte splits into its high and low nibbles, so 0x0a becomes \x0a and 0xe9 becomes \xe9.
      const char escaped[] = {'\\', 'x', kHex[byte >> 4], kHex[byte & 0xf]};
      out->append(escaped, sizeof escaped);
    }
  }
}

std::string DisplayTitle(const unsigned char* record) {
  const char* title = reinterpret_cast<const char*>(record + kNoteTitleOffset);
  size_t length = kNoteTitleWidth;
  while (length > 0 && title[length - 1] == ' ') --length;
  std::string text;
  AppendEscaped(title, length, &text);
  return text;
}

std::string DescribeKey(const unsigned char* record) {
  return "PTID " + std::to_string(DecodeFixed32(record + kPtidOffset)) +
         ", RecordType " +
         std::to_string(DecodeFixed16(record + kRecordTypeOffset)) +
         ", Sequence " +
         std::to_string(DecodeFixed32(record + kSequenceOffset)) +
         ", title \"" + DisplayTitle(record) + "\"";
}

}  // namespace notedb
