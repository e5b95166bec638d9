// The soil model's section of the storage content file.
#include <cerrno>
#include <algorithm>
#include <cmath>
#include <ostream>

#include "bodenmodellklasse.h"
#include "core/CarriedState.h"
#include "core/GridNames.h"
#include "core/StorageContentFile.h"
#include "core/StorageSectionReader.h"
#include "core/StringHelpers.h"

namespace {

constexpr int32_t kStorageContent = 71;

// One parameter line of the section: name goes into error messages, label closes the line in the
// file, and the member pointer lets one loop reach each vector. Writer and reader walk the same
// table, so adding, removing or moving a row changes the layout, and files written before no
// longer line up.
struct ParameterRow {
  const char* name;
  const char* label;
  std::vector<float> SoilZoneParameters::*values;
};

// The compared rows in the order of the section.
const ParameterRow kParameterRows[] = {
    {"m", "(m:\trecession constant)", &SoilZoneParameters::m},
    {"Tkorr", "(Tkorr:\ttransmissivity scaling for saturated zone)", &SoilZoneParameters::Tkorr},
    {"Kkorr", "(Kkorr:\ttransmissivity scaling for unsaturated zone)", &SoilZoneParameters::Kkorr},
    {"k_ELS_QD", "(k_ELS_QD:\trecession constant surface flow)", &SoilZoneParameters::k_ELS_QD},
    {"SD_QI_lim", "(SD_QI_lim:\tmaximum interflow storage capacity)",
     &SoilZoneParameters::SD_QI_lim},
    {"k_ELS_QI", "(k_ELS_QI:\trecession constant interflow)", &SoilZoneParameters::k_ELS_QI},
    {"anffuell", "(anffuell:\tinitial interflow storage content)", &SoilZoneParameters::anffuell},
    {"anfdefi", "(anfdefi:\tinitial saturation deficit)", &SoilZoneParameters::anfdefi},
    {"Pgrenz", "(Pgrenz:\tthreshold precipitation intensity for starting macropore flow)",
     &SoilZoneParameters::Pgrenz},
    {"rueck", "(rueck:\treinfiltrating fraction of infiltration excess)",
     &SoilZoneParameters::rueck},
    {"SR_Anteil", "(SR_Anteil:\tsurface runoff fraction of snowmelt)",
     &SoilZoneParameters::SR_Anteil},
};

double D(float v) { return static_cast<double>(v); }

}  // namespace

// Builds the whole section as one string and hands it over at the end, in the order
// ReadStorageFile expects: count, codes, parameters, then each subbasin's flow-time queue and
// storages. Without a storage file it does nothing.
void bodenmodellklasse::WriteStorageFile() {
  if (storageFile == nullptr) return;
  const int32_t n = zoneSet.count;
  std::string t = "[soil_model]\n";
  AppendFormatted(t, "%d (number of subasins)\n", n);
  // Written without decimals because the reader takes the codes back as whole numbers.
  for (int32_t i = 1; i <= n; ++i) AppendFormatted(t, "%.0f\t", D(parameters.code[static_cast<size_t>(i)]));
  t += "(code)\n";
  for (const ParameterRow& row : kParameterRows) {
    const std::vector<float>& values = parameters.*row.values;
    // %g keeps six significant digits, so a value can come back slightly changed: 0.0123456789 is
    // written as 0.0123457, about 1.7e-6 off in relative terms, which the 1e-5 tolerance in
    // CompareStoredValue accepts.
    for (int32_t i = 1; i <= n; ++i) AppendFormatted(t, "%g\t", D(values[static_cast<size_t>(i)]));
    t += row.label;
    t += "\n";
  }
  for (int32_t i = 1; i <= n; ++i) {
    const auto s = static_cast<size_t>(i);
    const auto bins = static_cast<int32_t>(maxzeit[s]);
    AppendFormatted(t, "%d %d (zone %d and maxzeit)\n", i, bins, i);
    for (int32_t b = 1; b <= bins; ++b) {
      const ZoneRecord& r = zoneFZT[s][static_cast<size_t>(b)];
      // Seventeen significant digits bring a double back exactly, so the queue goes on without a
      // rounding step.
      AppendFormatted(t,
                      "%.17g %.17g %.17g %.17g %.17g (zoneFZT.n/.sx/.zonenwert/.rel/.RelCellSum)\n",
                      r.n, r.sx, r.zonenwert, r.rel, r.RelCellSum);
    }
    // The linear storages and the mean deficit follow the arrival, so that
    // a later run goes on with them (a reader that takes QDd alone skips
    // them).
    AppendFormatted(t, "%.9g %.9g %.9g %.9g ", D(state.QDd[s]), D(state.QD[s]), D(state.QBB[s]),
                    D(state.SDmean[s]));
    // a glacier subbasin's three runoff storages after them
    if (s < glacierOutflows.size() && glacierOutflows[s]) {
      const GlacierOutflows& q = *glacierOutflows[s];
      AppendFormatted(t, "%.9g %.9g %.9g ", D(q[0]), D(q[1]), D(q[2]));
    }
    // The opening bracket marks the end of the numbers: the reader tells lines of one, four or
    // seven values apart by what stands before it.
    AppendFormatted(t, "(QDd[%d])\n", i);
  }
  t += "\n";
  storageFile->SetSection(StorageContentFile::Soil, std::move(t));
}

