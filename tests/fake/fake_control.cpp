// The test-facing side of the fake: setting it up and reading what happened.
#include <cstring>

#include "fake_libraries.h"
#include "fake_state.h"

namespace fake {

// The program reads through the second handle; the first is only tested
// against -1. Both are kept away from 0 and -1.
constexpr int kFirstHandleBase = 10;

// A function-local static, so every part of the fake shares one State, built on first use and
// living for the whole process.
State& TheState() {
  static State state;
  return state;
}

// The title is copied raw, so zero-byte and blank padding both stay part of the key and sort
// differently: a zero byte sorts before a blank.
NoteKey KeyOf(const void* record) {
  const auto* bytes = static_cast<const unsigned char*>(record);
  NoteKey key;
  key.recordType = DecodeFixed16(bytes + kRecordTypeOffset);
  key.ptid = static_cast<uint32_t>(DecodeFixed32(bytes + kPtidOffset));
  key.sequence = static_cast<uint32_t>(DecodeFixed32(bytes + kSequenceOffset));
  std::memcpy(key.title.data(), bytes + kNoteTitleOffset, kNoteTitleWidth);
  return key;
}

std::string KeyText(const NoteKey& key) {
  std::string title(reinterpret_cast<const char*>(key.title.data()),
                    kNoteTitleWidth);
  // The title is cut at the first zero byte, then trailing blanks are trimmed. An all-blank title
  // gives npos from find_last_not_of, and npos + 1 wraps to 0, so the whole text is erased.
  title = title.substr(0, title.find('\0'));
  title.erase(title.find_last_not_of(' ') + 1);
  // PTID and Sequence print as signed, so a stored 0xFFFFFFFF shows as -1.
  return std::to_string(key.recordType) + "/" +
         std::to_string(static_cast<int32_t>(key.ptid)) + "/" +
         std::to_string(static_cast<int32_t>(key.sequence)) + "/" + title;
}

bool TakeInjectedFailure(Op op, int* result) {
  State& state = TheState();
  // The call is counted before the search, failing or not, so call numbers run from 1 since Reset.
  // When two failures match the same call, the first one added wins.
  const int call = ++state.callCounts[op];
  for (const InjectedFailure& failure : state.failures) {
    if (failure.op == op && failure.call == call) {
      *result = failure.result;
      return true;
    }
  }
  return false;
}

void Reset() { TheState() = State(); }

int AddNoteFile() {
  TheState().files.emplace_back();
  return static_cast<int>(TheState().files.size()) - 1;
}

// File 0 gets handles 10 and 11 and file 1 gets 12 and 13, so first handles are even and the
// handles the program reads through are odd.
int FirstHandleOf(int file) { return kFirstHandleBase + 2 * file; }

int HandleOf(int file) { return FirstHandleOf(file) + 1; }

std::string NoteFileName(int file) {
  return "FILE" + std::to_string(file) + ".DAT";
}

void Put(int file, const RecordBytes& record) {
  TheState().files.at(file).records[KeyOf(record.data())] = record;
}

std::vector<RecordBytes> Records(int file) {
  std::vector<RecordBytes> records;
  for (const auto& entry : TheState().files.at(file).records) {
    records.push_back(entry.second);
  }
  return records;
}

std::vector<std::string> Keys(int file) {
  std::vector<std::string> keys;
  for (const auto& entry : TheState().files.at(file).records) {
    keys.push_back(KeyText(entry.first));
  }
  return keys;
}

void FailCall(Op op, int k, int result) {
  State& state = TheState();
  // k counts from the calls made so far. After three fsget calls, FailCall(Op::kFsget, 1, r) aims
  // at call 4.
  state.failures.push_back({op, state.callCounts[op] + k, result});
}

void FailOpen(int result, const ErrorInfo& left) {
  State& state = TheState();
  state.openFails = true;
  state.openResult = result;
  state.openLeft = left;
}

void SetEndOfFiles(bool result, int firstHandle, int secondHandle) {
  State& state = TheState();
  state.endResult = result;
  state.endFirstHandle = firstHandle;
  state.endSecondHandle = secondHandle;
}

const std::vector<std::string>& Calls() { return TheState().calls; }

std::vector<std::string> CallsOf(const std::string& name) {
  std::vector<std::string> calls;
  for (const std::string& call : TheState().calls) {
    // Only the text before the first space is compared, so "fsget" does not pick up "fsgetn"
    // calls. A call with no space is compared whole.
    if (call.compare(0, call.find(' '), name) == 0) calls.push_back(call);
  }
  return calls;
}

std::vector<bool> FirstRequestFlags() { return TheState().firstRequests; }

}  // namespace fake
