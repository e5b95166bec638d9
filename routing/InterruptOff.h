#pragma once
#include "core/Signals.h"

// Keeps the keyboard interrupt ignored while an element writes its output
// file and re-arms the handler afterwards, also when the write fails.
class InterruptOff {
 public:
  InterruptOff() { SignalIgnore(); }
  ~InterruptOff() { SignalInstall(); }
  InterruptOff(const InterruptOff&) = delete;
  InterruptOff& operator=(const InterruptOff&) = delete;
};
