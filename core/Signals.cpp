/*
 * Switches the process-wide SIGINT action between ignoring, the default and a stored handler;
 * storing a handler arms nothing until SignalInstall runs.
 */
#include "Signals.h"

#include <atomic>
#include <csignal>

namespace {
std::atomic<InterruptHandler> installedHandler{nullptr};

void SetAction(InterruptHandler handler) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  // Without SA_RESTART, a blocking call that the handler interrupts can fail with EINTR.
  action.sa_flags = 0;
  sigaction(SIGINT, &action, nullptr);
}
}  // namespace

void SetInterruptHandler(InterruptHandler handler) { installedHandler = handler; }

void SignalIgnore() { SetAction(SIG_IGN); }

void SignalDefault() { SetAction(SIG_DFL); }

void SignalInstall() {
  InterruptHandler handler = installedHandler.load();
  SetAction(handler != nullptr ? handler : SIG_DFL);
}
