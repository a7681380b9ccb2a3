// Which file Halden_OpenDBFiles opens.
#ifndef PLATFORM_UTILITY_DATABASE_PATH_H_
#define PLATFORM_UTILITY_DATABASE_PATH_H_

#include <string>

namespace utilitylib {

constexpr char kDatabasePathVariable[] = "HALDEN_DB";
constexpr char kDefaultDatabaseName[] = "halden.db";

// The value of kDatabasePathVariable when it is set and not empty, else
// kDefaultDatabaseName (relative: in the working directory).
std::string DatabasePath();

}  // namespace utilitylib

#endif  // PLATFORM_UTILITY_DATABASE_PATH_H_
