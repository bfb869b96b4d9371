#include "signals.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>
#include <csignal>

namespace velmora {
namespace {

// Runs a child that installs the policy, then lets `signal` come from outside (this process) and
// from the child itself; returns the child's wait status.
int child_status(int signal, bool from_itself) {
  int ready[2];
  EXPECT_EQ(::pipe(ready), 0);
  pid_t child = ::fork();
  if (child == 0) {
    install_signal_policy();
    char byte = 1;
    (void)!::write(ready[1], &byte, 1);
    if (from_itself) ::raise(signal);
    ::usleep(300 * 1000);  // time for a signal from outside to arrive
    ::_exit(7);
  }
  char byte;
  EXPECT_EQ(::read(ready[0], &byte, 1), 1);
  if (!from_itself) ::kill(child, signal);
  int status = 0;
  ::waitpid(child, &status, 0);
  ::close(ready[0]);
  ::close(ready[1]);
  return status;
}

TEST(SignalPolicy, SignalsFromOutsideNeverEndTheProgramWithACrash) {
  for (int signal : {SIGUSR1, SIGUSR2, SIGALRM, SIGSEGV, SIGABRT, SIGBUS, SIGRTMIN}) {
    int status = child_status(signal, false);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 7) << strsignal(signal);
  }
  // SIGQUIT closes like SIGTERM (here, with no event loop, SIGTERM's default action).
  int status = child_status(SIGQUIT, false);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
}

TEST(SignalPolicy, SignalsTheProcessSendsItselfKeepTheirFormerAction) {
  for (int signal : {SIGUSR1, SIGABRT}) {
    int status = child_status(signal, true);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << strsignal(signal) << " " << status;
  }
}

volatile sig_atomic_t handled = 0;

TEST(SignalPolicy, AClosingSignalDuringStartUpReachesTheHandlerInstalledLater) {
  pid_t child = ::fork();
  if (child == 0) {
    hold_closing_signals();
    ::raise(SIGTERM);  // noted, not fatal
    ::signal(SIGTERM, [](int) { handled = 1; });
    release_closing_signals();
    ::_exit(handled ? 9 : 8);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 9) << status;
}

}  // namespace
}  // namespace velmora
