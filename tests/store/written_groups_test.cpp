// The groups a preview's run wrote to, saved by the run and read back by
// notedb: what is saved reads back the same, and a file that is not whole
// is refused instead of read as fewer groups.
#include "store/written_groups.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <string>

#include "test_support.h"

namespace {

using notestore::WrittenGroups;

// The groups are listed in the ascending order that loading requires. The values cover a negative
// middle field, a third field just under 2^32, and a first field that needs more than 32 bits.
const WrittenGroups kGroups = {
    {1, -7, 0}, {1, 5, 12}, {1, 5, 0xfffffffdu}, {3, 6, 7}, {1LL << 40, 7, 1}};

TEST(WrittenGroupsTest, SavedGroupsReadBackInKeyOrder) {
  testing_support::TempDir dir;
  // Files are named by group count ("0" and "5"), and an empty set saves only the header.
  for (const WrittenGroups& groups : {WrittenGroups{}, kGroups}) {
    const std::string path = dir.File(std::to_string(groups.size()));
    ASSERT_EQ(notestore::SaveWrittenGroups(groups, path.c_str()), SQLITE_OK);
    EXPECT_EQ(testing_support::ReadFile(path).size(),
              notestore::kWrittenGroupsHeaderLength +
                  groups.size() * notestore::kGroupLength);
    WrittenGroups read;
    EXPECT_EQ(notestore::LoadWrittenGroups(path.c_str(), &read), SQLITE_OK);
    EXPECT_EQ(read, groups);
  }
  // A file is never saved over.
  EXPECT_EQ(notestore::SaveWrittenGroups(kGroups, dir.File("0").c_str()),
            SQLITE_CANTOPEN);
}

TEST(WrittenGroupsTest, AFileThatIsNotWholeIsRefused) {
  testing_support::TempDir dir;
  const std::string saved = dir.File("saved");
  ASSERT_EQ(notestore::SaveWrittenGroups(kGroups, saved.c_str()), SQLITE_OK);
  const std::string bytes = testing_support::ReadFile(saved);
  const size_t first = notestore::kWrittenGroupsHeaderLength;
  const size_t second = first + notestore::kGroupLength;
  // Exchanging the first two groups keeps the length and every group, but breaks their order.
  std::string swapped = bytes;
  swapped.replace(first, notestore::kGroupLength, bytes, second,
                  notestore::kGroupLength);
  swapped.replace(second, notestore::kGroupLength, bytes, first,
                  notestore::kGroupLength);
  // Overwriting the second group with the first keeps the length but stores one group twice.
  std::string doubled = bytes;
  doubled.replace(second, notestore::kGroupLength, bytes, first,
                  notestore::kGroupLength);
  std::string magic = bytes;
  // Flips the lowest bit of the first byte, so the magic no longer matches.
  magic[0] ^= 1;
  const struct {
    const char* name;
    std::string bytes;
  } kCases[] = {
      {"cut in the header", bytes.substr(0, 10)},
      {"cut in a group", bytes.substr(0, bytes.size() - 1)},
      {"a byte behind the last group", bytes + '\0'},
      {"another magic", magic},
      {"groups out of order", swapped},
      {"a group twice", doubled},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.File(c.name);
    ASSERT_TRUE(testing_support::WriteFile(path, c.bytes));
    WrittenGroups read;
    EXPECT_EQ(notestore::LoadWrittenGroups(path.c_str(), &read),
              SQLITE_CORRUPT);
  }
  WrittenGroups read;
  // A missing file gives SQLITE_CANTOPEN, which is kept apart from the SQLITE_CORRUPT returned for
  // damaged bytes.
  EXPECT_EQ(notestore::LoadWrittenGroups(dir.File("none").c_str(), &read),
            SQLITE_CANTOPEN);
}

}  // namespace
