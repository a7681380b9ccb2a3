/*
 * Tests Halden_RecordError, which copies two texts and four integers into an ErrorInfo and returns
 * a value to throw. Each case starts from a record filled with stale bytes, so a store that skips
 * any byte of a field shows. The tests check that texts are cut to fit their field with zeros
 * after, that null texts give empty fields, that a record's own fields can be passed back in, and
 * that a zero result becomes -1 whether or not a record is given.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "libraries/utility.h"

namespace {

// An ErrorInfo full of stale bytes, so that every byte a store leaves alone
// shows.
ErrorInfo StaleErrorInfo() {
  ErrorInfo info;
  // 0xAA is not zero, so a padding byte the store failed to clear stays visible to ExpectField.
  std::memset(&info, 0xAA, sizeof info);
  return info;
}

// The field holds the first width - 1 characters of `text` and zeros after.
void ExpectField(const char* field, size_t width, const std::string& text) {
  // For example, width 4 and text "abcdef" keep "abc", and bytes 3 must be zero; a shorter text
  // keeps all of itself and is zero up to the field's end.
  const std::string kept = text.substr(0, width - 1);
  EXPECT_EQ(std::string(field, kept.size()), kept);
  // Every byte from the kept text's end to the field's end must be zero, not just the terminator;
  // ASSERT stops at the first wrong byte rather than reporting each one.
  for (size_t i = kept.size(); i < width; ++i) {
    ASSERT_EQ(field[i], '\0') << "byte " << i << " of " << width;
  }
}

TEST(RecordErrorTest, StoresTextsCutToTheirFieldsWithTheTerminatorInside) {
  struct Case {
    size_t message_length;
    size_t file_length;
  };
  // Lengths run from empty to far beyond the fields, with neighbouring values one apart so a cut
  // one byte early or late fails a case.
  static const Case kCases[] = {
      {0, 0},     {1, 1},     {126, 254},  {127, 255},
      {128, 256}, {129, 257}, {500, 1000},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(testing::Message() << "message " << c.message_length
                                    << ", file " << c.file_length);
    std::string message(c.message_length, 'm');
    std::string file(c.file_length, 'f');
    // Distinct last characters show exactly where a text was cut.
    if (!message.empty()) message.back() = 'M';
    if (!file.empty()) file.back() = 'F';
    ErrorInfo info = StaleErrorInfo();
    Halden_RecordError(message.c_str(), file.c_str(), 412, 3, -106, 1, &info);
    ExpectField(info.Message, sizeof info.Message, message);
    ExpectField(info.File, sizeof info.File, file);
    EXPECT_EQ(info.Line, 412);
    EXPECT_EQ(info.Call, 3);
    EXPECT_EQ(info.ReturnValue, -106);
    EXPECT_EQ(info.Flag, 1);
  }
}

TEST(RecordErrorTest, NullTextsStoreEmptyFields) {
  ErrorInfo info = StaleErrorInfo();
  // Null texts must be read as empty, leaving both fields all zeros.
  Halden_RecordError(nullptr, nullptr, 1, 1, -1, 1, &info);
  ExpectField(info.Message, sizeof info.Message, "");
  ExpectField(info.File, sizeof info.File, "");
}

// After a failed open the program records the ErrorInfo's own texts again.
TEST(RecordErrorTest, KeepsTheRecordsOwnTextsHandedBack) {
  ErrorInfo info = StaleErrorInfo();
  const std::string message(200, 'x');
  Halden_RecordError(message.c_str(), "open.cpp", 7, 5, -1005, 1, &info);
  // Each text's source and destination are the same buffer, so the store must still leave the
  // first call's texts in place.
  Halden_RecordError(info.Message, info.File, info.Line, info.Call,
                     info.ReturnValue, info.Flag, &info);
  ExpectField(info.Message, sizeof info.Message, message);
  ExpectField(info.File, sizeof info.File, "open.cpp");
  EXPECT_EQ(info.ReturnValue, -1005);
}

TEST(RecordErrorTest, ReturnsANonZeroIntegerToThrow) {
  struct Case {
    int return_value;
    int expected;
  };
  // Any non-zero value is returned as given; zero alone turns into -1.
  static const Case kCases[] = {{-105, -105}, {-1026, -1026}, {7, 7}, {0, -1}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.return_value);
    ErrorInfo info = StaleErrorInfo();
    EXPECT_EQ(Halden_RecordError("m", "f", 1, 1, c.return_value, 1, &info),
              c.expected);
    // A null record still gets the same return value.
    EXPECT_EQ(Halden_RecordError("m", "f", 1, 1, c.return_value, 1, nullptr),
              c.expected);
  }
}

}  // namespace
