// A folder's state for comparison in the notedb tests: every entry by name
// (SnapshotFolder, links not followed) with its size and a hash of its
// content. Equal when nothing there was made, removed or changed, and short
// when a failing check prints it.
#ifndef TESTS_NOTEDB_FOLDER_STATE_H_
#define TESTS_NOTEDB_FOLDER_STATE_H_

#include <functional>
#include <map>
#include <string>
#include <utility>

#include "test_support.h"

namespace notedb_test {

using FolderState = std::map<std::string, std::pair<size_t, size_t>>;

inline FolderState StateOf(const std::string& folder) {
  FolderState state;
  for (const auto& [name, content] : testing_support::SnapshotFolder(folder)) {
    state[name] = {content.size(), std::hash<std::string>()(content)};
  }
  return state;
}

}  // namespace notedb_test

#endif  // TESTS_NOTEDB_FOLDER_STATE_H_
