/*
 * Takes the database path from the environment variable, else the default name.
 */
#include "utility/database_path.h"

#include <cstdlib>

namespace utilitylib {

std::string DatabasePath() {
  const char* value = std::getenv(kDatabasePathVariable);
  return value != nullptr && *value != '\0' ? value : kDefaultDatabaseName;
}

}  // namespace utilitylib