// Does not return: it reports both values and throws, so callers need no check after it.
void bodenmodellklasse::StorageMismatchError(const std::string& name, double control,
                                             double stored) {
  *out << "error in storage file content reading " << name
       << ":\nvalue in actual control is:   " << control
       << "\nbut value in storage file is: " << stored << "\nTalvo throws...\n";
  throw ErrorCode(kStorageContent);
}

// For a field that cannot be read as a number. It throws like StorageMismatchError, and cuts the
// text found at 40 characters to keep the message short.
void bodenmodellklasse::StorageUnreadable(const std::string& name, double control,
                                          std::string_view found) {
  *out << "error in storage file content reading " << name
       << ":\nvalue in actual control is:   " << control
       << "\nbut the storage file holds no number there: \"" << found.substr(0, 40)
       << "\"\nTalvo throws...\n";
  throw ErrorCode(kStorageContent);
}

void bodenmodellklasse::CompareStoredValue(StorageSectionReader& file, float control,
                                           const std::string& name) {
  float stored = 0;
  if (!file.Float(stored)) StorageUnreadable(name, D(control), file.RestOfLine());
  const bool mismatch = stored != 0 ? std::fabs(D((stored - control) / stored)) > 1e-5
                                    : control != 0;
  if (mismatch) StorageMismatchError(name, D(control), D(stored));
}

void bodenmodellklasse::StorageOutOfRange(const StorageSectionReader& file,
                                          const std::string& name, const std::string& what,
                                          double value, const char* range) {
  *out << "error in storage file content reading " << what << " in " << name << ", line "
       << file.LineNumber() << ": " << value << " is " << range << "\nTalvo throws...\n";
  throw ErrorCode(kStorageContent);
}

