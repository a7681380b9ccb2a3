// Interruptions of a command that writes a database: SIGINT, SIGTERM and
// SIGHUP are caught and noted instead of ending the process half-way, so that
// the command can undo what it began and say so. main then ends the process
// by the same signal, so that a calling shell sees the interruption.
#ifndef TOOLS_NOTEDB_INTERRUPTION_H_
#define TOOLS_NOTEDB_INTERRUPTION_H_

#include <signal.h>

#include <string>

#include "status.h"

namespace notedb {

// Catches the three signals while it lives and restores what was there
// before when it goes. A signal noted meanwhile stays noted.
class InterruptionCatcher {
 public:
  InterruptionCatcher();
  ~InterruptionCatcher();
  InterruptionCatcher(const InterruptionCatcher&) = delete;
  InterruptionCatcher& operator=(const InterruptionCatcher&) = delete;

 private:
  struct sigaction previous_[3];  // SIGINT, SIGTERM, SIGHUP
};

// The signal caught so far, 0 while none came. Safe to call at any time,
// also from a callback that SQLite makes while a statement runs.
int CaughtSignal();

// The failure of a command that stopped because of CaughtSignal(): names the
// signal and says `outcome` (what is left, e.g. "nothing was written"), and
// has EndIfStopped end the process by that signal.
Status Stopped(const std::string& subject, const std::string& outcome);

// When a command returned Stopped, ends the process by the signal that
// stopped it, with the signal's default action; returns otherwise. For main,
// once the message is printed.
void EndIfStopped();

}  // namespace notedb

#endif  // TOOLS_NOTEDB_INTERRUPTION_H_
