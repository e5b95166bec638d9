#pragma once

class ModellApplication;

// Makes an application the current one for the keyboard-interrupt handler
// and empties the current application when it ends. Declared after the
// owner of the application, it ends first, also while a failure unwinds:
// the handler never sees an application that is being destroyed.
class CurrentApplicationScope {
 public:
  explicit CurrentApplicationScope(ModellApplication* app);
  ~CurrentApplicationScope();
  CurrentApplicationScope(const CurrentApplicationScope&) = delete;
  CurrentApplicationScope& operator=(const CurrentApplicationScope&) = delete;
};
