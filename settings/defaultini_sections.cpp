// The general sections of the control file.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <ostream>

#include "ZoneLimits.h"
#include "defaultini.h"

namespace {
constexpr size_t kMaxMeteoName = 200;

// Skips the blanks before the next item of the current line; false when the
// line or the file ends first, so that an item missing from its line is not
// taken from the next one.
bool MoreOnLine(std::FILE* file) {
  // An int, not a char, so that EOF stays distinct from the character codes.
  int c;
  do {
    c = std::getc(file);
  } while (c != EOF && c != '\n' && std::isspace(static_cast<unsigned char>(c)));
  if (c == EOF) return false;
  // The character is put back even if it is the newline, so the caller can still read the item or
  // the rest of this line. For "a.grd" followed by blanks and a line end the result is false, and
  // the newline stays unread.
  std::ungetc(c, file);
  return c != '\n';
}
}  // namespace

// Reads one item whose absence is tolerated: it becomes 0 or an empty string. Only an item that
// ReadItem reports as kValueRefused is an error.
template <typename T>
T defaultini::ReadUnchecked(std::FILE* file, std::string_view label) {
  T value{};
  const int n = ReadItem(file, value);
  if (n == kValueRefused) ControlFileError(label, objectName);
  // Drops whatever a failed read may have left in value.
  if (n != 1) value = T{};
  // Consumes the line in either case, so the next read starts on the following line.
  ReadRestOfLine(file, line1);
  return value;
}

// The strict counterpart of ReadUnchecked: a missing item is an error, and the rest of the line
// stays unread, so the next read continues right behind the value.
template <typename T>
void defaultini::ReadBare(std::FILE* file, T& value, std::string_view label) {
  if (ReadItem(file, value) != 1) ControlFileError(label, objectName);
}

// The irrigation sections read their switch and count the same way.
template int32_t defaultini::ReadUnchecked<int32_t>(std::FILE* file, std::string_view label);

