// Titles of note records: trimming, the comparison and log texts, and
// setting a new title.
#include "notes/note_record.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "program_fixture.h"

namespace program_testing {
namespace {

// TrimTrailing trims in place, dropping only copies of the given character at the end of a
// NUL-terminated buffer. Pads that lead or sit inside stay, so "  A B  " keeps its leading blanks,
// and "ab  " is left whole when the character is 'x'.
TEST(TrimTrailing, RemovesOnlyTrailingCopies) {
  struct Case {
    char ch;
    const char* text;
    const char* expected;
  };
  static const Case kCases[] = {
      {' ', "", ""},
      {' ', " ", ""},
      {' ', "     ", ""},
      {' ', "A", "A"},
      {' ', "ABC", "ABC"},
      {' ', "ABC   ", "ABC"},
      {' ', "  A B  ", "  A B"},
      {'x', "axxx", "a"},
      {'x', "xxx", ""},
      {'x', "ab  ", "ab  "},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::string("'") + c.ch + "' \"" + c.text + "\"");
    // Zero-filled so every case text, each far shorter than 64 bytes, is terminated after strcpy.
    char text[64] = {};
    std::strcpy(text, c.text);
    TrimTrailing(c.ch, text);
    EXPECT_STREQ(text, c.expected);
  }
}

// The two texts differ in how they treat blanks. The comparison text ends at the first NUL and
// loses trailing blanks, while the log text ends at the first NUL but keeps them. So 50 blanks
// give "" for comparison and 50 blanks for the log. A field with no NUL at all, such as 50 'X',
// must come back whole in both.
TEST(NoteTitleText, ComparisonAndLogTexts) {
  // Twenty title characters plus 30 blanks fill the 50-byte field exactly.
  const std::string kPadded = std::string(kPastMedical) + std::string(30, ' ');
  struct Case {
    std::string bytes;  // all 50 title bytes
    std::string comparison;
    std::string log;
  };
  const Case kCases[] = {
      {std::string(50, ' '), "", std::string(50, ' ')},
      {std::string(50, '\0'), "", ""},
      {" " + std::string(49, '\0'), "", " "},
      {kPadded, kPastMedical, kPadded},
      {kPastMedical + std::string(30, '\0'), kPastMedical, kPastMedical},
      {"  PAST" + std::string(44, ' '), "  PAST",
       "  PAST" + std::string(44, ' ')},
      {"Past Medical History" + std::string(30, ' '), "Past Medical History",
       "Past Medical History" + std::string(30, ' ')},
      {std::string("AB\0CD", 5) + std::string(45, ' '), "AB", "AB"},
      {std::string(50, 'X'), std::string(50, 'X'), std::string(50, 'X')},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE("title \"" + c.bytes + "\"");
    RecordBytes bytes = Head(7, "", 5, 3);
    testing_support::SetTitleBytes(&bytes, c.bytes);
    const NoteRecord record = ToNoteRecord(bytes);

    char text[kTitleTextSize];
    // The 'Z' fill before each call means a missing terminator shows up as trailing Zs, not hidden
    // by leftover zeros.
    std::memset(text, 'Z', sizeof text);
    GetComparisonTitle(&record, text);
    EXPECT_EQ(text, c.comparison);
    std::memset(text, 'Z', sizeof text);
    GetLogTitle(&record, text);
    EXPECT_EQ(text, c.log);
  }
}

// At most 50 characters are kept and the rest is blank-filled. The 22-character title gets 28
// blanks, the 60-character one keeps its first 50, and "" becomes 50 blanks.
TEST(SetNoteTitle, BlankPadsAndCutsAtTheFieldWidth) {
  const std::string k60 =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  struct Case {
    std::string title;
    std::string field;
  };
  const Case kCases[] = {
      {"PAST MEDICAL HISTORY 2",
       "PAST MEDICAL HISTORY 2" + std::string(28, ' ')},
      {k60, k60.substr(0, 50)},
      {k60.substr(0, 50), k60.substr(0, 50)},
      {"", std::string(50, ' ')},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE("title \"" + c.title + "\"");
    // An old title, a negative type and a nonzero fill make any stray write outside the title
    // field change visible bytes.
    const RecordBytes before = Head(7, "FAMILY HISTORY", -7, 11);
    NoteRecord record = ToNoteRecord(before);
    SetNoteTitle(&record, c.title.c_str());

    RecordBytes after;
    std::memcpy(after.data(), &record, sizeof record);
    EXPECT_EQ(testing_support::TitleBytes(after), c.field);
    // Every byte outside the title is as it was.
    testing_support::SetTitleBytes(&after, testing_support::TitleBytes(before));
    EXPECT_TRUE(after == before);
  }
}

}  // namespace
}  // namespace program_testing
