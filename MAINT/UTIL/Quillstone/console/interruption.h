// Interruptions of a run (SIGINT, SIGTERM, SIGHUP). A run that is
// interrupted finishes the note it is rewriting, writes its fix line and
// stops before the next record, so that no retitled note lacks its line. A
// second interruption ends the process at once, as the signal would have
// without this: the note being rewritten then stays whole under its old
// title, as after a kill.
#ifndef QUILLSTONE_CONSOLE_INTERRUPTION_H_
#define QUILLSTONE_CONSOLE_INTERRUPTION_H_

// Catches the three signals from now on, each once.
void CatchInterruptions();

// Whether an interruption has arrived since CatchInterruptions.
bool RunInterrupted();

#endif  // QUILLSTONE_CONSOLE_INTERRUPTION_H_
