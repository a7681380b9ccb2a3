// Compiled with what the stand-ins, notedb and the tests of them see: the
// libraries' declarations and the record layout must all be there.
#include "libraries/error_info.h"
#include "libraries/note_layout.h"
#include "libraries/record_file.h"
#include "libraries/utility.h"
