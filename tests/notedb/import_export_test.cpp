// notedb import and export: flat record files in, the same bytes out in key
// order, and all-or-nothing imports.
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <tuple>

#include "notedb_fixture.h"

namespace notedb_test {
namespace {

using testing_support::MakeRecord;
using testing_support::ReadFile;
using testing_support::RecordBytes;
using testing_support::SetTitleBytes;
using testing_support::WriteRecordFile;

// Key order written out on its own: RecordType signed, PTID and Sequence
// unsigned, then the title bytes unsigned.
bool KeyLess(const RecordBytes& a, const RecordBytes& b) {
  const auto key = [](const RecordBytes& r) {
    return std::make_tuple(
        DecodeFixed16(r.data() + kRecordTypeOffset),
        static_cast<uint32_t>(DecodeFixed32(r.data() + kPtidOffset)),
        static_cast<uint32_t>(DecodeFixed32(r.data() + kSequenceOffset)),
        testing_support::TitleBytes(r));
  };
  // std::string compares its chars as unsigned through char_traits.
  return key(a) < key(b);
}

// Records that differ in every key field, in an order far from key order.
std::vector<RecordBytes> ScrambledRecords() {
  std::vector<RecordBytes> records = {
      MakeRecord(7, 5, 9999, "PAST MEDICAL HISTORY", 1),
      MakeRecord(-1, 5, 9999, "PAST MEDICAL HISTORY", 2),
      MakeRecord(0, 5, 9999, "PAST MEDICAL HISTORY", 3),
      MakeRecord(2147483647, -7, 9999, "FAMILY HISTORY", 4),
      MakeRecord(7, 5, 9998, "PAST MEDICAL HISTORY", 5),
      MakeRecord(7, 5, 9999, "", 6),
      MakeRecord(7, -32768, 1, "LOWEST TYPE", 7),
      MakeRecord(7, 32767, -1, "HIGHEST TYPE", 8),
      MakeRecord(7, 5, 0, "SEQUENCE ZERO", 9),
      MakeRecord(7, 5, 9999, "PAST MEDICAL HISTORY 2", 10),
      MakeRecord(7, 5, 9999, "", 11),
      MakeRecord(-2147483647 - 1, 6, 9999, "SOCIAL HISTORY", 12),
  };
  // Titles that differ only in bytes that sort differently signed.
  SetTitleBytes(&records[5], std::string("\xff", 1));
  SetTitleBytes(&records[10], std::string("\x00", 1));
  return records;
}

TEST_F(NotedbTest, ImportThenExportGivesTheSameBytesInKeyOrder) {
  const std::vector<RecordBytes> records = ScrambledRecords();
  WriteRecordFile(Path("north.dat"), records);
  ASSERT_EQ(Notedb({"import", "notes.db", "north.dat"}).exit_status, 0);

  const auto result = Notedb({"export", "notes.db", "north.dat", "out.dat"});
  ASSERT_EQ(result.exit_status, 0) << result.err;
  EXPECT_EQ(result.out, "");

  std::vector<RecordBytes> sorted = records;
  std::sort(sorted.begin(), sorted.end(), KeyLess);
  ASSERT_FALSE(std::equal(sorted.begin(), sorted.end(), records.begin()));
  WriteRecordFile(Path("expected.dat"), sorted);
  EXPECT_EQ(ReadFile(Path("out.dat")), ReadFile(Path("expected.dat")));
}

TEST_F(NotedbTest, ExportRefusesUnknownNamesAndExistingFiles) {
  WriteRecordFile(Path("north.dat"), ScrambledRecords());
  ASSERT_EQ(Notedb({"import", "notes.db", "north.dat"}).exit_status, 0);

  auto result = Notedb({"export", "notes.db", "south.dat", "out.dat"});
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_EQ(result.err, "notedb: notes.db: no note file named south.dat\n");
  EXPECT_FALSE(std::filesystem::exists(Path("out.dat")));

  WriteRecordFile(Path("out.dat"), {});
  result = Notedb({"export", "notes.db", "north.dat", "out.dat"});
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_EQ(result.err, "notedb: out.dat: file exists already\n");
  EXPECT_EQ(ReadFile(Path("out.dat")), "");
}

TEST_F(NotedbTest, NoteFilesKeepTheOrderOfImport) {
  std::filesystem::create_directory(Path("in"));
  WriteRecordFile(Path("in/south.dat"),
                  {MakeRecord(1, 5, 9999, "A"), MakeRecord(2, 5, 9999, "B")});
  WriteRecordFile(Path("north.dat"), {MakeRecord(3, 5, 9999, "C")});
  WriteRecordFile(Path("east.dat"), {});
  WriteRecordFile(Path("west.dat"),
                  {MakeRecord(4, 6, 9999, "D"), MakeRecord(4, 6, 9998, "D"),
                   MakeRecord(4, 6, 9997, "D")});
  // Names are the last path component; later imports go behind.
  ASSERT_EQ(Notedb({"import", "notes.db", Path("in/south.dat"), "north.dat",
                    "east.dat"})
                .exit_status,
            0);
  ASSERT_EQ(Notedb({"import", "notes.db", "west.dat"}).exit_status, 0);

  const auto list = Notedb({"list", "notes.db"});
  EXPECT_EQ(list.exit_status, 0);
  EXPECT_EQ(list.out, "south.dat\t2\nnorth.dat\t1\neast.dat\t0\nwest.dat\t3\n");

  std::vector<std::string> dumped_files;
  for (const DumpRow& row : ParseDump(Notedb({"dump", "notes.db"}).out)) {
    if (dumped_files.empty() || dumped_files.back() != row.file) {
      dumped_files.push_back(row.file);
    }
  }
  EXPECT_EQ(dumped_files,
            (std::vector<std::string>{"south.dat", "north.dat", "west.dat"}));
}

// A flat file that an import must refuse, and what its message must say.
struct RejectedImport {
  const char* name;
  // Makes the file in `dir`, next to the accepted "good.dat", and returns the
  // path given to notedb.
  std::string (*make)(const testing_support::TempDir& dir);
  const char* message;  // behind "notedb: PATH: "
};

const RejectedImport kRejectedImports[] = {
    {"size not a multiple of the record length",
     [](const testing_support::TempDir& dir) {
       WriteRecordFile(dir.File("bad.dat"), {MakeRecord(1, 5, 9999, "A"),
                                             MakeRecord(2, 5, 9999, "B")});
       std::filesystem::resize_file(dir.File("bad.dat"),
                                    2 * kNoteRecordLength + 100);
       return std::string("bad.dat");
     },
     "record 3 is incomplete"},
    {"duplicate key within the file",
     [](const testing_support::TempDir& dir) {
       // Same key, different content: still the same record key.
       WriteRecordFile(dir.File("bad.dat"), {MakeRecord(1, 5, 9999, "A", 1),
                                             MakeRecord(2, 5, 9999, "A", 2),
                                             MakeRecord(1, 5, 9999, "A", 3)});
       return std::string("bad.dat");
     },
     "record 3: duplicate key (PTID 1, RecordType 5, Sequence 9999, "
     "title \"A\")"},
    {"name already present",
     [](const testing_support::TempDir& dir) {
       std::filesystem::create_directory(dir.File("other"));
       WriteRecordFile(dir.File("other/base.dat"),
                       {MakeRecord(9, 5, 9999, "Z")});
       return std::string("other/base.dat");
     },
     "a note file named base.dat is in"},
    {"missing file",
     [](const testing_support::TempDir&) { return std::string("none.dat"); },
     "No such file or directory"},
    {"unreadable file",
     [](const testing_support::TempDir& dir) {
       std::filesystem::create_directory(dir.File("folder.dat"));
       return std::string("folder.dat");
     },
     "not a regular file"},
};

TEST_F(NotedbTest, ARejectedImportLeavesTheDatabaseAsItWas) {
  WriteRecordFile(Path("base.dat"), {MakeRecord(1, 5, 9999, "BASE")});
  ASSERT_EQ(Notedb({"import", "notes.db", "base.dat"}).exit_status, 0);
  WriteRecordFile(Path("good.dat"), {MakeRecord(5, 6, 9999, "GOOD")});
  const std::string before = Snapshot("notes.db");

  for (const RejectedImport& c : kRejectedImports) {
    SCOPED_TRACE(c.name);
    const std::string bad = c.make(dir_);
    // good.dat goes in first and must go again with the rest.
    const auto result = Notedb({"import", "notes.db", "good.dat", bad});
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err.rfind("notedb: " + bad + ": " + c.message, 0), 0u)
        << result.err;
    EXPECT_EQ(Snapshot("notes.db"), before);
  }
}

TEST_F(NotedbTest, ARejectedImportRemovesTheDatabaseItMade) {
  WriteRecordFile(Path("base.dat"), {MakeRecord(1, 5, 9999, "BASE")});
  WriteRecordFile(Path("good.dat"), {MakeRecord(5, 6, 9999, "GOOD")});
  for (const RejectedImport& c : kRejectedImports) {
    SCOPED_TRACE(c.name);
    const std::string bad = c.make(dir_);
    // base.dat comes first, so that a name can clash within the command.
    const auto result =
        Notedb({"import", "new.db", "base.dat", "good.dat", bad});
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_EQ(result.err.rfind("notedb: " + bad + ": " + c.message, 0), 0u)
        << result.err;
    for (const char* suffix : {"", "-wal", "-shm", "-journal"}) {
      EXPECT_FALSE(
          std::filesystem::exists(Path("new.db" + std::string(suffix))))
          << suffix;
    }
  }
}

}  // namespace
}  // namespace notedb_test
