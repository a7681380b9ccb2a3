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
  // The casts make PTID and Sequence compare unsigned: PTID -1 becomes 4294967295 and sorts after
  // 7, and PTID -2147483648 becomes 2147483648 and sorts after 2147483647.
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
  // MakeRecord takes PTID, RecordType, Sequence, title, and then a last value that differs in
  // every record here.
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
  // Without these two bytes, records 5 and 10 would share one key (PTID 7, RecordType 5, Sequence
  // 9999, empty title) and be refused as duplicates. Unsigned, 0x00 sorts before 0xff.
  SetTitleBytes(&records[10], std::string("\x00", 1));
  return records;
}

TEST_F(NotedbTest, ImportThenExportGivesTheSameBytesInKeyOrder) {
  const std::vector<RecordBytes> records = ScrambledRecords();
  WriteRecordFile(Path("north.dat"), records);
  // RecordTypes -32768 and 32767 are no note record's.
  ASSERT_EQ(Notedb({"import", "--force", "notes.db", "north.dat"}).exit_status,
            0);

  // Export writes into a file that does not exist yet and prints nothing on success.
  const auto result = Notedb({"export", "notes.db", "north.dat", "out.dat"});
  ASSERT_EQ(result.exit_status, 0) << result.err;
  EXPECT_EQ(result.out, "");

  std::vector<RecordBytes> sorted = records;
  std::sort(sorted.begin(), sorted.end(), KeyLess);
  // If the input were already in key order, the byte comparison below would not show that export
  // sorts.
  ASSERT_FALSE(std::equal(sorted.begin(), sorted.end(), records.begin()));
  WriteRecordFile(Path("expected.dat"), sorted);
  // Compared as whole files, so every byte of every record must come back, not only the keys.
  EXPECT_EQ(ReadFile(Path("out.dat")), ReadFile(Path("expected.dat")));
}

TEST_F(NotedbTest, ExportRefusesUnknownNamesAndExistingFiles) {
  WriteRecordFile(Path("north.dat"), {MakeRecord(1, 5, 9999, "A")});
  ASSERT_EQ(Notedb({"import", "notes.db", "north.dat"}).exit_status, 0);

  // The name must match the stored name exactly; a path is not cut down to its last component
  // here, and the message lists the names that exist.
  auto result = Notedb({"export", "notes.db", "in/north.dat", "out.dat"});
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_EQ(result.err,
            "notedb: notes.db: no note file named in/north.dat (note files: "
            "north.dat)\n");
  EXPECT_FALSE(std::filesystem::exists(Path("out.dat")));

  WriteRecordFile(Path("out.dat"), {});
  result = Notedb({"export", "notes.db", "north.dat", "out.dat"});
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_EQ(result.err, "notedb: out.dat: file exists already\n");
  // An output file that exists already is refused and left as it was, even when it is empty.
  EXPECT_EQ(ReadFile(Path("out.dat")), "");
}

TEST_F(NotedbTest, NoteFilesKeepTheOrderOfImport) {
  std::filesystem::create_directory(Path("in"));
  WriteRecordFile(Path("in/south.dat"),
                  {MakeRecord(1, 5, 9999, "A"), MakeRecord(2, 5, 9999, "B")});
  WriteRecordFile(Path("north.dat"), {MakeRecord(3, 5, 9999, "C")});
  // An empty file still becomes a note file with 0 records.
  WriteRecordFile(Path("east.dat"), {});
  WriteRecordFile(Path("west.dat"),
                  {MakeRecord(4, 6, 9999, "D"), MakeRecord(4, 6, 9998, "D"),
                   MakeRecord(4, 6, 9997, "D")});
  // Names are the last path component; later imports go behind.
  ASSERT_EQ(Notedb({"import", "notes.db", Path("in/south.dat"), "north.dat",
                    "east.dat"})
                .exit_status,
            0);
  // A second import appends its files behind those of the first.
  ASSERT_EQ(Notedb({"import", "notes.db", "west.dat"}).exit_status, 0);

  const auto list = Notedb({"list", "notes.db"});
  EXPECT_EQ(list.exit_status, 0);
  EXPECT_EQ(list.out, "south.dat\t2\nnorth.dat\t1\neast.dat\t0\nwest.dat\t3\n");

  std::vector<std::string> dumped_files;
  // east.dat has no rows, so it cannot appear among the dumped files even though list shows it.
  for (const DumpRow& row : ParseDump(Notedb({"dump", "notes.db"}).out)) {
    if (dumped_files.empty() || dumped_files.back() != row.file) {
      dumped_files.push_back(row.file);
    }
  }
  EXPECT_EQ(dumped_files,
            (std::vector<std::string>{"south.dat", "north.dat", "west.dat"}));
}

