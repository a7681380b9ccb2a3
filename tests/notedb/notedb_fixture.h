// What the notedb tests share: running the tool in a temporary directory,
// and reading its dump back.
#ifndef TESTS_NOTEDB_NOTEDB_FIXTURE_H_
#define TESTS_NOTEDB_NOTEDB_FIXTURE_H_

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "test_support.h"

namespace notedb_test {

class NotedbTest : public ::testing::Test {
 protected:
  // Runs notedb with `args` in the test's directory.
  testing_support::CommandResult Notedb(std::vector<std::string> args) const;

  // A path in the test's directory.
  std::string Path(const std::string& name) const { return dir_.File(name); }

  // What list and dump show of the database at `db` (both outputs with
  // their exit statuses): equal snapshots mean equal content.
  std::string Snapshot(const std::string& db) const;

  // Writes each note file as the flat file `folder`/NAME and imports them
  // all, in the order given, into the new database `db`, odd records too
  // (--force).
  void ImportNoteFiles(
      const std::string& db, const std::string& folder,
      const std::vector<
          std::pair<std::string, std::vector<testing_support::RecordBytes>>>&
          files) const;

  testing_support::TempDir dir_;
};

// One line of notedb dump, the title unescaped to its bytes (trailing
// blanks trimmed, as the dump shows it).
struct DumpRow {
  std::string file;
  int32_t ptid;
  int32_t sequence;
  int32_t date;
  int32_t time;
  int16_t record_type;
  std::string title;
};

// A title field as dump shows it: without its trailing blanks, a backslash
// as \\ and every byte outside printable ASCII as \xHH.
std::string Shown(const std::string& title);

// Parses dump output; fails the test on a line that does not parse.
std::vector<DumpRow> ParseDump(const std::string& text);

// The notes the repair is to retitle, counted independently of notedb: in
// each note file, the heads of a history type whose title is that type's
// standard title while the same patient has an untitled head of the same
// type. Indexed by kind: past medical, social, family history.
std::array<int64_t, 3> CountNotesToRepair(const std::vector<DumpRow>& rows);

}  // namespace notedb_test

#endif  // TESTS_NOTEDB_NOTEDB_FIXTURE_H_
