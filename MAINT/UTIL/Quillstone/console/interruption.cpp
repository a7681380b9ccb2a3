#include "console/interruption.h"

#include <csignal>

static volatile std::sig_atomic_t Interrupted = 0;

static const int kInterruptions[] = {SIGINT, SIGTERM, SIGHUP};

static void OnInterruption(int) { Interrupted = 1; }

void CatchInterruptions() {
  struct sigaction action = {};
  action.sa_handler = OnInterruption;
  sigemptyset(&action.sa_mask);
  // SA_RESTART: a call on the database or the log goes on undisturbed.
  // SA_RESETHAND: the signal's own action is back for the second one.
  action.sa_flags = SA_RESTART | SA_RESETHAND;
  for (const int signal : kInterruptions) {
    // A signal the run was started to ignore (nohup) stays ignored.
    struct sigaction before;
    if (sigaction(signal, nullptr, &before) == 0 &&
        before.sa_handler == SIG_IGN) {
      continue;
    }
    sigaction(signal, &action, nullptr);
  }
}

bool RunInterrupted() { return Interrupted != 0; }