// Opens the compiled copy, reads five sections into settings and closes it again.
// [meteo_data_count] has to come before [meteo_names], because the count sizes the name list and
// bounds its loop.
void defaultini::ReadOutputAndMeteoSettings() {
  OpenCompiledCopy("Fehler beim Oeffnen ", 28);
  std::FILE* f = controlFile;
  ModelSettings& s = settings;

  FindSection("[output_interval]", true);
  ReadValue(f, s.progressInterval, "output control", line1);
  // Any nonzero number switches this on, so 2 is stored as 1. The third switch below is stricter:
  // there 2 is stored as 0.
  s.reportSwitch = ReadUnchecked<int32_t>(f, "report switch in [output_interval] for ") != 0 ? 1 : 0;
  s.thirdSwitch = ReadUnchecked<int32_t>(f, "third switch in [output_interval] for ") == 1 ? 1 : 0;
  s.minToIntEnd = ReadUnchecked<float>(f, "min_to_int_end in [output_interval] for ");
  // min_to_int_end divides and shifts every later date: it must be a number.
  if (!std::isfinite(s.minToIntEnd))
    ControlFileError("min_to_int_end (minutes, a finite number) in [output_interval] for ",
                     objectName);
  // A negative value counts as 0, which is also what a missing item gives.
  if (s.minToIntEnd < 0) s.minToIntEnd = 0;

  FindSection("[output_list]", true);
  ReadBare(f, s.outputListCount, "number of subbasins in output list");
  // Strictly ascending codes of at most kMaxZones zones: a larger count is
  // a typing error and must not size the list.
  if (s.outputListCount > kMaxZones) {
    *out << "the output list names " << s.outputListCount << " subbasins, but a zone grid has "
         << "at most " << kMaxZones << " zones\n";
    ControlFileError("number of subbasins in output list", objectName);
  }
  // A count of 0 or below leaves the list empty and is no error.
  s.outputList.clear();
  if (s.outputListCount > 0) {
    // Slot 0 is unused: 3 codes take 4 elements, with the codes in 1 to 3.
    s.outputList.assign(static_cast<size_t>(s.outputListCount) + 1, 0);
    for (int32_t k = 1; k <= s.outputListCount; ++k)
      ReadValue(f, s.outputList[static_cast<size_t>(k)], "codes in output-list", line1);
    // Each code is compared with its successor, so the loop stops one short of the count. Equal
    // codes are refused as well: 3, 5, 5 fails at k = 2.
    for (int32_t k = 1; k < s.outputListCount; ++k) {
      if (s.outputList[static_cast<size_t>(k)] >= s.outputList[static_cast<size_t>(k) + 1]) {
        *out << "\nError in control file: order of subbasin codes in output_list!\n"
                "if output should be written for a specified set of subbasins,\n"
                "(specified by a statcode of 5 for averaging in time or 6 for summing in time)\n"
                "than the codes has to be arranged in ascendend order\n"
                ".look in [output_list]\n";
        throw ErrorCode(97);
      }
    }
  }

  FindSection("[coordinates]", true);
  ReadValue(f, s.latitude, "geographic latitude", line1);
  ReadValue(f, s.longitude, "geographic longitude", line1);
  ReadValue(f, s.referenceMeridian, "reference meridian", line1);
  ReadValue(f, s.timeShift, "time shift of data time to lokal time", line1);

  FindSection("[meteo_data_count]", true);
  ReadBare(f, s.meteoCount, "number of meteorological variables");
  // Must be refused before the name list is sized: -2 cast to size_t would ask for a huge list.
  // The code below counts on ControlFileError not returning.
  if (s.meteoCount < 0) {
    *out << "the number of meteorological variables must not be negative (read: "
         << s.meteoCount << ")\n";
    ControlFileError("number of meteorological variables", objectName);
  }
  // Every variable's interpolation takes one grid-store entry.
  int32_t freeEntries = kGridStoreLimit - 1;
  // Without a store yet, the full number of usable entries counts as free; otherwise an entry is
  // free if it has no internal name.
  if (gridStore != nullptr) {
    freeEntries = 0;
    for (int32_t i = 1; i < kGridStoreLimit; ++i)
      if (gridStore[i].internalName.empty()) ++freeEntries;
  }
  if (s.meteoCount > freeEntries) {
    *out << "the number of meteorological variables must not exceed the " << freeEntries
         << " free entries of the grid store (read: " << s.meteoCount << ")\n";
    ControlFileError("number of meteorological variables", objectName);
  }

  FindSection("[meteo_names]", true);
  s.meteoNames.assign(static_cast<size_t>(s.meteoCount) + 1, std::string());
  for (int32_t k = 1; k <= s.meteoCount; ++k) {
    std::string& name = s.meteoNames[static_cast<size_t>(k)];
    // A missing name is stored as an empty string rather than refused. A name of exactly 200
    // characters still passes the length check.
    name = ReadUnchecked<std::string>(f, "meteo names for ");
    if (name.size() > kMaxMeteoName) {
      *out << "name of meteorological variable " << k << " longer than " << kMaxMeteoName
           << " characters\n";
      ControlFileError("names of meteorological variables", objectName);
    }
  }
  CloseCompiledCopy("error closing ");
}

