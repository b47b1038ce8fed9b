// The signals that end a run from outside: every signal whose default action ends the
// process, apart from those that report a fault of the program itself (SIGSEGV, SIGBUS,
// SIGFPE, SIGILL, SIGABRT, SIGTRAP, SIGSYS). While a run lives, each of them that was not
// ignored when the program started removes the run's unfinished outputs and then ends the
// process with its own status (recio/file.cpp). Header only, so that the thread pool can
// start its workers with them blocked without linking the record library.
#pragma once

#include <signal.h>

namespace recio {

inline constexpr int kRunSignals[] = {SIGINT,  SIGTERM, SIGHUP,  SIGPIPE, SIGQUIT,   SIGXFSZ,
                                      SIGXCPU, SIGALRM, SIGUSR1, SIGUSR2, SIGVTALRM, SIGPROF};

inline sigset_t run_signal_set() {
    sigset_t set;
    sigemptyset(&set);
    for (int sig : kRunSignals) sigaddset(&set, sig);
    return set;
}

}  // namespace recio
