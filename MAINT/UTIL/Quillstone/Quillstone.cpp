// The pre-11.0 repair of history note titles. Takes no arguments.
#include "run_driver.h"

int main() { return RunQuillstone(); }
