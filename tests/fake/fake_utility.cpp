// The utility library of the fake: hands out the fake's note files, records
// errors like the real library and supplies a fixed date and time.
#include <cstdio>
#include <cstring>

#include "fake_state.h"
#include "libraries/utility.h"

namespace {

void Log(const std::string& call) { fake::TheState().calls.push_back(call); }

// Copies `text` into a field of `width` bytes, cut so that the terminator
// fits inside.
void StoreText(char* field, int width, const std::string& text) {
  std::snprintf(field, width, "%s", text.c_str());
}

}  // namespace

int Halden_OpenDBFiles(ErrorInfo* errorInfo, int mode, const char* system) {
  Log("Halden_OpenDBFiles " + std::to_string(mode) + " " + system);
  const fake::State& state = fake::TheState();
  if (!state.openFails) return 0;
  *errorInfo = state.openLeft;
  return state.openResult;
}

bool Halden_GetMultifpMRTX(bool firstRequest, int* firstHandle,
                           int* secondHandle, int option) {
  Log("Halden_GetMultifpMRTX " + std::to_string(firstRequest) + " " +
      std::to_string(option));
  fake::State& state = fake::TheState();
  state.firstRequests.push_back(firstRequest);
  if (firstRequest) state.nextFile = 0;
  if (state.nextFile == state.files.size()) {
    *firstHandle = state.endFirstHandle;
    *secondHandle = state.endSecondHandle;
    return state.endResult;
  }
  const int file = static_cast<int>(state.nextFile++);
  *firstHandle = fake::FirstHandleOf(file);
  *secondHandle = fake::HandleOf(file);
  return true;
}

// Not in the call log: the program asks only to word a message, and the
// tests of call order need not know about it.
int Halden_GetNoteFileName(int handle, char* name, int size) {
  const fake::State& state = fake::TheState();
  const int file = (handle - fake::FirstHandleOf(0)) / 2;
  const bool known = handle >= fake::FirstHandleOf(0) &&
                     file < static_cast<int>(state.files.size());
  std::snprintf(name, size, "%s",
                known ? fake::NoteFileName(file).c_str() : "");
  return known ? 0 : -1;
}

int Halden_CloseDBFiles(ErrorInfo*) {
  Log("Halden_CloseDBFiles");
  return 0;
}

int Halden_RecordError(const char* message, const char* sourceFile, int line,
                       int call, int returnValue, int flag,
                       ErrorInfo* errorInfo) {
  // Copied first: the texts may lie inside `errorInfo` itself.
  const std::string messageText = message;
  const std::string fileText = sourceFile;
  Log("Halden_RecordError " + messageText);
  StoreText(errorInfo->Message, kErrorMessageWidth, messageText);
  StoreText(errorInfo->File, kErrorFileWidth, fileText);
  errorInfo->Line = line;
  errorInfo->Call = call;
  errorInfo->ReturnValue = returnValue;
  errorInfo->Flag = flag;
  return fake::kRecordErrorResult;
}

int Halden_GetDate() {
  Log("Halden_GetDate");
  return fake::kDate;
}

void Halden_FormatDate(int date, char* text) {
  Log("Halden_FormatDate " + std::to_string(date));
  std::snprintf(text, 9, "%08d", date);
}

int Halden_GetTime() {
  Log("Halden_GetTime");
  return fake::kTime;
}

void Halden_FormatTime(int time, char* text, int size, int format) {
  Log("Halden_FormatTime " + std::to_string(time) + " " + std::to_string(size) +
      " " + std::to_string(format));
  // `time` is HHMMSS on the 24-hour clock.
  const int hours = time / 10000;
  const int hours12 = hours % 12 == 0 ? 12 : hours % 12;
  std::snprintf(text, size, "%02d:%02d:%02d %s", hours12, time / 100 % 100,
                time % 100, hours < 12 ? "AM" : "PM");
}
