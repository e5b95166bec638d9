#pragma once

// Keyboard-interrupt switching around file access. The program entry
// provides the handler; readers restore the default action (an interrupt
// ends the process), writers re-arm the handler when they are done.
using InterruptHandler = void (*)(int);

void SetInterruptHandler(InterruptHandler handler);
// Ignores interrupts while a file is being written.
void SignalIgnore();
void SignalDefault();
void SignalInstall();
