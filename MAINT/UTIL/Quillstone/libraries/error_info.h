// The error record shared with the utility library. The layout is fixed by
// the library: 400 bytes, no padding, integers in the host's (little-endian)
// order. Texts are zero-terminated inside their fields.
#ifndef QUILLSTONE_LIBRARIES_ERROR_INFO_H_
#define QUILLSTONE_LIBRARIES_ERROR_INFO_H_

#include <cstddef>
#include <cstdint>

constexpr int kErrorMessageWidth = 128;
constexpr int kErrorFileWidth = 256;

struct ErrorInfo {
  char Message[kErrorMessageWidth];  // the failure message
  char File[kErrorFileWidth];        // source file of the failing call
  int32_t Line;                      // source line of the failing call
  int32_t Call;                      // call number
  int32_t ReturnValue;               // the failing call's result
  int32_t Flag;
};

static_assert(sizeof(ErrorInfo) == 400, "ErrorInfo is 400 bytes");
static_assert(offsetof(ErrorInfo, Message) == 0, "Message at 0");
static_assert(offsetof(ErrorInfo, File) == 128, "File at 128");
static_assert(offsetof(ErrorInfo, Line) == 384, "Line at 384");
static_assert(offsetof(ErrorInfo, Call) == 388, "Call at 388");
static_assert(offsetof(ErrorInfo, ReturnValue) == 392, "ReturnValue at 392");
static_assert(offsetof(ErrorInfo, Flag) == 396, "Flag at 396");

#endif  // QUILLSTONE_LIBRARIES_ERROR_INFO_H_
