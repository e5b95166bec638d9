#include <cmath>
#include <cstdio>
#include <ostream>
#include <sstream>

#include "bodenmodellklasse.h"

namespace {

const char* const kGroupingHint =
    "\npossible error by using the same parameters\nfor groups of subbasins:\nat least the first "
    "AND the last subbasin code have\nto be specified with all their parameters like this:\n(if "
    "the smallest code is 1 and the largest code is 8)\n1\t8\n3\t3\n8\t8\n14\t14\n0.4\t0.4\n0.01"
    "\t0.01\n0.1\t0.1\n..\t..\nThen, to all subcatchments with zone-codes ranging from 1 to 7 the "
    "\nparameters of subbasin 1 will be assigned!\n";

// Rows of the table in their order; labels as the reading errors name them.
enum Row { kRowM, kRowTkorr, kRowKkorr, kRowQD, kRowSHmax, kRowQI, kRowQBB, kRowAlpha,
           kRowQBBini, kRowSUZini, kRowSDini, kRowPgrenz, kRowRrueck, kRowQDsnow, kRows };
constexpr const char* kRowLabels[kRows] = {"m",     "Tkorr",  "Kkorr",  "k_ELS_QD", "SHmax",
                                           "k_ELS_QI", "k_ELS_QBB", "alpha", "QBBini", "SUZini",
                                           "SDini", "Pgrenz", "Rrueck", "QDsnow"};

// A recession constant in hours (0 or above) as minutes; below 0.001 h one
// hour.
float Minutes(float hours) { return hours >= 0.001 ? static_cast<float>(hours * 60.0) : 60.0f; }

}  // namespace

void bodenmodellklasse::TableError(const std::string& text) {
  *out << "\n-----------------error------------\n" << text << kGroupingHint;
  throw ErrorCode(10);
}

std::vector<int32_t> bodenmodellklasse::ReadCodeRow() {
  const int32_t n = zoneSet.count;
  const int32_t smallest = soilcells::CodeOf(static_cast<float>(subbasinTable[1].zonenwert));
  const int32_t largest = zoneSet.largestCode;
  std::vector<int32_t> marks(static_cast<size_t>(n) + 1, 0);
  int32_t prev = smallest;
  int32_t last = n + 1;  // named by the first reading error
  bool first = true;
  for (;;) {
    int32_t c = 0;
    if (ReadItem(controlFile, c) != 1)
      TableError("error reading code[" + std::to_string(last) + "] for " + objectName);
    if (c <= 0 || c > largest || subbasinMap[static_cast<size_t>(c)] == 0)
      TableError("error! there is no code " + std::to_string(c) + " (from " + controlFileName +
                 ") for a subbasin in " + objectName);
    // A code out of order would take the column of the code before it.
    if (!first && c <= last)
      TableError("error! the code " + std::to_string(c) + " (from " + controlFileName +
                 ") is not above the code " + std::to_string(last) + " read before it in " +
                 objectName);
    const int32_t i = subbasinMap[static_cast<size_t>(c)];
    const int32_t p = subbasinMap[static_cast<size_t>(prev)];
    marks[static_cast<size_t>(i)] = c;
    if (i > p + 1) {
      if (prev > smallest || marks[1] > 0) {
        for (int32_t k = p + 1; k < i; ++k) marks[static_cast<size_t>(k)] = -1;
      } else {
        // The first column belongs to the smallest code and everything up to c.
        marks[1] = smallest;
        for (int32_t k = 2; k <= i; ++k) marks[static_cast<size_t>(k)] = -1;
      }
    }
    prev = c;
    last = c;
    first = false;
    if (c >= largest) break;
  }
  ReadRestOfLine(controlFile, line1);
  return marks;
}

