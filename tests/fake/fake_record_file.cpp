// The record-file library of the fake: note files in memory, with the results
// documented in libraries/record_file.h.
#include <cstring>

#include "fake_state.h"
#include "libraries/record_file.h"

namespace fake {
namespace {

void Log(const char* name, int handle, const void* record) {
  TheState().calls.push_back(std::string(name) + " " + std::to_string(handle) +
                             " " + KeyText(KeyOf(record)));
}

// The note file behind `handle`, or nullptr.
NoteFile* FileOf(int handle) {
  State& state = TheState();
  for (size_t i = 0; i < state.files.size(); ++i) {
    if (HandleOf(static_cast<int>(i)) == handle) return &state.files[i];
  }
  return nullptr;
}

// The key number and length the library accepts. Operations without one of
// these arguments pass the accepted value.
constexpr int kKeyNumber = 1;

// Checks the arguments the operations share. Returns 0 when they are sound,
// else the failure to report.
int CheckArguments(const NoteFile* file, int keyNumber, int length) {
  if (file == nullptr) return kFsUnknownHandle;
  if (keyNumber != kKeyNumber) return kFsBadKeyNumber;
  if (length != kNoteRecordLength) return kFsBadLength;
  return 0;
}

// Copies a stored record into the caller's buffer.
int Deliver(const RecordBytes& record, void* buffer) {
  std::memcpy(buffer, record.data(), kNoteRecordLength);
  return kFsRecordRead;
}

}  // namespace
}  // namespace fake

using fake::Op;

int InitMidWare(int option) {
  fake::TheState().calls.push_back("InitMidWare " + std::to_string(option));
  return 0;
}

int fspos(int handle, int keyNumber, const void* record) {
  fake::Log("fspos", handle, record);
  int result;
  if (fake::TakeInjectedFailure(Op::kFspos, &result)) return result;
  fake::NoteFile* file = fake::FileOf(handle);
  result = fake::CheckArguments(file, keyNumber, kNoteRecordLength);
  if (result != 0) return result;

  const fake::NoteKey key = fake::KeyOf(record);
  file->positioned = true;
  file->position = key;
  const auto found = file->records.lower_bound(key);
  if (found == file->records.end()) return kFsPosNothingBehind;
  // lower_bound gives a key not less than `key`: equal unless greater.
  return key < found->first ? kFsPosNearMatch : kFsPosExactMatch;
}

int fsget(int handle, int keyNumber, void* buffer, int length) {
  fake::Log("fsget", handle, buffer);
  int result;
  if (fake::TakeInjectedFailure(Op::kFsget, &result)) return result;
  fake::NoteFile* file = fake::FileOf(handle);
  result = fake::CheckArguments(file, keyNumber, length);
  if (result != 0) return result;
  if (!file->positioned) return kFsNotPositioned;

  const auto found = file->records.lower_bound(file->position);
  if (found == file->records.end()) return kFsNoRecord;
  return fake::Deliver(found->second, buffer);
}

int fsgetn(int handle, int keyNumber, void* buffer, int length) {
  fake::Log("fsgetn", handle, buffer);
  int result;
  if (fake::TakeInjectedFailure(Op::kFsgetn, &result)) return result;
  fake::NoteFile* file = fake::FileOf(handle);
  result = fake::CheckArguments(file, keyNumber, length);
  if (result != 0) return result;

  // Continues from the key in the buffer, whatever was read in between.
  const auto found = file->records.upper_bound(fake::KeyOf(buffer));
  if (found == file->records.end()) return kFsEndOfRecords;
  return fake::Deliver(found->second, buffer);
}

int fsdel(int handle, const void* record, int length) {
  fake::Log("fsdel", handle, record);
  int result;
  if (fake::TakeInjectedFailure(Op::kFsdel, &result)) return result;
  fake::NoteFile* file = fake::FileOf(handle);
  result = fake::CheckArguments(file, fake::kKeyNumber, length);
  if (result != 0) return result;

  return file->records.erase(fake::KeyOf(record)) == 1 ? 0 : kFsKeyNotFound;
}

int fsputs(int handle, const void* record, int length) {
  fake::Log("fsputs", handle, record);
  int result;
  if (fake::TakeInjectedFailure(Op::kFsputs, &result)) return result;
  fake::NoteFile* file = fake::FileOf(handle);
  result = fake::CheckArguments(file, fake::kKeyNumber, length);
  if (result != 0) return result;

  fake::RecordBytes bytes;
  std::memcpy(bytes.data(), record, kNoteRecordLength);
  return file->records.emplace(fake::KeyOf(record), bytes).second
             ? 0
             : kFsDuplicateKey;
}
