#pragma once

class ModellApplication;

// The run whose interrupt flag the keyboard-interrupt handler sets; empty
// while no application is current (start-up, between runs), when an
// interrupt ends the process.
void SetCurrentApplication(ModellApplication* app);
ModellApplication* CurrentApplication();
// The SIGINT handler: ignores further interrupts and raises the current
// application's flag from 0 to 1 with one line on standard output.
void OnInterrupt(int signal);
