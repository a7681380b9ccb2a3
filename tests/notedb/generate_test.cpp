// notedb generate and demo: databases made up for benchmarks and for
// people, and the notes in them that the repair is to change.
#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <set>
#include <tuple>

#include "notedb_fixture.h"

namespace notedb_test {
namespace {

using testing_support::ReadFile;
using testing_support::ReadRecordFile;
using testing_support::RecordBytes;

// A record's key in key order: RecordType, PTID, Sequence, title.
using Key = std::tuple<int16_t, int32_t, int32_t, std::string>;

// Reads the key straight from the record's fixed offsets. The title is the whole field of
// kNoteTitleWidth bytes, padding included, so it compares equal to a stored title only when the
// stored title holds those same padded bytes. Tuple comparison takes RecordType first, signed.
Key KeyOf(const RecordBytes& record) {
  return Key{DecodeFixed16(record.data() + kRecordTypeOffset),
             DecodeFixed32(record.data() + kPtidOffset),
             DecodeFixed32(record.data() + kSequenceOffset),
             std::string(record.begin() + kNoteTitleOffset,
                         record.begin() + kNoteTitleOffset + kNoteTitleWidth)};
}

// The keys of note file `file` of the database at `db` in the order in which
// their bodies lie, which is the order they were added in.
std::vector<Key> KeysInBodyOrder(const std::string& db, int file) {
  // Stays empty, and so compares unequal to any non-empty expectation, when the open or the
  // prepare fails; those failures are recorded with EXPECT, because ASSERT cannot return from a
  // function that returns a value.
  std::vector<Key> keys;
  sqlite3* handle = nullptr;
  // Opened read-only, so taking the keys cannot change the database that later checks export and
  // compare.
  EXPECT_EQ(sqlite3_open_v2(db.c_str(), &handle, SQLITE_OPEN_READONLY, nullptr),
            SQLITE_OK);
  sqlite3_stmt* statement = nullptr;
  EXPECT_EQ(sqlite3_prepare_v2(handle,
                               "SELECT RecordType, PTID, Sequence, NoteTitle"
                               " FROM note_key WHERE file = ? ORDER BY body",
                               -1, &statement, nullptr),
            SQLITE_OK);
  // Parameter 1 is the single `?`; the rows come back ordered by the body column, which is how
  // bodies lie in the file.
  sqlite3_bind_int(statement, 1, file);
  // Stops at the first result that is not a row, which is either done or an error.
  while (sqlite3_step(statement) == SQLITE_ROW) {
    keys.emplace_back(
        static_cast<int16_t>(sqlite3_column_int(statement, 0)),
        sqlite3_column_int(statement, 1), sqlite3_column_int(statement, 2),
        std::string(static_cast<const char*>(sqlite3_column_blob(statement, 3)),
                    static_cast<size_t>(sqlite3_column_bytes(statement, 3))));
  }
  // The statement is finalized before the handle is closed, so the close has no open statement
  // left on it.
  sqlite3_finalize(statement);
  sqlite3_close(handle);
  return keys;
}

// The counts in generate's summary line, in kind order.
std::array<int64_t, 3> PlantedCounts(const std::string& summary,
                                     int64_t* records, int64_t* files) {
  // %lld needs long long, and int64_t need not be long long, so the values go through long long
  // first.
  std::array<long long, 3> counts{};
  // Starts at -1, so a line that fails to parse shows as -1 rather than as a plausible 0.
  long long r = -1;
  long long f = -1;
  const int fields = std::sscanf(
      summary.c_str(),
      "generated %lld records in %lld note files; notes to repair: %lld past "
      "medical history, %lld social history, %lld family history\n",
      &r, &f, &counts[0], &counts[1], &counts[2]);
  // sscanf returns how many values it assigned; only a line that matches up to the family history
  // count gives 5.
  EXPECT_EQ(fields, 5) << summary;
  *records = r;
  *files = f;
  return {counts[0], counts[1], counts[2]};
}

// Both signs of 5, 6 and 7 count as history records.
bool IsHistoryType(int16_t type) {
  return type == 5 || type == 6 || type == 7 || type == -5 || type == -6 ||
         type == -7;
}

TEST_F(NotedbTest, GenerateGivesTheSameDatabaseForTheSameArguments) {
  const std::vector<std::string> args = {"--records", "3000",   "--files",
                                         "2",         "--seed", "7"};
  std::vector<std::string> first = {"generate", "first.db"};
  std::vector<std::string> second = {"generate", "second.db"};
  std::vector<std::string> other = {"generate",  "other.db", "--seed",  "8",
                                    "--records", "3000",     "--files", "2"};
  first.insert(first.end(), args.begin(), args.end());
  second.insert(second.end(), args.begin(), args.end());
  const auto first_result = Notedb(first);
  ASSERT_EQ(first_result.exit_status, 0) << first_result.err;
  const auto second_result = Notedb(second);
  ASSERT_EQ(second_result.exit_status, 0) << second_result.err;
  // The same options in another order with seed 8; it only has to succeed, and its dump must
  // differ from the others.
  ASSERT_EQ(Notedb(other).exit_status, 0);

  EXPECT_EQ(first_result.out, second_result.out);
  const std::string dump = Notedb({"dump", "first.db"}).out;
  EXPECT_EQ(Notedb({"dump", "second.db"}).out, dump);
  // A different seed must change the records, or the byte equality above would prove nothing about
  // the seed.
  EXPECT_NE(Notedb({"dump", "other.db"}).out, dump);
  // Every byte, not only the fields that the dump shows.
  EXPECT_EQ(ReadFile(Path("first.db")), ReadFile(Path("second.db")));
}

TEST_F(NotedbTest, GeneratePlantsExactlyTheNotesItCounts) {
  const auto result = Notedb({"generate", "bench.db", "--records", "20000",
                              "--files", "3", "--fix-percent", "5"});
  ASSERT_EQ(result.exit_status, 0) << result.err;
  EXPECT_EQ(result.err, "");
  int64_t records = 0;
  int64_t files = 0;
  const std::array<int64_t, 3> planted =
      PlantedCounts(result.out, &records, &files);
  EXPECT_EQ(records, 20000);
  EXPECT_EQ(files, 3);

  const std::vector<DumpRow> rows = ParseDump(Notedb({"dump", "bench.db"}).out);
  // One dump row per record, so every one of the 20000 records is seen below.
  ASSERT_EQ(rows.size(), 20000u);
  EXPECT_EQ(CountNotesToRepair(rows), planted);

  int64_t history_records = 0;
  int64_t history_heads = 0;
  // Heads whose numbered title is taken already, so that a planted note
  // gets the number 3 or 4.
  std::map<std::string, int64_t> numbered_heads;
  std::map<std::string, int64_t> per_file;
  // Each note's chain: Sequences 9999 down to no lower than 9995, without
  // gaps (key order puts a chain's records from its lowest Sequence up).
  std::map<std::tuple<std::string, int32_t, int16_t, std::string>, int32_t>
      next_sequence;
  for (const DumpRow& row : rows) {
    ++per_file[row.file];
    if (IsHistoryType(row.record_type)) {
      ++history_records;
      if (row.sequence == 9999) ++history_heads;
      // The last blank splits off the final word, e.g. "SOCIAL HISTORY 2" gives " 2" and then "2".
      const size_t blank = row.title.rfind(' ');
      if (row.sequence == 9999 && blank != std::string::npos &&
          (row.title.substr(blank) == " 2" ||
           row.title.substr(blank) == " 3")) {
        ++numbered_heads[row.title.substr(blank + 1)];
      }
    }
    // Chains run from 9999 down, so no record goes below 9995.
    EXPECT_GE(row.sequence, 9995);
    const auto note =
        std::make_tuple(row.file, row.ptid, row.record_type, row.title);
    // Once a note has been seen, its next row must hold the Sequence one higher: rows 9996 then
    // 9997 pass, while 9996 then 9998 fail on the gap.
    const auto expected = next_sequence.find(note);
    if (expected != next_sequence.end()) {
      EXPECT_EQ(row.sequence, expected->second);
    }
    next_sequence[note] = row.sequence + 1;
  }
  // Records shared out evenly; about 40 percent history records; planted
  // notes about 5 percent of the history notes, of every kind.
  EXPECT_EQ(per_file,
            (std::map<std::string, int64_t>{{"synthetic-1.dat", 6667},
                                            {"synthetic-2.dat", 6667},
                                            {"synthetic-3.dat", 6666}}));
  EXPECT_NEAR(static_cast<double>(history_records) / 20000, 0.40, 0.05);
  const int64_t total = planted[0] + planted[1] + planted[2];
  // Shares are measured against heads, meaning notes and not records, since each chain has exactly
  // one record at 9999.
  EXPECT_NEAR(static_cast<double>(total) / history_heads, 0.05, 0.01);
  for (int64_t count : planted) EXPECT_GT(count, 0);
  // More heads end in " 2" than in " 3", and some end in " 3", so both numbered cases are
  // exercised.
  EXPECT_GT(numbered_heads["2"], numbered_heads["3"]);
  EXPECT_GT(numbered_heads["3"], 0);
}

TEST_F(NotedbTest, GenerateWithoutFixesPlantsNone) {
  const auto result = Notedb(
      {"generate", "bench.db", "--records", "5000", "--fix-percent", "0"});
  ASSERT_EQ(result.exit_status, 0) << result.err;
  // Without --files the summary reports 4 note files; with a planted share of 0, all three counts
  // are 0.
  EXPECT_EQ(result.out,
            "generated 5000 records in 4 note files; notes to repair: 0 past "
            "medical history, 0 social history, 0 family history\n");
  const std::array<int64_t, 3> none{};
  EXPECT_EQ(CountNotesToRepair(ParseDump(Notedb({"dump", "bench.db"}).out)),
            none);
}

// How a sequence of keys is ordered, as far as the orders of generate tell
// apart: key order, patients one after the other, or neither.
struct OrderSeen {
  // True when std::is_sorted finds the keys in key order.
  bool key_order;
  // True when no patient's records start again after another patient's have begun.
  bool patients_together;
  bool operator==(const OrderSeen& other) const {
    return key_order == other.key_order &&
           patients_together == other.patients_together;
  }
};

// Each time the PTID changes, the one left behind goes into `done`, and reaching a PTID already in
// `done` clears patients_together. For PTIDs 1,1,2,1: at the 2, done is {1}; at the last 1, 1 is
// found in done, so the result is false.
OrderSeen OrderOf(const std::vector<Key>& keys) {
  OrderSeen seen{std::is_sorted(keys.begin(), keys.end()), true};
  std::set<int32_t> done;  // patients left behind
  for (size_t i = 1; i < keys.size(); ++i) {
    const int32_t before = std::get<1>(keys[i - 1]);
    if (std::get<1>(keys[i]) == before) continue;
    done.insert(before);
    if (done.count(std::get<1>(keys[i])) > 0) seen.patients_together = false;
  }
  return seen;
}

TEST_F(NotedbTest, GenerateWritesTheSameRecordsInEveryOrder) {
  struct OrderCase {
    const char* order;
    OrderSeen seen;
  };
  // Key order leads with RecordType, so one patient's records are spread across types, which is
  // why "key" gives {true, false}.
  static const OrderCase kCases[] = {
      {"key", {true, false}},
      {"patient", {false, true}},
      {"random", {false, false}},
  };
  const std::vector<std::string> args = {"--records", "6000",   "--files",
                                         "2",         "--seed", "5"};
  const auto with = [&](std::vector<std::string> command) {
    command.insert(command.end(), args.begin(), args.end());
    return command;
  };
  // The key-order database serves as the reference that every other order must reproduce byte for
  // byte.
  const auto key_made = Notedb(with({"generate", "key.db"}));
  ASSERT_EQ(key_made.exit_status, 0) << key_made.err;
  // Every byte of a database's note files, in key order.
  const auto exported = [&](const std::string& db) {
    std::string bytes;
    for (const char* name : {"synthetic-1.dat", "synthetic-2.dat"}) {
      const std::string out = db + "." + name;
      // Export always writes in key order, so the bytes compared below do not depend on how the
      // records were laid out.
      EXPECT_EQ(Notedb({"export", db, name, out}).exit_status, 0);
      bytes += ReadFile(Path(out));
    }
    return bytes;
  };
  const std::string records = exported("key.db");
  for (const OrderCase& c : kCases) {
    SCOPED_TRACE(c.order);
    const std::string name = c.order;
    // Each order is generated twice from the same arguments: once into a database and once, with
    // --flat, into a folder of flat files.
    const auto made =
        Notedb(with({"generate", name + "-order.db", "--order", c.order}));
    ASSERT_EQ(made.exit_status, 0) << made.err;
    const auto flat = Notedb(
        with({"generate", "--flat", name + "-flat", "--order", c.order}));
    ASSERT_EQ(flat.exit_status, 0) << flat.err;
    // Order and --flat change only the layout; the summary line stays the same.
    EXPECT_EQ(made.out, key_made.out);
    EXPECT_EQ(flat.out, key_made.out);
    EXPECT_EQ(exported(name + "-order.db"), records);
    for (int file = 1; file <= 2; ++file) {
      const std::string flat_file =
          Path(name + "-flat/synthetic-" + std::to_string(file) + ".dat");
      std::vector<Key> flat_keys;
      for (const RecordBytes& record : ReadRecordFile(flat_file)) {
        flat_keys.push_back(KeyOf(record));
      }
      const std::vector<Key> laid =
          KeysInBodyOrder(Path(name + "-order.db"), file);
      // 6000 records over 2 files gives 3000 in each.
      EXPECT_EQ(laid.size(), 3000u);
      EXPECT_EQ(OrderOf(laid), c.seen);
      // The flat file holds the records in the same order in which the database laid their bodies.
      EXPECT_EQ(flat_keys, laid);
    }
    const auto imported = Notedb({"import", name + "-flat.db",
                                  Path(name + "-flat/synthetic-1.dat"),
                                  Path(name + "-flat/synthetic-2.dat")});
    ASSERT_EQ(imported.exit_status, 0) << imported.err;
    // Importing the flat files brings back the same records, whatever order they came in.
    EXPECT_EQ(exported(name + "-flat.db"), records);
  }
}

TEST_F(NotedbTest, GenerateKeepsItsSharesWhateverTheChainLengths) {
  struct ShapeCase {
    const char* fix_percent;
    int longest_note;
    bool history_only;
  };
  static const ShapeCase kCases[] = {
      {"1", 3, false},  {"1", 10, true}, {"3", 10, false},
      {"10", 1, false}, {"10", 3, true},
  };
  int made = 0;
  for (const ShapeCase& c : kCases) {
    // The counter gives each case its own database name, so no generate meets a file left by an
    // earlier case.
    const std::string db = "shape-" + std::to_string(made++) + ".db";
    SCOPED_TRACE(db);
    std::vector<std::string> command = {
        "generate",       db,
        "--records",      "12000",
        "--fix-percent",  c.fix_percent,
        "--longest-note", std::to_string(c.longest_note)};
    if (c.history_only) command.push_back("--history-only");
    const auto result = Notedb(command);
    ASSERT_EQ(result.exit_status, 0) << result.err;
    int64_t records = 0;
    int64_t files = 0;
    const std::array<int64_t, 3> planted =
        PlantedCounts(result.out, &records, &files);
    const std::vector<DumpRow> rows = ParseDump(Notedb({"dump", db}).out);
    EXPECT_EQ(CountNotesToRepair(rows), planted);

    int64_t history_records = 0;
    int64_t history_heads = 0;
    std::map<std::tuple<std::string, int32_t, int16_t, std::string>, int>
        chains;
    for (const DumpRow& row : rows) {
      // Counts the records of each note (file, PTID, RecordType, title), which is its chain
      // length.
      ++chains[std::make_tuple(row.file, row.ptid, row.record_type, row.title)];
      if (!IsHistoryType(row.record_type)) continue;
      ++history_records;
      if (row.sequence == 9999) ++history_heads;
    }
    int longest = 0;
    for (const auto& chain : chains) longest = std::max(longest, chain.second);
    // The longest chain must reach --longest-note exactly, not merely stay under it.
    EXPECT_EQ(longest, c.longest_note);
    EXPECT_NEAR(static_cast<double>(history_records) / 12000,
                c.history_only ? 1.0 : 0.40, c.history_only ? 0.0 : 0.05);
    // Planted as the notes go, so the share is off by a note or two at most
    // (the last note of each file may not be planted).
    const int64_t total = planted[0] + planted[1] + planted[2];
    EXPECT_NEAR(static_cast<double>(total),
                std::stod(c.fix_percent) / 100 * history_heads, 5);
  }
}

TEST_F(NotedbTest, GenerateRefusesAWrongShapeOrATakenFolder) {
  static const std::vector<std::string> kUsage[] = {
      {"generate", "a.db", "--records", "10", "--order", "sideways"},
      {"generate", "a.db", "--records", "10", "--longest-note", "0"},
      {"generate", "a.db", "--records", "10", "--longest-note", "51"},
      {"generate", "--flat", "--records", "10"},
  };
  for (const std::vector<std::string>& args : kUsage) {
    // The last two arguments are the ones that make each case wrong.
    SCOPED_TRACE(args[args.size() - 2] + " " + args.back());
    const auto result = Notedb(args);
    // Status 2 marks a usage error, and nothing may reach stdout.
    EXPECT_EQ(result.exit_status, 2) << result.err;
    EXPECT_EQ(result.out, "");
  }
  std::filesystem::create_directory(Path("taken"));
  // An existing folder is refused with status 1, and nothing is written into it.
  const auto taken = Notedb({"generate", "--flat", "taken", "--records", "10"});
  EXPECT_EQ(taken.exit_status, 1);
  EXPECT_EQ(taken.err, "notedb: taken: File exists\n");
  EXPECT_TRUE(std::filesystem::is_empty(Path("taken")));
  // None of the refused commands left a database behind.
  EXPECT_FALSE(std::filesystem::exists(Path("a.db")));
}

TEST_F(NotedbTest, DemoHoldsTheDocumentedNotesToRepair) {
  const auto result = Notedb({"demo", "demo.db"});
  ASSERT_EQ(result.exit_status, 0) << result.err;
  // list prints each note file's name, a tab and its record count, in import order.
  EXPECT_EQ(Notedb({"list", "demo.db"}).out,
            "north.dat\t28\nsouth.dat\t31\neast.dat\t11\n");
  // docs/notedb.md: 3 past medical, 4 social and 4 family history notes.
  const std::array<int64_t, 3> documented{3, 4, 4};
  EXPECT_EQ(CountNotesToRepair(ParseDump(Notedb({"dump", "demo.db"}).out)),
            documented);
}

}  // namespace
}  // namespace notedb_test
