/*
 * Runs the notedb binary in each test's temporary directory and supports checking its results.
 * ImportNoteFiles writes record files and imports them through Notedb, and Snapshot combines list
 * and dump output. Shown escapes a title the way dump prints it, and Unescape reverses that
 * escaping inside ParseDump. CountNotesToRepair works out the expected repair counts from parsed
 * rows on its own, using ComparisonText, so notedb's result can be checked against it.
 */
#include "notedb_fixture.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <sstream>
#include <tuple>

namespace notedb_test {

testing_support::CommandResult NotedbTest::Notedb(
    std::vector<std::string> args) const {
  // The binary becomes argv[0], so callers pass only the subcommand and its operands.
  args.insert(args.begin(), NOTEDB_PATH);
  return testing_support::RunCommand(args, dir_.path());
}

std::string NotedbTest::Snapshot(const std::string& db) const {
  const auto list = Notedb({"list", db});
  const auto dump = Notedb({"dump", db});
  // Each output is preceded by its exit status, so two runs with the same text but different
  // statuses give different snapshots.
  return std::to_string(list.exit_status) + "\n" + list.out +
         std::to_string(dump.exit_status) + "\n" + dump.out;
}

void NotedbTest::ImportNoteFiles(
    const std::string& db, const std::string& folder,
    const std::vector<
        std::pair<std::string, std::vector<testing_support::RecordBytes>>>&
        files) const {
  std::filesystem::create_directories(Path(folder));
  // The tests' records carry any RecordType and title bytes, not only those
  // of the old system's note files.
  std::vector<std::string> args = {"import", "--force", db};
  for (const auto& [name, records] : files) {
    // The path passed to notedb is the same string used to write the file, so the two cannot drift
    // apart.
    args.push_back(folder + "/" + name);
    testing_support::WriteRecordFile(Path(args.back()), records);
  }
  const auto imported = Notedb(args);
  ASSERT_EQ(imported.exit_status, 0) << imported.err;
}

std::string Shown(const std::string& title) {
  std::string shown;
  // For an empty or all-blank title, find_last_not_of gives npos, and npos + 1 wraps to 0, so
  // nothing is shown.
  for (const char c : title.substr(0, title.find_last_not_of(' ') + 1)) {
    const unsigned char byte = static_cast<unsigned char>(c);
    if (c == '\\') {
      shown += "\\\\";
    } else if (byte < 0x20 || byte >= 0x7f) {
      char hex[5];
      // Five bytes hold a backslash, an x, two hex digits and the terminator; for example, byte
      // 0x7f becomes \x7f.
      std::snprintf(hex, sizeof hex, "\\x%02x", byte);
      shown += hex;
    } else {
      shown += c;
    }
  }
  return shown;
}

namespace {

// Turns \xHH and \\ back into the bytes they stand for.
std::string Unescape(const std::string& text) {
  std::string bytes;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\') {
      bytes.push_back(text[i]);
    } else if (text.compare(i, 2, "\\\\") == 0) {
      bytes.push_back('\\');
      ++i;
    } else {
      // Any other backslash must begin \xHH; adding 3 here and the loop's ++i consumes all four
      // characters.
      EXPECT_EQ(text.compare(i, 2, "\\x"), 0) << text;
      bytes.push_back(static_cast<char>(
          std::strtol(text.substr(i + 2, 2).c_str(), nullptr, 16)));
      i += 3;
    }
  }
  return bytes;
}

// The title as the repair compares it: up to the first zero byte, without
// trailing blanks.
std::string ComparisonText(std::string title) {
  title = title.substr(0, title.find('\0'));
  // As in Shown, an all-blank title wraps to position 0 and is erased entirely.
  title.erase(title.find_last_not_of(' ') + 1);
  return title;
}

}  // namespace

std::vector<DumpRow> ParseDump(const std::string& text) {
  std::vector<DumpRow> rows;
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    std::vector<std::string> fields;
    std::istringstream parts(line);
    std::string field;
    while (std::getline(parts, field, '\t')) fields.push_back(field);
    // Columns: file, RecordType, PTID, Sequence, title, Date, Time.
    EXPECT_EQ(fields.size(), 7u) << line;
    // A short line is skipped after the failed expectation, so the field indexes below never go
    // out of range.
    if (fields.size() != 7) continue;
    rows.push_back(DumpRow{
        fields[0], std::stoi(fields[2]), std::stoi(fields[3]),
        std::stoi(fields[5]), std::stoi(fields[6]),
        static_cast<int16_t>(std::stoi(fields[1])), Unescape(fields[4])});
  }
  return rows;
}

std::array<int64_t, 3> CountNotesToRepair(const std::vector<DumpRow>& rows) {
  static const char* const kStandard[] = {"PAST MEDICAL HISTORY",
                                          "SOCIAL HISTORY", "FAMILY HISTORY"};
  using Group = std::tuple<std::string, int32_t, int16_t>;
  std::vector<Group> standard_heads;
  std::set<Group> untitled_heads;
  for (const DumpRow& row : rows) {
    // Types 5, 6 and 7, and their negatives, map to kinds 0 to 2; for example, -6 gives 1, social
    // history.
    const int kind = std::abs(row.record_type) - 5;
    if (row.sequence != 9999 || kind < 0 || kind > 2) continue;
    // The record type's sign is kept, so heads of 6 and -6 fall into different groups.
    const Group group{row.file, row.ptid, row.record_type};
    const std::string text = ComparisonText(row.title);
    if (text == kStandard[kind]) standard_heads.push_back(group);
    if (text.empty()) untitled_heads.insert(group);
  }
  std::array<int64_t, 3> counts{};
  // Standard heads sit in a vector, so duplicates each count once the group also has an untitled
  // head.
  for (const Group& group : standard_heads) {
    if (untitled_heads.count(group) != 0) {
      ++counts[std::abs(std::get<2>(group)) - 5];
    }
  }
  return counts;
}

}  // namespace notedb_test
