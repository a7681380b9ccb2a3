/*
 * Formats printf-style text into fixed buffers; the variadic form hands its arguments to the
 * va_list form, which zeroes the buffer first.
 */
#include "fixed_text.h"

#include <cstdio>
#include <cstring>

void FormatFixedText(char* buffer, size_t size, const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  FormatFixedTextV(buffer, size, format, arguments);
  va_end(arguments);
}

void FormatFixedTextV(char* buffer, size_t size, const char* format,
                      va_list arguments) {
  std::memset(buffer, 0, size);
  std::vsnprintf(buffer, size, format, arguments);
}
