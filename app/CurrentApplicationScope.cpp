/*
 * Stores the application on construction and null on destruction, not a previously current one.
 */
#include "CurrentApplicationScope.h"

#include "Interrupt.h"

CurrentApplicationScope::CurrentApplicationScope(ModellApplication* app) {
  SetCurrentApplication(app);
}

CurrentApplicationScope::~CurrentApplicationScope() { SetCurrentApplication(nullptr); }
