/*
 * Turns a keyboard interrupt into a flag the current run polls between steps, or into the signal's
 * default action when no run is current.
 */
#include "Interrupt.h"

#include <unistd.h>

#include <atomic>
#include <csignal>

#include "ModellApplication.h"

namespace {
std::atomic<ModellApplication*> currentApplication{nullptr};
// A lock here could deadlock if the signal arrived during a store on the same thread.
static_assert(std::atomic<ModellApplication*>::is_always_lock_free);
}  // namespace

void SetCurrentApplication(ModellApplication* app) { currentApplication.store(app); }

ModellApplication* CurrentApplication() { return currentApplication.load(); }

// Only async-signal-safe calls: sigaction, raise, write.
void OnInterrupt(int) {
  ModellApplication* app = currentApplication.load();
  if (app == nullptr) {
    // Without the default action restored first, raise would only lead back into this handler.
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    raise(SIGINT);
    return;
  }
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGINT, &ignore, nullptr);
  // A 99, set once Menu has taken a cancel, stays.
  if (app->interruptFlag == 0) {
    app->interruptFlag = 1;
    static const char line[] = "\nCntr-C pressed! please wait...\n\n";
    const ssize_t written = write(STDOUT_FILENO, line, sizeof line - 1);
    (void)written;
  }
}
