#include "interzeptionsmodellklasse.h"

interzeptionsmodellklasse::interzeptionsmodellklasse(int32_t& error, std::ostream& stream,
                                                     const SubmodelArgs& args)
    : teilmodellklasse(error, stream, args) {
  if (error != 0) return;
  try {
    if (IsOn()) NotAvailable();
  } catch (const ErrorCode& e) {
    error = e.value;
  }
}

void interzeptionsmodellklasse::FlushStatistics() {}
