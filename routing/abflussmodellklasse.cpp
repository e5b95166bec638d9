#include "abflussmodellklasse.h"

#include <ostream>

abflussmodellklasse::abflussmodellklasse(int32_t& error, std::ostream& stream,
                                         const SubmodelArgs& args, int32_t, TracerRecord*)
    : teilmodellklasse(error, stream, args) {
  if (error != 0) return;
  // The routing section's own values are read with the routing computation;
  // a switched-on module ends the start-up at its initialisation, after the
  // runoff hand-over has been checked.
  if (IsOn()) CloseSection();
}

void abflussmodellklasse::SetRunoffMatrix(FloatMatrix runoff) {
  if (!IsOn()) return;
  if (runoff == nullptr) {
    *out << "No valid discharges for discharge routing!\n"
            "You have to run the model including at least precipitation interpolation and soil "
            "model\nif discharges are wished.\n";
    throw ErrorCode(43);
  }
  runoffMatrix = runoff;
}

void abflussmodellklasse::InitRouting() {
  if (IsOn()) NotAvailable();
}

void abflussmodellklasse::SetRiverflowTable(const void*) {}

void abflussmodellklasse::ReadStorageFile(const std::string* name, int32_t readControl) {
  storageFileName = name != nullptr ? *name : std::string();
  if (name == nullptr || readControl == 0 || readControl == 2 || readControl == 4) return;
  // Only a soil model that is on hands over a name, and it cannot be on yet.
  NotAvailable();
}

void abflussmodellklasse::FlushStatistics() {}
