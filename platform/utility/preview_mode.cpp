/*
 * Returns the path in notestore::kPreviewVariable, treating an empty value the same as an unset
 * one.
 */
#include "utility/preview_mode.h"

#include <cstdlib>

#include "store/preview_vfs.h"

namespace utilitylib {

const char* PreviewChangesPath() {
  const char* value = std::getenv(notestore::kPreviewVariable);
  return value != nullptr && *value != '\0' ? value : nullptr;
}

}  // namespace utilitylib
