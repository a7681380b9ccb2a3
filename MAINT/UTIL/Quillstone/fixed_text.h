// Formatting into the program's fixed-size text buffers.
#ifndef QUILLSTONE_FIXED_TEXT_H_
#define QUILLSTONE_FIXED_TEXT_H_

#include <cstdarg>
#include <cstddef>

// Zero-fills `buffer` (`size` bytes), then formats into it with printf
// rules. A text that does not fit is cut; the buffer always ends with a
// terminator.
__attribute__((format(printf, 3, 4))) void FormatFixedText(char* buffer,
                                                           size_t size,
                                                           const char* format,
                                                           ...);

// The same, with the arguments in `arguments`.
__attribute__((format(printf, 3, 0))) void FormatFixedTextV(char* buffer,
                                                            size_t size,
                                                            const char* format,
                                                            va_list arguments);

#endif  // QUILLSTONE_FIXED_TEXT_H_
