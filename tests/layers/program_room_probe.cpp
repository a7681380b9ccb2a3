// Compiled with what the stand-ins, notedb and the tests of them see, this
// must fail: the program's rooms are not theirs to include.
#include "notes/note_scan.h"
