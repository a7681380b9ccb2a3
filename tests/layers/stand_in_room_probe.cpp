// Compiled with what the program's executable sees, this must fail: the
// program reaches the stand-ins only through its declarations.
#include "store/schema.h"
