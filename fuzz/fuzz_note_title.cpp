// The program's title handling against a plain model written with strings:
// TrimTrailing, the comparison and log titles read from a stored title,
// SetNoteTitle, and the numbered title "<title> <n>" that the scan builds
// with FormatFixedText.
//
// Input: 50 bytes of a stored title, a byte to trim, two bytes of a number,
// and the rest a text (cut at its first zero byte) to set as a title and to
// number. Shorter inputs are padded with zero bytes.
#include <cstdint>
#include <cstring>
#include <string>

#include "fixed_text.h"
#include "fuzz_check.h"
#include "notes/note_record.h"

namespace {

// Reads the input front to back; past its end every byte is zero.
class Bytes {
 public:
  Bytes(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  uint8_t Next() { return used_ < size_ ? data_[used_++] : 0; }
  std::string Rest() {
    const std::string rest(reinterpret_cast<const char*>(data_) + used_,
                           size_ - used_);
    used_ = size_;
    return rest.substr(0, rest.find('\0'));
  }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t used_ = 0;
};

std::string WithoutTrailing(std::string text, char ch) {
  while (!text.empty() && text.back() == ch) text.pop_back();
  return text;
}

// The stored title as text: its bytes up to the first zero byte.
std::string StoredText(const NoteRecord& record) {
  const std::string title(record.NoteTitle, kNoteTitleWidth);
  return title.substr(0, title.find('\0'));
}

void CheckTrim(const std::string& text, char ch) {
  char buffer[kTitleTextSize];
  std::memset(buffer, 0, sizeof buffer);
  std::memcpy(buffer, text.data(), text.size());
  TrimTrailing(ch, buffer);
  FUZZ_REQUIRE(buffer == WithoutTrailing(text, ch));
}

void CheckReadTitles(const NoteRecord& record) {
  char text[kTitleTextSize];
  GetComparisonTitle(&record, text);
  FUZZ_REQUIRE(text == WithoutTrailing(StoredText(record), ' '));
  GetLogTitle(&record, text);
  FUZZ_REQUIRE(text == StoredText(record));
}

// SetNoteTitle changes the title field alone: `title` cut at the width and
// padded with blanks. Read back for comparison it is the title less its
// trailing blanks.
void CheckSetTitle(NoteRecord record, const std::string& title) {
  const NoteRecord before = record;
  SetNoteTitle(&record, title.c_str());
  std::string expected = title.substr(0, kNoteTitleWidth);
  expected.resize(kNoteTitleWidth, ' ');
  FUZZ_REQUIRE(std::string(record.NoteTitle, kNoteTitleWidth) == expected);
  FUZZ_REQUIRE(std::memcmp(&record, &before, kNoteTitleOffset) == 0);
  const size_t behind = kNoteTitleOffset + kNoteTitleWidth;
  FUZZ_REQUIRE(std::memcmp(reinterpret_cast<const char*>(&record) + behind,
                           reinterpret_cast<const char*>(&before) + behind,
                           kNoteRecordLength - behind) == 0);
  char text[kTitleTextSize];
  GetComparisonTitle(&record, text);
  FUZZ_REQUIRE(text == WithoutTrailing(expected, ' '));
}

// The numbered title as the scan builds it, cut to a title's width.
void CheckNumberedTitle(const std::string& title, int number) {
  char candidate[kTitleTextSize];
  FormatFixedText(candidate, sizeof candidate, "%s %d", title.c_str(), number);
  const std::string expected =
      (title + " " + std::to_string(number)).substr(0, kNoteTitleWidth);
  FUZZ_REQUIRE(candidate == expected);
  // Set as a title and read back, it compares as itself unless the cut left
  // a blank at its end.
  NoteRecord record;
  std::memset(&record, 0, sizeof record);
  SetNoteTitle(&record, candidate);
  char text[kTitleTextSize];
  GetComparisonTitle(&record, text);
  FUZZ_REQUIRE(text == WithoutTrailing(expected, ' '));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Bytes bytes(data, size);
  NoteRecord record;
  std::memset(&record, 0, sizeof record);
  for (char& byte : record.NoteTitle) byte = static_cast<char>(bytes.Next());
  const char trimmed = static_cast<char>(bytes.Next());
  const int number = bytes.Next() << 8 | bytes.Next();
  const std::string text = bytes.Rest();

  CheckTrim(StoredText(record), trimmed);
  CheckTrim(text.substr(0, kNoteTitleWidth), trimmed);
  CheckReadTitles(record);
  CheckSetTitle(record, text);
  CheckNumberedTitle(text, number);
  return 0;
}