// Enters names into the grid store without loading data. It reads from controlFile without opening
// it, so the file must be open at the call. The zone grid takes entry 1 and the elevation model
// entry 2.
void defaultini::ReadZoneAndStandardGrids() {
  std::FILE* f = controlFile;
  std::string name;

  FindSection("[zone_grid]", true);
  ReadValue(f, name, " Name fuer ", line1);
  gridStore[1].fileName = name;
  gridStore[1].internalName = gridname::ZoneGrid;

  FindSection("[elevation_model]", true);
  ReadValue(f, name, " Name fuer ", line1);
  gridStore[2].fileName = name;
  gridStore[2].internalName = gridname::ElevationModel;

  FindSection("[standard_grids]", true);
  ReadValue(f, standardGridCount, "Anzahl der Grids fuer ", line1);
  // Entries 3.. hold the standard grids; the store has 499 usable entries.
  if (standardGridCount < 0 || standardGridCount > kGridStoreLimit - 3) {
    *out << "the number of standard grids must lie between 0 and " << kGridStoreLimit - 3
         << " (read: " << standardGridCount << ")\n";
    ControlFileError("Anzahl der Grids fuer ", objectName);
  }
  for (int32_t j = 1; j <= standardGridCount; ++j) {
    std::string file, internal;
    int32_t fill = 0;
    // The three items must stand on one line. The tests run left to right, so MoreOnLine is asked
    // between two reads, and the first failure stops the reading.
    if (ReadItem(f, file) != 1 || !MoreOnLine(f) || ReadItem(f, internal) != 1 ||
        !MoreOnLine(f) || ReadItem(f, fill) != 1 || internal.size() > kMaxInternalName) {
      ControlFileError(
          "\nFehler beim Lesen des Standard-Gridnamens oder des Groessenbezeichners " +
              std::to_string(j) + " in\n",
          objectName);
    }
    ReadRestOfLine(f, line1);
    // Entry 3 takes the first grid (j = 1). The largest count allowed, kGridStoreLimit - 3, ends
    // at entry kGridStoreLimit - 1, the last one.
    gridinfo& g = gridStore[j + 2];
    g.fileName = file;
    g.internalName = internal;
    g.fillcode = fill;
  }
}

// Reads start and end, repairs days and months outside the calendar, and refuses an end before the
// start. The hours are taken as read. An end equal to the start is accepted.
void defaultini::ReadModelTime() {
  std::FILE* f = controlFile;
  FindSection("[model_time]", true);
  int32_t v[8] = {};
  const char* labels[8] = {"starting hour in ", "starting day in ", "starting month in ",
                           "starting year in ",  "end hour in ",     "and day in ",
                           "end month in ",      "end year in "};
  for (int k = 0; k < 8; ++k) ReadValue(f, v[k], labels[k], line1);
  StepDate start{v[0], v[1], v[2], v[3]};
  StepDate end{v[4], v[5], v[6], v[7]};
  // Years up to 999 are offsets from 1900: 98 becomes 1998 and 105 becomes 2005. This must precede
  // the day limits, since the length of February depends on the year.
  if (start.year <= 999) start.year += 1900;
  if (end.year <= 999) end.year += 1900;
  // The months are limited before DaysInMonth is asked about them: 13 becomes 12, and 0 becomes 1.
  start.month = std::clamp<int64_t>(start.month, 1, 12);
  end.month = std::clamp<int64_t>(end.month, 1, 12);
  daysPerMonth[2] = IsLeapYear(end.year) ? 29 : 28;
  // A day past the end of the month moves to its last day, so 31 April becomes 30 April.
  end.day = std::clamp<int64_t>(end.day, 1, DaysInMonth(end.month, end.year));
  // The start day is checked against its own year's calendar.
  start.day = std::clamp<int64_t>(start.day, 1, DaysInMonth(start.month, start.year));
  // A run that ends before it starts would still make one step and report
  // success.
  if (HourIndex(end) < HourIndex(start)) {
    *out << "error in control file, [model_time]: the end " << end.day << "." << end.month << "."
         << end.year << ", hour " << end.hour << " is before the start " << start.day << "."
         << start.month << "." << start.year << ", hour " << start.hour << "\n";
    throw ErrorCode(errcode::ControlFileValue);
  }
  // Stored only after the checks, so a refused period leaves the earlier dates in place.
  startDate = start;
  endDate = end;
  settings.start = start;
  settings.end = end;
}

// A missing switch reads as 0. As with the standard grids, controlFile must already be open.
void defaultini::ReadRadiationCorrection() {
  FindSection("[radiation_correction]", true);
  radiationCorrectionSwitch = ReadUnchecked<int32_t>(controlFile, "switch in [radiation_correction] for ");
}