void bodenmodellklasse::ReadParameterRow(std::vector<float>& values,
                                         const std::vector<int32_t>& marks, const char* label,
                                         int32_t row) {
  const int32_t n = zoneSet.count;
  const float dt = interval;
  values[0] = 0;
  for (int32_t k = 1; k <= n; ++k) {
    const int32_t mark = marks[static_cast<size_t>(k)];
    if (mark <= 0) {
      values[static_cast<size_t>(k)] = values[static_cast<size_t>(k) - 1];
      continue;
    }
    float v = 0;
    if (ReadItem(controlFile, v) != 1)
      TableError(std::string("error reading ") + label + "[" + std::to_string(mark) + "] for " +
                 objectName);
    // Rrueck scales the reinfiltration r = SIF x (SIF / SHmax) x Rrueck and
    // QDsnow takes its share s = input x QDsnow out of the input: above 1
    // they would take more than the storage or the input holds, below 0
    // they would give it back from nothing. Storages, rates and scalings
    // below 0 turn a flow or a storage into negative water. SDini, a deficit
    // in units of the usable field capacity, may exceed 1 (a deep soil); a
    // negative mean deficit would make the baseflow Q0 x exp(-SD / m) grow
    // without bound. The recession constants below 0 are no durations.
    const bool share = row == kRowRrueck || row == kRowQDsnow;
    const bool notNegative = row == kRowKkorr || row == kRowSHmax || row == kRowAlpha ||
                             row == kRowQBBini || row == kRowSUZini || row == kRowPgrenz ||
                             row == kRowSDini || row == kRowQD || row == kRowQI ||
                             row == kRowQBB;
    if ((share && !(v >= 0 && v <= 1)) || (notNegative && !(v >= 0))) {
      *out << label << " for subbasin " << mark << " in " << objectName << " is " << v
           << ", but must be " << (share ? "a share within 0 and 1" : "0 or above") << "\n";
      throw ErrorCode(10);
    }
    float held = v;
    switch (row) {
      case kRowM:
        if (!(v > 0)) {
          *out << "recession parameter m for subbasin " << mark << " is negative! (" << v << ")\n";
          throw ErrorCode(errcode::Memory);
        }
        held = v * 1000.0f;
        break;
      case kRowTkorr:
        // ln(Tkorr) gives the baseflow at zero deficit.
        if (!(v >= 0)) {
          *out << "transmissivity scaling Tkorr for subbasin " << mark << " is negative! (" << v
               << ")\n";
          throw ErrorCode(errcode::Memory);
        }
        break;
      case kRowQD:
      case kRowQBB:
        held = Minutes(v);
        break;
      case kRowQI:
        held = std::exp(-dt / Minutes(v));
        break;
      case kRowAlpha:
        held = (v * dt) / 60.0f;
        break;
      case kRowPgrenz:
        held = static_cast<float>(v * std::pow(dt / 60.0, 0.6));
        break;
      default:
        break;
    }
    values[static_cast<size_t>(k)] = held;
  }
  ReadRestOfLine(controlFile, line1);
}

void bodenmodellklasse::ReadParameterTable() {
  const std::vector<int32_t> marks = ReadCodeRow();
  std::vector<float>* rows[kRows] = {
      &parameters.m,        &parameters.Tkorr,     &parameters.Kkorr,    &parameters.k_ELS_QD,
      &parameters.SD_QI_lim, &parameters.k_ELS_QI, &parameters.k_ELS_QBB, &parameters.alpha,
      &parameters.QBBini,   &parameters.anffuell,  &parameters.anfdefi,  &parameters.Pgrenz,
      &parameters.rueck,    &parameters.SR_Anteil};
  for (int32_t r = 0; r < kRows; ++r) ReadParameterRow(*rows[r], marks, kRowLabels[r], r);
  for (int32_t k = 1; k <= zoneSet.count; ++k)
    parameters.code[static_cast<size_t>(k)] = static_cast<float>(
        soilcells::CodeOf(static_cast<float>(subbasinTable[static_cast<size_t>(k)].zonenwert)));
  state.QBB = parameters.QBBini;

  ReadValue(controlFile, settings.StorageReadFlag,
            "read control parameter for storage grids for ", line1);
  ReadValue(controlFile, settings.StorageFileName, "name of the storage content file ", line1);
  storageReadControl = settings.StorageReadFlag;
  const int rc = std::fclose(controlFile);
  controlFile = nullptr;
  if (rc != 0) {
    *out << "Steuerdatei " << controlFileName << " laesst sich nicht schliessen\n";
    throw ErrorCode(11);
  }
}
