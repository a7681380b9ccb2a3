#include <cstring>

#include "libraries/utility.h"

namespace {

// Stores `text` into a field of `width` bytes: at most width - 1 characters,
// the rest zero, so the terminator is always inside. A null text stores "".
// `text` may be the field itself (the program hands back the record's own
// texts after a failed open), hence memmove before the zero fill.
void StoreText(char* field, size_t width, const char* text) {
  const size_t length = text != nullptr ? strnlen(text, width - 1) : 0;
  if (length > 0) std::memmove(field, text, length);
  std::memset(field + length, 0, width - length);
}

}  // namespace

int Halden_RecordError(const char* message, const char* sourceFile, int line,
                       int call, int returnValue, int flag,
                       ErrorInfo* errorInfo) {
  if (errorInfo != nullptr) {
    StoreText(errorInfo->Message, sizeof errorInfo->Message, message);
    StoreText(errorInfo->File, sizeof errorInfo->File, sourceFile);
    errorInfo->Line = line;
    errorInfo->Call = call;
    errorInfo->ReturnValue = returnValue;
    errorInfo->Flag = flag;
  }
  // The integer the program throws: never 0, which would read as success.
  return returnValue != 0 ? returnValue : -1;
}
