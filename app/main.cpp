// Program entry: one run per control file, one after the other.
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <iostream>
#include <memory>
#include <string>

#include "CurrentApplicationScope.h"
#include "Interrupt.h"
#include "ModellApplication.h"
#include "core/Signals.h"

namespace {

// std::exit destroys no local objects, so this is called from the handlers of main, where
// unwinding has already destroyed the run.
[[noreturn]] void Abort(int32_t code) {
  std::cout << "Execption " << code << " caught at top level!" << std::endl;
  std::cout << "Program aborted with exit code " << code << std::endl;
  std::fflush(nullptr);
  std::exit(code);
}

void Banner() {
  std::cout << "\n" << std::string(76, '-') << "\n"
            << "Talvo v. "
            << "Gradflow 8.2.01, last change: $Date: 9.11.08 16:40 $, $Revision: 79 $, compiled at "
               "Nov  9 2008, 16:57:30"
            << "\n"
            << "talvorun: spatially distributed water balance of a catchment\n"
            << "Each control file given on the command line is one complete run.\n"
            << "Best wishes for Your application!\n"
            << "\n"
            << std::string(75, '-') << "\n";
}

}  // namespace

int main(int argc, char** argv) {
  SetCurrentApplication(nullptr);
  SetInterruptHandler(OnInterrupt);
  Banner();
  int32_t exitCode = 0;
  try {
    // Without arguments there is still one pass, with index 0; with arguments, passes 0 and 1 take
    // argv entries 1 and 2.
    const int passes = argc > 1 ? argc - 1 : 1;
    for (int pass = 0; pass < passes; ++pass) {
      const int index = argc > 1 ? pass + 1 : 0;
      // An interrupt while a run is being built ends the program.
      SignalDefault();
      // Built anew in each pass and destroyed at its end, before the next run is built.
      auto app = std::make_unique<ModellApplication>(std::cout, argc, argv, index);
      // Ends before app: a failed run is no longer current when it is destroyed.
      const CurrentApplicationScope current(app.get());
      exitCode = 0;
      SignalInstall();
      // A non-zero result does not end the loop, so the program's exit code is that of the last
      // run.
      exitCode = app->run();
      // Inside the try block, so an ErrorCode thrown by the release still becomes the exit code.
      app->ClearMemory();
      SignalDefault();
    }
  } catch (const ErrorCode& e) {
    // One failed run ends the program: the control files after it are not started.
    Abort(e.value);
  } catch (const std::exception& e) {
    std::cout << "unexpected failure: " << e.what() << std::endl;
    Abort(errcode::OtherException);
  } catch (...) {
    std::cout << "unexpected failure" << std::endl;
    Abort(errcode::OtherException);
  }
  std::cout << "exitcode " << exitCode << std::endl;
  return exitCode;
}