// Reads the section in the order WriteStorageFile wrote it and throws at the first difference from
// the current setup. Count, codes and parameters are only compared, while queues and storages are
// taken over. It needs zoneSet, parameters and maxzeit filled beforehand, as they give the
// expected sizes and values.
void bodenmodellklasse::ReadStorageFile() {
  const std::string& name = settings.StorageFileName;
  StorageSectionReader file(*out);
  if (!file.Open(name)) {
    *out << "error opening storage content file " << name << SystemReason(file.OpenError())
         << "\n";
    throw ErrorCode(errcode::LogFile);
  }
  if (!file.FindLine("soil_model", false)) {
    *out << "error locking for the section soil_model in " << name << "\n";
    throw ErrorCode(kStorageContent);
  }
  const int32_t n = zoneSet.count;
  const auto number = [&](const char* what, double control) {
    int32_t v = 0;
    if (!file.Int(v)) StorageUnreadable(what, control, file.RestOfLine());
    return v;
  };
  const int32_t count = number("number of subbasins", n);
  if (count != n) StorageMismatchError("number of subbasins", n, count);
  file.SkipLine();
  for (int32_t i = 1; i <= n; ++i) {
    const float code = parameters.code[static_cast<size_t>(i)];
    const int32_t stored = number("subbasin code", D(code));
    if (static_cast<float>(stored) != code) StorageMismatchError("subbasin code", D(code), stored);
  }
  file.SkipLine();
  for (const ParameterRow& row : kParameterRows) {
    const std::vector<float>& values = parameters.*row.values;
    for (int32_t i = 1; i <= n; ++i) CompareStoredValue(file, values[static_cast<size_t>(i)], row.name);
    file.SkipLine();
  }
  // The copies start from the current values, so what a shorter line leaves out, such as QD and
  // QBB, is assigned back unchanged at the end.
  std::vector<std::vector<ZoneRecord>> queues = zoneFZT;
  SoilZoneState stored = state;
  // Indexed by subbasin from 1, with slot 0 unused; an empty entry means the file held no glacier
  // storages for that subbasin.
  std::vector<std::optional<GlacierOutflows>> glacier(static_cast<size_t>(n) + 1);
  for (int32_t i = 1; i <= n; ++i) {
    const auto s = static_cast<size_t>(i);
    const int32_t zone = number("actual zone", i);
    const auto bins = static_cast<int32_t>(maxzeit[s]);
    const int32_t length = number("maxzeit of actual subbasin", bins);
    file.SkipLine();
    if (zone != i) StorageMismatchError("actual zone", i, zone);
    // The lengths must agree because the loop below reads one line for each bin; another length
    // would shift every line after it.
    if (length != bins) StorageMismatchError("maxzeit of actual subbasin", bins, length);
    for (int32_t b = 1; b <= bins; ++b) {
      ZoneRecord& r = queues[s][static_cast<size_t>(b)];
      int32_t fields = 0;
      for (double* field : {&r.n, &r.sx, &r.zonenwert, &r.rel, &r.RelCellSum}) {
        if (!file.Double(*field)) break;
        ++fields;
      }
      if (fields < 5) StorageMismatchError("number of fields for zonal statistics QD", 5, fields);
      // Counts, weights and the runoff on its way cannot be negative.
      if (r.n < 0 || r.sx < 0 || r.RelCellSum < 0)
        StorageOutOfRange(file, name, "the flow-time queue of subbasin " + std::to_string(i),
                          std::min({r.n, r.sx, r.RelCellSum}), "below 0");
      file.SkipLine();
    }
    if (!file.Float(stored.QDd[s])) StorageUnreadable("QDd", D(state.QDd[s]), file.RestOfLine());
    // The line may hold QDd alone, QDd with QD, QBB and SDmean, or these four and three glacier
    // storages. A number after QDd means that the linear storages follow, and then all three must
    // be there.
    const bool linearStorages = file.NumberOnLine();
    // Between the arrival and its label stand numbers only ("nan" is none).
    if (!linearStorages && !file.RestOfLine().empty() && file.RestOfLine().front() != '(')
      StorageUnreadable("QD, QBB and SDmean", D(state.QD[s]), file.RestOfLine());
    if (linearStorages &&
        !(file.Float(stored.QD[s]) && file.Float(stored.QBB[s]) && file.Float(stored.SDmean[s])))
      StorageUnreadable("QD, QBB and SDmean", D(state.QD[s]), file.RestOfLine());
    if (linearStorages && !file.NumberOnLine() && !file.RestOfLine().empty() &&
        file.RestOfLine().front() != '(')
      StorageUnreadable("glacier storages", 0, file.RestOfLine());
    // With QDd alone no number is left here, so glacier storages are found only after the linear
    // ones.
    if (file.NumberOnLine()) {
      GlacierOutflows& q = glacier[s].emplace();
      if (!(file.Float(q[0]) && file.Float(q[1]) && file.Float(q[2])))
        StorageUnreadable("glacier storages", 0, file.RestOfLine());
      for (const float v : q)
        if (v < 0)
          StorageOutOfRange(file, name, "glacier storages of subbasin " + std::to_string(i),
                            D(v), "below 0");
    }
    // Runoff in the linear storages is water: never below 0.
    const std::pair<const char*, float> runoff[] = {
        {"QDd", stored.QDd[s]}, {"QD", stored.QD[s]}, {"QBB", stored.QBB[s]}};
    // With QDd alone, QD and QBB still hold the model's own values and not the file's, so only the
    // first entry is checked.
    for (const auto& [what, v] : runoff)
      if (v < 0 && (linearStorages || what == runoff[0].first))
        StorageOutOfRange(file, name, std::string(what) + " of subbasin " + std::to_string(i),
                          D(v), "below 0");
    file.SkipLine();
  }
  // Nothing changes before the whole section has been read.
  zoneFZT = std::move(queues);
  state.QDd = stored.QDd;
  state.QD = stored.QD;
  state.QBB = stored.QBB;
  storedGlacierOutflows = std::move(glacier);
  // The deficit grid read with the state grids is the cells' deficit
  // before the step's baseflow and recharge; the mean carries them.
  if (settings.StorageReadFlag == 1) state.SDmean = stored.SDmean;
}

// Keeps a glacier subbasin's storages for WriteStorageFile, which adds them to that subbasin's
// line. Numbers outside 1 to zoneSet.count are ignored.
void bodenmodellklasse::SetGlacierOutflows(int32_t subbasin, const GlacierOutflows& q) {
  if (subbasin < 1 || subbasin > zoneSet.count) return;
  glacierOutflows.resize(static_cast<size_t>(zoneSet.count) + 1);
  glacierOutflows[static_cast<size_t>(subbasin)] = q;
}

// Hands out what ReadStorageFile found. The result is empty when the number is out of range, when
// no storage file has been read, or when the file held no glacier storages for the subbasin.
std::optional<bodenmodellklasse::GlacierOutflows> bodenmodellklasse::StoredGlacierOutflows(
    int32_t subbasin) const {
  const auto s = static_cast<size_t>(subbasin);
  if (subbasin < 1 || s >= storedGlacierOutflows.size()) return std::nullopt;
  return storedGlacierOutflows[s];
}

// Adds the old soil storage grid to the carried state, but only if the module is switched on and
// the grid exists.
void bodenmodellklasse::NameCarriedState(CarriedState& carried) {
  if (moduleSwitch == 0 || owned[kSoilStorageOld] == nullptr) return;
  carried.AddGrid(std::string(gridname::SoilStorageOld), owned[kSoilStorageOld], nrows, ncols,
                  nodata, -CarriedState::kAny, CarriedState::kAny);
}
