// What the signals a user may send do to the program. None of them ends it with a crash:
//
// - SIGTERM, SIGINT and SIGHUP close the window (the shell handles them in its event loop); SIGQUIT
//   sent by another process does the same (it is turned into SIGTERM).
// - SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF, SIGIO, SIGPWR, SIGSTKFLT, SIGXCPU, SIGXFSZ, SIGTRAP,
//   SIGSYS, the real-time signals, and the fault signals SIGSEGV, SIGBUS, SIGILL, SIGFPE and SIGABRT
//   are ignored when another process sends them. When they come from the process itself (the web
//   engine suspends its threads with SIGUSR1; a real fault; abort()) they go where they went before:
//   to the handler installed earlier, or to the default action.
// - SIGPIPE is ignored (a closed standard output must not end the program).
#pragma once

namespace velmora {

// SIGTERM, SIGINT and SIGHUP that arrive during start-up, before the event loop's handlers for them
// exist, are noted (hold) and sent again once those handlers are installed (release): such a signal
// still closes the window, with exit code 0, rather than ending the process by its default action.
void hold_closing_signals();
void release_closing_signals();

// Installs the policy. Call once the web engine has installed its own handlers (after the window
// exists), so that they are kept behind the policy's.
void install_signal_policy();

}  // namespace velmora
