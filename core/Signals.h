#pragma once

// Keyboard-interrupt switching around file access. The program entry
// provides the handler; readers restore the default action (an interrupt
// ends the process), writers re-arm the handler when they are done.
using InterruptHandler = void (*)(int);

void SetInterruptHandler(InterruptHandler handler);
// Interrupts are ignored while a file is read or written.
void SignalIgnore();
void SignalDefault();
void SignalInstall();
