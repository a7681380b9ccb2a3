/*
 * The signal handler only stores the signal number in a volatile sig_atomic_t. InterruptionCatcher
 * installs that handler for SIGINT, SIGTERM and SIGHUP and later puts back the earlier actions.
 * Stopped copies the caught signal into g_stopped and names it, and EndIfStopped restores the
 * default action and raises the signal again.
 */
#include "interruption.h"

#include <cstddef>

namespace notedb {

namespace {

struct CaughtSignalName {
  int number;
  const char* name;
};
// The order here matches the slots of previous_, which the constructor and destructor index in
// step.
constexpr CaughtSignalName kCaught[] = {
    {SIGINT, "SIGINT"}, {SIGTERM, "SIGTERM"}, {SIGHUP, "SIGHUP"}};
constexpr size_t kCaughtCount = sizeof kCaught / sizeof kCaught[0];

volatile sig_atomic_t g_caught = 0;
// The signal that a command stopped for; main ends the process by it.
int g_stopped = 0;

void NoteSignal(int signal_number) { g_caught = signal_number; }

}  // namespace

InterruptionCatcher::InterruptionCatcher() {
  struct sigaction action = {};
  action.sa_handler = NoteSignal;
  sigemptyset(&action.sa_mask);
  // SA_RESTART lets a system call interrupted by one of these signals resume instead of failing.
  action.sa_flags = SA_RESTART;
  for (size_t i = 0; i < kCaughtCount; ++i) {
    sigaction(kCaught[i].number, &action, &previous_[i]);
  }
}

InterruptionCatcher::~InterruptionCatcher() {
  for (size_t i = 0; i < kCaughtCount; ++i) {
    sigaction(kCaught[i].number, &previous_[i], nullptr);
  }
}

int CaughtSignal() { return g_caught; }

Status Stopped(const std::string& subject, const std::string& outcome) {
  g_stopped = g_caught;
  const char* name = "a signal";
  for (const CaughtSignalName& caught : kCaught) {
    if (caught.number == g_stopped) name = caught.name;
  }
  return Status::Failure(
      subject, std::string("interrupted by ") + name + "; " + outcome);
}

void EndIfStopped() {
  if (g_stopped == 0) return;
  // The default action is restored and the signal unblocked first, so that raise actually ends the
  // process.
  signal(g_stopped, SIG_DFL);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, g_stopped);
  sigprocmask(SIG_UNBLOCK, &only, nullptr);
  raise(g_stopped);
}

}  // namespace notedb
