/*
 * Routes the listed signals through one SA_SIGINFO handler that ignores those sent by another
 * process (turning SIGQUIT into SIGTERM) and passes self-sent ones to whatever disposition was in
 * place when the policy was installed. Closing signals that arrive during start-up are only noted
 * by a plain handler, then raised again on release. install_signal_policy acts once; hold must
 * come before release.
 */
#include "signals.h"

#include <unistd.h>
#include <csignal>

namespace velmora {

namespace {

// Indexed by signal number and filled by install_signal_policy with the disposition each signal
// had before.
struct sigaction previous[NSIG];

bool is_fault(int signal) {
  return signal == SIGSEGV || signal == SIGBUS || signal == SIGILL || signal == SIGFPE || signal == SIGTRAP ||
         signal == SIGSYS;
}

// Async-signal-safe: only getpid, kill, raise and sigaction.
void on_signal(int signal, siginfo_t* info, void* context) {
  // kill, sigqueue and tgkill give si_code <= 0; faults raised by the kernel give a positive code.
  const bool from_elsewhere = info != nullptr && info->si_code <= 0 && info->si_pid != ::getpid();
  if (from_elsewhere) {
    if (signal == SIGQUIT) ::kill(::getpid(), SIGTERM);
    return;
  }
  const struct sigaction& before = previous[signal];
  if ((before.sa_flags & SA_SIGINFO) != 0) {
    if (before.sa_sigaction != nullptr) before.sa_sigaction(signal, info, context);
    return;
  }
  if (before.sa_handler == SIG_IGN) return;
  if (before.sa_handler != SIG_DFL) {
    before.sa_handler(signal);
    return;
  }
  // The default action: restored, then taken. A real fault takes it when the instruction runs again.
  ::sigaction(signal, &before, nullptr);
  if (!(is_fault(signal) && info != nullptr && info->si_code > 0)) ::raise(signal);
}

constexpr int kClosingSignals[] = {SIGTERM, SIGINT, SIGHUP};
// Set by the note handler and read by release; 0 means no closing signal came.
volatile sig_atomic_t early_closing_signal = 0;

}  // namespace

void hold_closing_signals() {
  struct sigaction note {};
  note.sa_handler = [](int signal) { early_closing_signal = signal; };
  sigemptyset(&note.sa_mask);
  for (int signal : kClosingSignals) ::sigaction(signal, &note, nullptr);
}

void release_closing_signals() {
  // The event loop's handlers have replaced the note by now.
  if (int signal = early_closing_signal) ::raise(signal);
}

void install_signal_policy() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  ::signal(SIGPIPE, SIG_IGN);
  int signals[] = {SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF, SIGIO,  SIGPWR, SIGSTKFLT,
                   SIGXCPU, SIGXFSZ, SIGTRAP, SIGSYS,  SIGSEGV,   SIGBUS,  SIGILL, SIGFPE, SIGABRT};
  struct sigaction ours {};
  ours.sa_sigaction = on_signal;
  ours.sa_flags = SA_SIGINFO | SA_RESTART;
  sigemptyset(&ours.sa_mask);
  auto take = [&](int signal) { ::sigaction(signal, &ours, &previous[signal]); };
  for (int signal : signals) take(signal);
  for (int signal = SIGRTMIN; signal <= SIGRTMAX; ++signal) take(signal);
}

}  // namespace velmora