// Registers the variable grids behind the standard ones and gives each its data, from a file or
// from a default value. The zone grid must be loaded before, as it decides which cells get the
// default.
void defaultini::ReadVariableGrids() {
  OpenCompiledCopy("error opening ", 21);
  std::FILE* f = controlFile;
  FindSection("[variable_grids]", true);
  ReadValue(f, variableGridCount, " number of variable grids ", line1);
  if (variableGridCount <= 0) {
    variableGridCount = 0;
    return;
  }
  // Entry 0 is not used for grids, so 0 can stand for "none free".
  firstVariableGrid = 0;
  for (int32_t i = 1; i < kGridStoreLimit; ++i) {
    if (gridStore[i].fileName.empty()) {
      firstVariableGrid = i;
      break;
    }
  }
  if (firstVariableGrid == 0) {
    *out << "no free grid found in memory (an Position " << kGridStoreLimit << ")\n";
    throw ErrorCode(errcode::GridStoreFull);
  }
  // The last entry taken is first + count - 1. With 499 as the last usable entry and 498 as the
  // first free one, 2 grids fit and 3 are refused.
  if (firstVariableGrid + variableGridCount > kGridStoreLimit) {
    *out << "too many variable grids for the grid store (" << variableGridCount
         << " from entry " << firstVariableGrid << ", last usable entry " << kGridStoreLimit - 1
         << ")\n";
    ControlFileError(" number of variable grids ", objectName);
  }
  readGridFlags.assign(static_cast<size_t>(variableGridCount) + 1, 0);
  for (int32_t j = 1; j <= variableGridCount; ++j) {
    std::string file, internal;
    int32_t fill = 0, writeCode = 0, readFlag = 0;
    float defaultValue = 0;
    if (ReadItem(f, file) != 1 || !MoreOnLine(f) || ReadItem(f, internal) != 1 ||
        !MoreOnLine(f) || ReadItem(f, fill) != 1 || !MoreOnLine(f) ||
        ReadItem(f, defaultValue) != 1 || internal.size() > kMaxInternalName) {
      ControlFileError("\nfile for vargrid " + std::to_string(j) +
                           " or the identifier or the fillcode or the defaultvalue (which is "
                           "new in version 7.7) in ",
                       objectName);
    }
    ReadRestOfLine(f, line1);
    ReadWritegrid(f, writeCode, "Writegrid for a variable grid ", line1, file);
    ReadValue(f, readFlag, "Readgrid for a variable grid ", line1);
    readGridFlags[static_cast<size_t>(j)] = readFlag;
    // Counts on from the standard grids: with 10 of them, the first variable grid is entry 13.
    // standardGridCount must therefore stay unchanged until the loop is over.
    const int32_t index = standardGridCount + 2 + j;
    RegisterGrid(index, file, nullptr, nullptr, 1, internal, writeCode);
    gridinfo& g = gridStore[index];
    g.fillcode = fill;
    Own(index);
    // Only a flag of exactly 1 reads the file; with other values the grid is filled from the
    // default.
    if (readFlag == 1) {
      ReadGrid(g.fileName, g.data, fill, true, true);
      // The root zone's relative moisture read back: 0 = dry, 1 = full.
      if (internal == gridname::SoilStorage) RequireStateRange(g.data, internal, g.fileName, 0, 1);
    } else {
      g.data = NewMatrix(1, nrows, 1, ncols);
      for (int32_t r = 1; r <= nrows; ++r)
        for (int32_t c = 1; c <= ncols; ++c)
          g.data[r][c] = geometry.zoneGrid[r][c] > nodata ? defaultValue : nodata;
    }
    if (internal == gridname::SoilStorage) {
      // Shares the matrix of the store entry; no copy is made.
      soilStorage = g.data;
      MarkStateGrid(index, readFlag == 1);
    }
  }
  // Uses the count of standard grids before the next line adds the variable ones. With 10 standard
  // and 4 variable grids, the first variable entry is 13 and the new count is 14.
  firstVariableGrid = standardGridCount + 3;
  standardGridCount += variableGridCount;
}