// The length of the records of another system's files in the tests.
constexpr size_t kShortRecordLength = 1800;

// Writes 911 records of kShortRecordLength bytes, as many as make a file whose
// size is a multiple of kNoteRecordLength too (900 note records): only the
// first of those is read where its fields are.
void WriteShortRecords(const std::string& path) {
  // 911 × 1800 = 1,639,800 bytes, which is 900 note records; the forced import below reports
  // exactly that count.
  std::string bytes;
  for (int32_t i = 0; i < 911; ++i) {
    const RecordBytes record = MakeRecord(i, 5, 9999, "PAST MEDICAL HISTORY",
                                          static_cast<uint32_t>(i));
    // Only the first kShortRecordLength bytes of each full record are kept. The second note record
    // therefore starts partway into the short records, and its fields are not where a note
    // record's are, which is why the refusal names record 2.
    bytes.append(reinterpret_cast<const char*>(record.data()),
                 kShortRecordLength);
  }
  ASSERT_EQ(bytes.size() % kNoteRecordLength, 0u);
  ASSERT_TRUE(testing_support::WriteFile(path, bytes));
}

// A flat file that an import must refuse, and what its message must say.
struct RejectedImport {
  // Used as the SCOPED_TRACE label.
  const char* name;
  // Makes the file in `dir`, next to the accepted "good.dat", and returns the
  // path given to notedb.
  std::string (*make)(const testing_support::TempDir& dir);
  const char* message;  // behind "notedb: PATH: "
};

// Each case fails only because of its own file, so the expected message points at that file.
const RejectedImport kRejectedImports[] = {
    {"size not a multiple of the record length",
     [](const testing_support::TempDir& dir) {
       WriteRecordFile(dir.File("bad.dat"), {MakeRecord(1, 5, 9999, "A"),
                                             MakeRecord(2, 5, 9999, "B")});
       // Two whole records and 100 bytes more, so the third record is cut short.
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
       // The name taken is the last path component, base.dat. That clashes with the base.dat
       // already in the database in one test, and with the base.dat given earlier in the same
       // command in the other.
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
       // A folder with a file name can be found on disk but is not a regular file.
       std::filesystem::create_directory(dir.File("folder.dat"));
       return std::string("folder.dat");
     },
     "not a regular file"},
    {"records of another length",
     [](const testing_support::TempDir& dir) {
       WriteShortRecords(dir.File("short.dat"));
       return std::string("short.dat");
     },
     "record 2: "},
};

