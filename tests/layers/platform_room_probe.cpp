// Compiled with what notedb and the benchmark see (the store and the
// stand-ins' calls), this must fail: of platform/ they include the store's
// headers alone, and reach the record-file library only through its
// declarations.
#include "record_file/record_file_session.h"
