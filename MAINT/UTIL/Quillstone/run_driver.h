// The whole repair run, from the start line to the totals.
#ifndef QUILLSTONE_RUN_DRIVER_H_
#define QUILLSTONE_RUN_DRIVER_H_

// Runs the repair once over every note file the utility library hands out.
// Every failure of a database call ends the run with the fatal-error block
// in the run log; the work done before it stays. Returns the exit status,
// which is 0 on every path.
int RunQuillstone();

#endif  // QUILLSTONE_RUN_DRIVER_H_
