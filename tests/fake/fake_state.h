// The state shared by the fake's parts. Not for tests: they use
// fake_libraries.h.
#ifndef TESTS_FAKE_FAKE_STATE_H_
#define TESTS_FAKE_FAKE_STATE_H_

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "fake_libraries.h"
#include "libraries/note_layout.h"

namespace fake {

// Key 1 of a note record, ordered as the real library orders it.
struct NoteKey {
  int16_t recordType;
  uint32_t ptid;
  uint32_t sequence;
  std::array<unsigned char, kNoteTitleWidth> title;

  bool operator<(const NoteKey& other) const {
    return std::tie(recordType, ptid, sequence, title) <
           std::tie(other.recordType, other.ptid, other.sequence, other.title);
  }
};

// The key held in the record bytes at `record`.
NoteKey KeyOf(const void* record);

// The key as the call log shows it.
std::string KeyText(const NoteKey& key);

struct NoteFile {
  std::map<NoteKey, RecordBytes> records;
  bool positioned = false;
  NoteKey position{};  // the key of the last fspos
};

struct InjectedFailure {
  Op op;
  int call;  // the number of the failing call of `op`
  int result;
};

struct State {
  std::vector<NoteFile> files;
  std::vector<std::string> calls;
  std::vector<bool> firstRequests;
  std::map<Op, int> callCounts;
  std::vector<InjectedFailure> failures;
  bool openFails = false;
  int openResult = 0;
  ErrorInfo openLeft{};
  bool endResult = false;
  int endFirstHandle = -1;
  int endSecondHandle = -1;
  size_t nextFile = 0;
};

State& TheState();

// The first handle of note file `file` (HandleOf gives the second).
int FirstHandleOf(int file);

// Counts a call of `op`. Returns true, with the result to give, when the call
// is one that was made to fail.
bool TakeInjectedFailure(Op op, int* result);

}  // namespace fake

#endif  // TESTS_FAKE_FAKE_STATE_H_
