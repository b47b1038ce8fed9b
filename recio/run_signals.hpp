// The signals that end a run from outside: every signal whose default action ends the
// process, apart from those that report a fault of the program itself (SIGSEGV, SIGBUS,
// SIGFPE, SIGILL, SIGABRT, SIGTRAP, SIGSYS). While a run lives, each of them that was not
// ignored when the program started removes the run's unfinished outputs and then ends the
// process with its own status (recio/file.cpp). Header only, so that the thread pool can
// block them in its workers without linking the record library.
#pragma once

#include <pthread.h>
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

// Blocks the run's signals in the calling thread: they then reach only the main thread,
// whose handler is the one that may run.
inline void block_run_signals() {
    const sigset_t set = run_signal_set();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

}  // namespace recio