TEST_F(NotedbTest, ARejectedImportLeavesTheDatabaseAsItWas) {
  WriteRecordFile(Path("base.dat"), {MakeRecord(1, 5, 9999, "BASE")});
  ASSERT_EQ(Notedb({"import", "notes.db", "base.dat"}).exit_status, 0);
  WriteRecordFile(Path("good.dat"), {MakeRecord(5, 6, 9999, "GOOD")});
  // Taken after the first import, so the comparison covers only what the refused imports might do.
  const std::string before = Snapshot("notes.db");

  for (const RejectedImport& c : kRejectedImports) {
    SCOPED_TRACE(c.name);
    // Writes into the fixture folder and returns the path relative to it, which also starts the
    // expected message.
    const std::string bad = c.make(dir_);
    // good.dat goes in first and must go again with the rest.
    const auto result = Notedb({"import", "notes.db", "good.dat", bad});
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_EQ(result.out, "");
    // rfind at position 0 returns 0 only when err starts with the prefix.
    EXPECT_EQ(result.err.rfind("notedb: " + bad + ": " + c.message, 0), 0u)
        << result.err;
    // The whole import is refused, so good.dat, which comes before the bad file, is not added
    // either.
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
    // Besides the database file, none of SQLite's side files may remain.
    for (const char* suffix : {"", "-wal", "-shm", "-journal"}) {
      EXPECT_FALSE(
          std::filesystem::exists(Path("new.db" + std::string(suffix))))
          << suffix;
    }
  }
}

// A record as `field` of the test sets it.
RecordBytes Changed(void (*field)(RecordBytes*)) {
  // A valid record, then exactly one field changed by the case.
  RecordBytes record = MakeRecord(1, 5, 9999, "");
  field(&record);
  return record;
}

TEST_F(NotedbTest, RecordsThatCannotBeNoteRecordsAreRefusedUnlessForced) {
  struct Case {
    const char* name;
    void (*field)(RecordBytes*);
    const char* why;  // behind "notedb: bad.dat: record 2: "
  };
  static const Case kCases[] = {
      {"RecordType below the range",
       [](RecordBytes* r) {
         EncodeFixed16(r->data() + kRecordTypeOffset, -100);
       },
       "RecordType -100 is not a note type (-99 to 99, not 0)"},
      {"RecordType above the range",
       [](RecordBytes* r) {
         EncodeFixed16(r->data() + kRecordTypeOffset, 100);
       },
       "RecordType 100 is not a note type (-99 to 99, not 0)"},
      {"RecordType 0",
       [](RecordBytes* r) { EncodeFixed16(r->data() + kRecordTypeOffset, 0); },
       "RecordType 0 is not a note type (-99 to 99, not 0)"},
      {"a control character in the title",
       [](RecordBytes* r) { SetTitleBytes(r, "PAST\tHISTORY"); },
       "the title is not text padded with blanks or zero bytes (byte 5 is "
       "0x09)"},
      {"DEL in the title", [](RecordBytes* r) { SetTitleBytes(r, "A\x7f"); },
       "the title is not text padded with blanks or zero bytes (byte 2 is "
       "0x7f)"},
      {"text behind a zero byte",
       [](RecordBytes* r) { SetTitleBytes(r, std::string("AB\0C", 4)); },
       "the title is not text padded with blanks or zero bytes (byte 4 is "
       "0x43, behind a zero byte)"},
  };
  // The valid record comes first, so the changed one is always record 2.
  const RecordBytes good = MakeRecord(1, 5, 9999, "PAST MEDICAL HISTORY");
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    WriteRecordFile(Path("bad.dat"), {good, Changed(c.field)});
    const auto refused = Notedb({"import", "new.db", "bad.dat"});
    EXPECT_EQ(refused.exit_status, 1);
    EXPECT_EQ(refused.err, std::string("notedb: bad.dat: record 2: ") + c.why +
                               ": wrong record length? (--force imports it "
                               "as it is)\n");
    // A refused import into a new database leaves no file.
    EXPECT_FALSE(std::filesystem::exists(Path("new.db")));

    const auto forced = Notedb({"import", "--force", "new.db", "bad.dat"});
    EXPECT_EQ(forced.exit_status, 0) << forced.err;
    EXPECT_EQ(Notedb({"list", "new.db"}).out, "bad.dat\t2\n");
    // Removed so that the next case imports into a new database again.
    std::filesystem::remove(Path("new.db"));
  }
}

