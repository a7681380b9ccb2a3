// notedb list and dump: what they show, field by field.
#include "notedb_fixture.h"

namespace notedb_test {
namespace {

using testing_support::MakeRecord;
using testing_support::RecordBytes;
using testing_support::SetTitleBytes;
using testing_support::WriteRecordFile;

// A record with the given title bytes in place of blanks at its start.
RecordBytes WithTitle(RecordBytes record, const std::string& bytes) {
  SetTitleBytes(&record, bytes);
  return record;
}

TEST_F(NotedbTest, DumpShowsSignedFieldsAndEscapesOddTitleBytes) {
  RecordBytes negative = MakeRecord(3, -32768, -2, "");
  EncodeFixed32(negative.data() + kDateOffset, -7);
  EncodeFixed32(negative.data() + kTimeOffset, -2147483647 - 1);
  std::string fifty_zeros;
  for (int i = 0; i < kNoteTitleWidth; ++i) fifty_zeros += "\\x00";

  struct Case {
    RecordBytes record;
    std::string line;  // behind "north.dat\t"
  };
  // In key order, so the dump shows them in this order.
  const Case kCases[] = {
      {WithTitle(negative, std::string("\0\0A", 3)),
       "3\t-2\t-7\t-2147483648\t-32768\t\\x00\\x00A\n"},
      {MakeRecord(-1, -5, 9999, "PAST MEDICAL HISTORY"),
       "-1\t9999\t20140421\t1200\t-5\tPAST MEDICAL HISTORY\n"},
      // Bytes above 127, control characters and a backslash; the trailing
      // blanks go, the inner blank stays.
      {WithTitle(MakeRecord(4, 6, 9999, ""),
                 std::string("A\0B\xff\x80\x7f\t\n\\ C   ", 14)),
       "4\t9999\t20140421\t1200\t6\tA\\x00B\\xff\\x80\\x7f\\x09\\x0a\\\\ C\n"},
      // Blank and zero-filled titles.
      {MakeRecord(2, 7, 9998, ""), "2\t9998\t20140421\t1200\t7\t\n"},
      {WithTitle(MakeRecord(2, 7, 9999, ""),
                 std::string(kNoteTitleWidth, '\0')),
       "2\t9999\t20140421\t1200\t7\t" + fifty_zeros + "\n"},
  };
  std::vector<RecordBytes> records;
  std::string expected;
  for (const Case& c : kCases) {
    records.push_back(c.record);
    // c.line: PTID, Sequence, Date, Time, RecordType, title; the dump puts
    // the key first: RecordType, PTID, Sequence, title, then Date, Time.
    std::vector<std::string> f;
    size_t start = 0;
    for (size_t tab; (tab = c.line.find('\t', start)) != std::string::npos;
         start = tab + 1) {
      f.push_back(c.line.substr(start, tab - start));
    }
    const std::string title = c.line.substr(start, c.line.size() - start - 1);
    expected += "north.dat\t" + f[4] + '\t' + f[0] + '\t' + f[1] + '\t' +
                title + '\t' + f[2] + '\t' + f[3] + '\n';
  }
  WriteRecordFile(Path("north.dat"), records);
  // Control characters and RecordType -32768 are no note record's.
  ASSERT_EQ(Notedb({"import", "--force", "notes.db", "north.dat"}).exit_status,
            0);

  const auto dump = Notedb({"dump", "notes.db"});
  EXPECT_EQ(dump.exit_status, 0);
  EXPECT_EQ(dump.err, "");
  EXPECT_EQ(dump.out, expected);
}

TEST_F(NotedbTest, DumpOfOneNoteFile) {
  WriteRecordFile(Path("north.dat"), {MakeRecord(1, 5, 9999, "NORTH")});
  WriteRecordFile(Path("south.dat"), {MakeRecord(2, 5, 9999, "SOUTH")});
  ASSERT_EQ(
      Notedb({"import", "notes.db", "north.dat", "south.dat"}).exit_status, 0);

  auto dump = Notedb({"dump", "notes.db", "south.dat"});
  EXPECT_EQ(dump.exit_status, 0);
  EXPECT_EQ(dump.out, "south.dat\t5\t2\t9999\tSOUTH\t20140421\t1200\n");

  dump = Notedb({"dump", "notes.db", "west.dat"});
  EXPECT_EQ(dump.exit_status, 1);
  EXPECT_EQ(dump.out, "");
  EXPECT_EQ(dump.err,
            "notedb: notes.db: no note file named west.dat (note files: "
            "north.dat, south.dat)\n");
}

TEST_F(NotedbTest, ListAndDumpOfAnEmptyDatabase) {
  ASSERT_EQ(Notedb({"create", "empty.db"}).exit_status, 0);
  for (const char* command : {"list", "dump"}) {
    const auto result = Notedb({command, "empty.db"});
    EXPECT_EQ(result.exit_status, 0) << command;
    EXPECT_EQ(result.out, "") << command;
  }
}

}  // namespace
}  // namespace notedb_test
