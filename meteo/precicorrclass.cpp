#include "precicorrclass.h"

#include <ostream>

#include "core/GridNames.h"
#include "meteointerpol.h"

precicorrclass::precicorrclass(int32_t& error, std::ostream& stream, meteointerpol* const*,
                               const std::vector<std::string>& names,
                               std::string_view controlPath, int32_t count, int32_t regions,
                               const LanduseRecord*, const MultilayerLanduseRecord*)
    : modelobject(stream, controlPath) {
  error = 0;
  try {
    objectName = "precipitation_correction";
    doIt = 1;
    regionCount = regions > 0 ? regions : 1;
    ReadSection();
    if (doIt == 0) return;
    bool found = false;
    for (int32_t i = 1; i <= count && static_cast<size_t>(i) < names.size(); ++i)
      if (names[static_cast<size_t>(i)] == gridname::Precipitation) found = true;
    if (!found) {
      doIt = 0;
      std::FILE* log = std::fopen("modell.log", "a");
      if (log == nullptr) {
        *out << "error opening log-file modell.log";
        throw ErrorCode(61);
      }
      std::fprintf(log,
                   "Es erfolgt keine Niederschlagskorrektur, da [Niederschlag] in %s nicht "
                   "gefunden wurde!\n\n",
                   controlFileName.c_str());
      std::fclose(log);
      return;
    }
    // The correction itself works on the precipitation interpolation's
    // station records, which this version does not read yet.
    *out << "\nthe precipitation correction is switched on, but it is not available in this "
            "version.\nSet do_it to 0 in the section [precipitation_correction].\n";
    throw ErrorCode(errcode::ModuleNotAvailable);
  } catch (const ErrorCode& e) {
    error = e.value;
  } catch (...) {
    error = errcode::OtherException;
  }
}

void precicorrclass::ReadSection() {
  controlFile = std::fopen(controlFileName.c_str(), "r");
  if (controlFile == nullptr) {
    *out << "Fehler beim Oeffnen " << controlFileName << "\n";
    throw ErrorCode(28);
  }
  FindSection("[precipitation_correction]", true);
  ReadValue(controlFile, doIt, "do_it fuer ", line1);
  ReadValue(controlFile, thresholdTemperature, "Grenztemperatur fuer ", line1);
  ReadValue(controlFile, rainConstant, "Konstante Regen fuer ", line1);
  ReadValue(controlFile, rainSlope, "Anstieg Regen fuer ", line1);
  ReadValue(controlFile, snowConstant, "Konstante Schnee fuer ", line1);
  ReadValue(controlFile, snowSlope, "Anstieg Schnee fuer ", line1);
  const int rc = std::fclose(controlFile);
  controlFile = nullptr;
  if (rc != 0) {
    *out << "Fehler beim schliessen " << controlFileName << "\n";
    throw ErrorCode(11);
  }
}

void precicorrclass::Correct() {
  if (doIt == 0) return;
}

void precicorrclass::ClearMemory() { modelobject::ClearMemory(); }