TEST_F(NotedbTest, OddButPossibleRecordsAreImported) {
  // Each entry changes one field to a value at the edge of what is allowed.
  static void (*const kFields[])(RecordBytes*) = {
      [](RecordBytes* r) { EncodeFixed16(r->data() + kRecordTypeOffset, -99); },
      [](RecordBytes* r) { EncodeFixed16(r->data() + kRecordTypeOffset, 99); },
      [](RecordBytes* r) { EncodeFixed16(r->data() + kRecordTypeOffset, -1); },
      // Code-page letters and a no-break space.
      [](RecordBytes* r) { SetTitleBytes(r, "CAF\xc9\xa0\x80\xff"); },
      // Zero bytes as padding, also before blanks left in the field.
      [](RecordBytes* r) {
        SetTitleBytes(r, std::string(kNoteTitleWidth, '\0'));
      },
      [](RecordBytes* r) {
        SetTitleBytes(r, std::string("FAMILY HISTORY\0\0", 16));
      },
      [](RecordBytes* r) { SetTitleBytes(r, std::string("\0", 1)); },
      // A title that fills the field.
      [](RecordBytes* r) {
        SetTitleBytes(r, std::string(kNoteTitleWidth, '~'));
      },
  };
  std::vector<RecordBytes> records;
  // Each record gets its position as PTID (1 to 8), so records that share type, Sequence and title
  // still have distinct keys.
  for (auto* field : kFields) {
    records.push_back(Changed(field));
    EncodeFixed32(records.back().data() + kPtidOffset,
                  static_cast<int32_t>(records.size()));
  }
  WriteRecordFile(Path("odd.dat"), records);
  const auto result = Notedb({"import", "notes.db", "odd.dat"});
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_EQ(result.err, "");
  // Every one of the 8 records is accepted without --force.
  EXPECT_EQ(result.out, "odd.dat: 8 records imported as note file odd.dat\n");
}

TEST_F(NotedbTest, ImportSaysWhatEachFileBecame) {
  std::vector<RecordBytes> many;
  for (int32_t ptid = 0; ptid < 1234; ++ptid) {
    many.push_back(MakeRecord(ptid, 6, 9999, "SOCIAL HISTORY"));
  }
  std::filesystem::create_directory(Path("in"));
  WriteRecordFile(Path("in/MRTX01.DAT"), many);
  WriteRecordFile(Path("one.dat"), {MakeRecord(1, 5, 9999, "A")});
  WriteRecordFile(Path("none.dat"), {});
  const auto result =
      Notedb({"import", "notes.db", "in/MRTX01.DAT", "one.dat", "none.dat"});
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_EQ(result.err, "");
  // The count is grouped with commas, "record" is singular for 1, the path is printed as given,
  // and the note file is named by its last component.
  EXPECT_EQ(result.out,
            "in/MRTX01.DAT: 1,234 records imported as note file MRTX01.DAT\n"
            "one.dat: 1 record imported as note file one.dat\n"
            "none.dat: 0 records imported as note file none.dat\n");
}

TEST_F(NotedbTest, RecordsOfAnotherLengthAreRefusedUnlessForced) {
  WriteShortRecords(Path("short.dat"));
  const auto refused = Notedb({"import", "notes.db", "short.dat"});
  EXPECT_EQ(refused.exit_status, 1);
  EXPECT_NE(refused.err.find("wrong record length?"), std::string::npos)
      << refused.err;
  // A refused import into a new database leaves no database behind.
  EXPECT_FALSE(std::filesystem::exists(Path("notes.db")));

  const auto forced = Notedb({"import", "--force", "notes.db", "short.dat"});
  EXPECT_EQ(forced.exit_status, 0) << forced.err;
  // With --force the bytes are read as note records, 1,639,800 of them making 900.
  EXPECT_EQ(forced.out,
            "short.dat: 900 records imported as note file short.dat\n");
}

}  // namespace
}  // namespace notedb_test
