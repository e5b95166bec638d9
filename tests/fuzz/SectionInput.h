#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "FuzzOutcome.h"
#include "FuzzWorkDir.h"
#include "NullStream.h"
#include "core/ErrorCode.h"

// One input of a sub-model section target: the control file head + input +
// tail is written to controlFile, the model is built on a fresh catchment,
// a model that set up gets use(model), and every model is released. A
// set-up that ends with 103 (an exception that is no ErrorCode) is a
// finding, named after what.
template <typename Model, typename Catchment, typename Use>
void RunSectionInput(const uint8_t* data, size_t size, const std::string& head,
                     const std::string& tail, const std::string& controlFile, const char* what,
                     Use&& use) {
  const FuzzWorkDir::Scope inside;
  std::string text = head;
  text.append(reinterpret_cast<const char*>(data), size);
  text += tail;
  FuzzWorkDir::Write(controlFile, reinterpret_cast<const uint8_t*>(text.data()), text.size());
  NullStream out;
  {
    Catchment catchment(out);
    int32_t error = 0;
    Model model(error, out, catchment.Args());
    if (error == errcode::OtherException) {
      std::fprintf(stderr, "\nfinding: the %s ended with 103\n", what);
      std::abort();
    }
    if (error == 0) ErrorCodeOf([&] { use(model); });
    ErrorCodeOf([&] { model.ClearMemory(); });
  }
  FuzzWorkDir::Clean();
}
