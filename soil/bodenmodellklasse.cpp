#include "bodenmodellklasse.h"

bodenmodellklasse::bodenmodellklasse(int32_t& error, std::ostream& stream,
                                     const SubmodelArgs& args)
    : teilmodellklasse(error, stream, args) {
  if (error != 0) return;
  try {
    if (IsOn()) NotAvailable();
  } catch (const ErrorCode& e) {
    error = e.value;
  }
}

FloatMatrix bodenmodellklasse::GetRunoffMatrix() const { return nullptr; }
const std::string* bodenmodellklasse::GetStorageFileName() const { return nullptr; }
void bodenmodellklasse::FlushStatistics() {}
