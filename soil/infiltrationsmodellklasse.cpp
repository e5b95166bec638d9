#include "infiltrationsmodellklasse.h"

#include <ostream>

SubmodelArgs infiltrationsmodellklasse::SoilArgs(const SubmodelArgs& args) {
  SubmodelArgs soil = args;
  soil.sectionName = "soil_model";
  return soil;
}

infiltrationsmodellklasse::infiltrationsmodellklasse(int32_t& error, std::ostream& stream,
                                                     const SubmodelArgs& args)
    : bodenmodellklasse(error, stream, SoilArgs(args)) {
  if (error != 0 || zoneSet.codeToIndex == nullptr) return;
  try {
    ReadInfiltrationSection(args.sectionName);
  } catch (const ErrorCode& e) {
    error = e.value;
  } catch (...) {
    error = errcode::OtherException;
  }
}

void infiltrationsmodellklasse::ReadInfiltrationSection(const std::string& name) {
  *out << "initialisieren " << name << "\n";
  if (controlFile == nullptr) controlFile = std::fopen(controlFileName.c_str(), "r");
  if (controlFile == nullptr) {
    *out << "Fehler beim Oeffnen " << controlFileName << "\n";
    throw ErrorCode(28);
  }
  FindSection("[" + name + "]", true);
  ReadValue(controlFile, ignoranzparameter,
            "ignoranzparameter fuer Infiltrationsmodell, dem Vorfahr vom ", line1);
  if (moduleSwitch == 0 && ignoranzparameter == 1) {
    *out << "------------ Fehler in der Steuerdatei! ----------------\n"
         << "Das Infiltrationsmodell kann nur ausgefuehrt werden, wenn\n"
         << "auch das Bodenmodell ausgefuehrt wird. Da hier das Bodenmodell\n"
         << "nicht ausgefuehrt werden soll, kann das Modell nicht ordentlich\n"
         << "abgearbeitet werden. Ende...\n";
    throw ErrorCode(47);
  }
  if (ignoranzparameter != 0) {
    // The interval follows only for a switch that is not 0 and replaces the
    // combined object's interval.
    float infiltrationInterval = 0;
    ReadValue(controlFile, infiltrationInterval, "Intervall fuer ", line1);
    // The soil model's conversions and its linear storages must share one
    // interval.
    if (infiltrationInterval != interval) {
      *out << "\n-------- error --------\n\nthe time interval " << infiltrationInterval
           << " minutes in the section [" << name << "] differs from the time interval "
           << interval << " minutes in the section [soil_model];\nboth must be the same.\n"
           << "\n-------- error --------\n";
      throw ErrorCode(63);
    }
    interval = infiltrationInterval;
    stepsPerDay = 1440.0f / interval;
    NotAvailable(name);
  }
  if (std::fclose(controlFile) != 0) {
    controlFile = nullptr;
    *out << "Fehler beim schliessen " << controlFileName << "\n";
    throw ErrorCode(11);
  }
  controlFile = nullptr;
}

void infiltrationsmodellklasse::TimeStep(int64_t hour, int64_t day, int64_t month, int64_t year) {
  bodenmodellklasse::TimeStep(hour, day, month, year);
}

void infiltrationsmodellklasse::FlushStatistics() { bodenmodellklasse::FlushStatistics(); }

void infiltrationsmodellklasse::ClearMemory() { bodenmodellklasse::ClearMemory(); }
