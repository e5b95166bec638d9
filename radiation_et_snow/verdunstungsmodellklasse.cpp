#include "verdunstungsmodellklasse.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <limits>
#include <ostream>
#include <sstream>

#include "EvapotranspirationKernels.h"
#include "core/CarriedState.h"
#include "core/Glacier.h"
#include "core/GridNames.h"
#include "core/HeldZoneRecord.h"
#include "core/LayerFileName.h"
#include "core/ParallelRows.h"
#include "core/ZoneAccumulators.h"
#include "settings/MultilayerLanduseRecord.h"

namespace {

constexpr const char* kErrorHead =
    "\n\n---------------------- error in evapotranspiration model ------------------- \n";
constexpr const char* kErrorFoot =
    "\n\n-----------------------------------------------------------------------\n\n";
constexpr const char* kDashes =
    "-------------------------------------------------------------------\n";

const char* MethodLabel(int32_t method) {
  switch (method) {
    case 1: return "(Penman/Monteith)_";
    case 2: return "(HAMON)_";
    case 3: return "(WENDLING)_";
    case 4: return "(HAUDE)_";
    default: return "(unknown_method)_";
  }
}

// January..December into [1..12] with the wrap values around them.
void Wrap(std::array<float, 14>& months) {
  months[0] = months[12];
  months[13] = months[1];
}

// A value as the stream writes it, for a label.
std::string Shown(float v) {
  std::ostringstream text;
  text << v;
  return text.str();
}

}  // namespace

verdunstungsmodellklasse::verdunstungsmodellklasse(int32_t& error, std::ostream& stream,
                                                   const SubmodelArgs& args)
    : teilmodellklasse(error, stream, args) {
  SetUpIfOn(error, [this] { Construct(); });
}

verdunstungsmodellklasse::~verdunstungsmodellklasse() { FreeOwned(); }

void verdunstungsmodellklasse::Construct() {
  *out << "file " << "etpetr" << ", compiled at " << __DATE__ << ", " << __TIME__ << "\n";
  layers = LanduseLayerCount(multilayerTable);
  ReadSection();
  CheckSection();
  RefuseNonFiniteRows();
  CheckShares();
  if (controlFile != nullptr) {
    const int rc = std::fclose(controlFile);
    controlFile = nullptr;
    if (rc != 0) {
      *out << "Steuerdatei " << controlFileName << " laesst sich nicht schliessen\n";
      throw ErrorCode(11);
    }
  }
  DetectInputs();
  LinkPhaseLanduse();
  RegisterOutputs();
}

// ---- the section -----------------------------------------------------------------

void verdunstungsmodellklasse::ReadSection() {
  std::FILE* f = controlFile;
  EvapotranspirationSettings& s = settings;
  ReadValue(f, s.method, "Methode fuer ", line1);
  if (s.method > 1 && layers > 1) {
    *out << kErrorHead
         << "\nModelling evapotranspiration after HAMON, WENDLING or HAUDE is only possible\n"
            "for unlayered Vegetation. Actual parameters: method: "
         << s.method << ", number of layers: " << layers << kErrorFoot;
    throw ErrorCode(44);
  }
  if (s.method > 1 && interval < 1440) {
    *out << kErrorHead
         << "\nModelling evapotranspiration after HAMON, WENDLING or HAUDE is only possible\n"
            "for daily time steps or larger. The actual time step is less than 1440 min.\n"
            "actual parameters: method: "
         << s.method << ", timestep: " << interval << " minutes" << kErrorFoot;
    throw ErrorCode(44);
  }
  ReadMonthlyFactors(s.PEC, "PEC-parameter", "HAMON-evaporation");
  ReadMonthlyFactors(s.fh, "fh-parameter", "HAUDE-evaporation");
  ReadValue(f, s.fk, "fk - Coastfactor (WENDLING) for", line1);
  // rows 5 to 22: each grid's file name and write code, then its statistic
  struct GridRows {
    EtGridName& grid;
    EtStatisticName& statistic;
    const char* labels[3];
  };
  const GridRows grids[] = {
      {s.potTranspiration, s.potTranspirationStat,
       {"Name of the ETP-Grids for ", "Writegrid ETP for ", "Name of ETP-stat.file for "}},
      {s.realTranspiration, s.realTranspirationStat,
       {"Name of the ETR-Grids for ", "Writegrid ETR for    ",
        "Name of the ETR-stat.file for "}},
      {s.potentialEvaporation, s.potentialEvaporationStat,
       {"Name of the evaporation_potential-grid for ", "Writegrid EVAP for    ",
        "Name of the evaporation_potential-stat.files for "}},
      {s.realEvaporation, s.realEvaporationStat,
       {"Name of the evaporation_real grid for ", "Writegrid evaporation real for    ",
        "Name of the evaporation_real-stat.files for "}},
      // rows 19 and 21 carry labels that name another item
      {s.snowEvaporation, s.snowEvaporationStat,
       {"Name of the snow evaporation grid for ", "Writegrid snow evaporation for    ",
        "Name of the evaporation_real-stat.files for "}},
      {s.interceptionEvap, s.interceptionEvapStat,
       {"Name of the EIP-Grids for ", "Writegrid ETP for ", "Name of EIP-stat.file for "}}};
  for (const GridRows& g : grids) {
    ReadValue(f, g.grid.fileName, g.labels[0], line1);
    ReadWritegrid(f, g.grid.writeCode, g.labels[1], line1, g.grid.fileName);
    ReadStatistic(f, g.statistic.fileName, g.statistic.statcode, g.labels[2], line1);
  }
  ReadStatistic(f, s.correctedRadiationStat.fileName, s.correctedRadiationStat.statcode,
                "Name of the RGEX-stat.file for ", line1);
  ReadNumberRow(24, "c0 c1 c2 c3", s.RGcoeff.data(), 4);
  ReadNumberRow(25, "CS[0] CS[1] CS[2] CS[3]", s.CS.data(), 4);
  float tau[2] = {0, 0};
  ReadNumberRow(26, "tau0 tau1", tau, 2);
  s.tau0 = tau[0];
  s.tau1 = tau[1];
  ReadNumberRow(27, "HeightScale", &s.HeightScale, 1);
  ReadNumberRow(28, "the 12 monthly temperature amplitudes, January first",
                s.TempAmplitude.data() + 1, 12);
  Wrap(s.TempAmplitude);
  if (ReadItem(f, s.Amplitude_Anteil_Tag) != 1 || ReadItem(f, s.dtj) != 1) {
    *out << "Fehler beim Lesen der Aufteilungsrate der Temperaturamplitude auf Tag/Nacht  \n"
            "bzw. des die Jahresschwankung dieses Parameters angebenden deltawertes dtj\n";
    throw ErrorCode(10);
  }
  ReadRestOfLine(f, line1);
  s.nightShare = 1 - s.Amplitude_Anteil_Tag;
}

// Twelve numbers in a row: white space and line ends may separate them, but
// nothing else.
void verdunstungsmodellklasse::ReadMonthlyFactors(std::array<float, 14>& values,
                                                  std::string_view parameter,
                                                  std::string_view method) {
  for (int32_t m = 1; m <= 12; ++m) {
    if (ReadItem(controlFile, values[static_cast<size_t>(m)]) != 1) {
      *out << kErrorHead << "there have to be 12 (monthly) values for the " << parameter
           << " for \n"
           << method << " in the control file." << kErrorFoot;
      throw ErrorCode(45);
    }
  }
  Wrap(values);
}

// A row read on into the next line would shift every later row, so each
// of these rows must hold its numbers on one line (blank lines before it
// are passed over like everywhere in a section).
void verdunstungsmodellklasse::ReadNumberRow(int32_t row, std::string_view names, float* values,
                                             int32_t count) {
  std::string text;
  do {
    ReadRestOfLine(controlFile, text);
  } while (text.find_first_not_of(" \t\r\n") == std::string::npos && !std::feof(controlFile));
  const char* p = text.c_str();
  int32_t read = 0;
  for (; read < count; ++read) {
    float v = 0;
    int used = 0;
    if (std::sscanf(p, "%f%n", &v, &used) != 1) break;
    // the same rule as every value line: not glued to more text (values
    // that are not finite are refused after the section's own checks)
    if (!EndsNumber(static_cast<unsigned char>(p[used]))) {
      *out << "\nerror in the section [" << objectName << "]: value " << read + 1 << " ("
           << v << ") of line " << row << " (" << names
           << ") is followed directly by \"" << std::string(p + used, std::strcspn(p + used, " \t\r\n"))
           << "\": a number ends with white space or a '#' before its comment\n";
      ControlFileError(std::string(names) + " for ", objectName);
    }
    values[read] = v;
    p += used;
  }
  if (read == count) return;
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  *out << "\nerror in the section [" << objectName << "]: line " << row << " of the section has to hold "
       << count << (count == 1 ? " value" : " values") << " (" << names
       << ") on one line, but holds " << read << ":\n\"" << text << "\"\n";
  throw ErrorCode(errcode::ControlFileValue);
}

// The rows read from one line keep a value that is not finite until the
// section's own checks have named the ones they know; none may stay.
void verdunstungsmodellklasse::RefuseNonFiniteRows() {
  const EvapotranspirationSettings& s = settings;
  const auto refuse = [&](int32_t row, std::string_view names, const float* values,
                          int32_t count) {
    for (int32_t k = 0; k < count; ++k)
      if (!std::isfinite(values[k])) {
        *out << "\nerror in the section [" << objectName << "]: value " << k + 1 << " ("
             << values[k] << ") of line " << row << " (" << names
             << ") is not a finite number\n";
        ControlFileError(std::string(names) + " for ", objectName);
      }
  };
  refuse(24, "c0 c1 c2 c3", s.RGcoeff.data(), 4);
  refuse(25, "CS[0] CS[1] CS[2] CS[3]", s.CS.data(), 4);
  const float tau[2] = {s.tau0, s.tau1};
  refuse(26, "tau0 tau1", tau, 2);
  refuse(27, "HeightScale", &s.HeightScale, 1);
  refuse(28, "the 12 monthly temperature amplitudes, January first", s.TempAmplitude.data() + 1,
         12);
}

// The clear-sky radiation raises the transmissivity of the day to the power
// 970 / (1013 cos Z): a base below 0 gives NaN, one above 1 overflows as the
// sun nears the horizon. The day's part of the temperature amplitude moves
// the day and night temperatures by at most one amplitude while it stays a
// share; beyond, by |dtj| amplitudes, down to where the slope of the
// saturation vapour pressure divides by (T + 237.3)^2 = 0.
void verdunstungsmodellklasse::CheckShares() const {
  const EvapotranspirationSettings& s = settings;
  const auto within = [](float mean, float amplitude) {
    return mean - std::fabs(amplitude) >= 0 && mean + std::fabs(amplitude) <= 1;
  };
  if ((s.method == 1 || s.method == 3) && !within(s.tau0, s.tau1))
    ValueRangeError("tau0 (with tau1 " + Shown(s.tau1) + ") for ", s.tau0,
                    "such that tau0 - |tau1| and tau0 + |tau1| lie within 0 and 1 (the "
                    "transmissivity is a share on every day)");
  if (s.method == 1 && interval > 720 && !within(s.Amplitude_Anteil_Tag, s.dtj))
    ValueRangeError("dtj (with the day share " + Shown(s.Amplitude_Anteil_Tag) + ") for ",
                    s.dtj,
                    "such that the day share - |dtj| and the day share + |dtj| lie within 0 and 1");
}

void verdunstungsmodellklasse::CheckSection() {
  EvapotranspirationSettings& s = settings;
  // written so that a value that is not a number fails the checks too
  if (!(s.Amplitude_Anteil_Tag >= 0 && s.Amplitude_Anteil_Tag <= 1)) {
    *out << "\n\n---------------------------- Fehler in Steuerdatei --------------------\n\n"
            "Die Aufteilung der Temperatur-Amplitude zwischen Tag- und Nachttemperatur\n"
            "muss so erfolgen, dass der Anteil fuer den Tag zwischen 0...1 liegt. \n"
            "gelesen: Amplitude_Anteil_Tag: "
         << s.Amplitude_Anteil_Tag
         << "\n\n-----------------------------------------------------------------------\n";
    throw ErrorCode(10);
  }
  // The amplitude falls off with exp(-z / HeightScale): 0 gives NaN at
  // elevation 0, a negative value a rise without bound.
  if (s.method == 1 && interval > 720 && !(s.HeightScale > 0)) {
    *out << "\nerror in the section [" << objectName << "]: the HeightScale is " << s.HeightScale
         << " m, but has to be above 0 for Penman-Monteith at time steps above 720 minutes\n";
    throw ErrorCode(10);
  }
  const float c0 = s.RGcoeff[0];
  if (!(c0 >= 0.05f && c0 <= 0.5f)) {
    *out << "Anteil diffuser Strahlung an max. moegl. Strahlung ist mit " << c0
         << (c0 < 0.05f ? " zu klein (0.05 ... 0.5)\n" : " zu gross (0.05 ... 0.5)\n");
    throw ErrorCode(10);
  }
  const float sum = s.RGcoeff[0] + s.RGcoeff[1] + s.RGcoeff[2] + s.RGcoeff[3];
  if (!(std::fabs(sum - 1) <= 0.01f)) {
    *out << "die Koeffizienten fuer die Modellierung der Globalstrahlung muessen in ihrer Summe "
            "1 ergeben\n"
         << " derzeitige Summe: " << s.RGcoeff[0] << " + " << s.RGcoeff[1] << " + "
         << s.RGcoeff[2] << " + " << s.RGcoeff[3] << " = " << sum << "\n";
    throw ErrorCode(10);
  }
  const auto& CS = s.CS;
  switch (FindSSDThreshold(CS, s.SSDThreshold)) {
    case SSDThresholdResult::Found:
      return;
    case SSDThresholdResult::NoRelation:
      *out << "Die Koeffizienten zur SSD-Modellierung sind unsinnig!\n"
              "Es muss mindestens eine lineare Beziehung hergestellt werden\n"
              "zwischen der relativen Strahlung und der Sonnenscheindauer\n"
           << "CS[0]=" << CS[0] << ", CS[1]=" << CS[1] << ", CS[2]=" << CS[2]
           << ", CS[3]=" << CS[3] << "\n\n";
      throw ErrorCode(10);
    case SSDThresholdResult::NoRootInRange:
      *out << "\n----------------------------!! Fehler !! -----------------------\n"
              "Die Koeffizienten zur SSD-Modellierung sind unsinnig!\n"
              "Es wurde keine Nullstelle zwischen 0 und 1 gefunden!\n"
           << "CS[0]=" << CS[0] << ", CS[1]=" << CS[1] << ", CS[2]=" << CS[2]
           << ", CS[3]=" << CS[3]
           << "\n\nBesser (z.B.): CS[0]=0.072, CS[1]=-0.808, CS[2]=1.749, CS[3]=-0.239\n\n"
              "----------------------------------------------------------------";
      throw ErrorCode(10);
  }
}

// ---- inputs ----------------------------------------------------------------------

FloatMatrix verdunstungsmodellklasse::Link(std::string_view name) {
  return gridStore[GetGridIndex(name)].data;
}

void verdunstungsmodellklasse::DetectInputs() {
  namespace in = evapinput;
  EvapotranspirationSettings& s = settings;
  const int32_t method = s.method;
  int32_t& bits = s.EvapAvailability;
  bits = 0;
  if (method == 1) {
    if (FindGrid(gridname::AirPressure) != 0) bits |= in::AirPressure;
    if (FindGrid(gridname::AirHumidity) != 0) bits |= in::Humidity;
    if (FindGrid(gridname::VaporPressure) != 0) bits |= in::VaporPressure;
  } else if (method == 4) {
    if (FindGrid(gridname::AirHumidity14) != 0) bits |= in::Humidity;
    if (FindGrid(gridname::VaporPressure14) != 0) bits |= in::VaporPressure;
  }
  if (method == 1 || method == 3) {
    if (FindGrid(gridname::NetRadiation) != 0) {
      bits |= in::Radiation;
      s.UseNetRadiation = 1;
    } else {
      s.UseNetRadiation = 0;
      if (FindGrid(gridname::GlobalRadiation) != 0) bits |= in::Radiation;
    }
    if (FindGrid(gridname::SunshineDuration) != 0) bits |= in::Sunshine;
  }
  if ((bits & (in::Sunshine | in::Radiation)) == 0 && method != 2 && method != 4) {
    *out << kDashes << "Fehler!\n"
         << "Die Verdunstungsberechnung benoetigt mindestens eine der Datenarten\n"
         << "Sonnenscheindauer (SSD, in 1/1)  bzw.  Globalstrahlung  (RG, in Wh/m^2).\n"
         << "oder Nettostrahlung (RN, auch in Wh/m^2) (entweder RG oder RN!)\n"
         << kDashes;
    // The message above is all a method without a number says: the cause
    // is the method itself.
    if (method < 1 || method > 4)
      *out << "the evapotranspiration method " << method << " in [" << objectName
           << "] is none of 1 (Penman-Monteith), 2 (Hamon), 3 (Wendling) and 4 (Haude): "
              "give one of them as the first value after the module interval\n";
    throw ErrorCode(46);
  }
  if ((bits & (in::Humidity | in::VaporPressure)) == 0 && (method == 1 || method == 4)) {
    *out << kDashes << "Fehler!\n"
         << "Die Verdunstungsberechnung benoetigt mindestens eine der Datenarten\n"
         << "Dampfdruck (e, in mbar) bzw. relative Luftfeuchtigkeit (RLF, in 1/1).\n"
         << kDashes;
    throw ErrorCode(46);
  }
  inputs.dayTemperature =
      method == 4 ? Link(gridname::Temperature14)
                  : gridStore[GetGridIndexOf3(gridname::CorrTemperature, gridname::Temperature,
                                              gridname::Temperature)]
                        .data;
  if (method == 1) {
    inputs.elevation = Link(gridname::ElevationModel);
    inputs.windSpeed = Link(gridname::WindSpeed);
    if (layers > 1) inputs.multilayerLanduse = Link(gridname::Landuse);
    static constexpr std::string_view kBases[kLayerParameters] = {
        gridname::Landuse,
        gridname::LeafAreaIndex,
        gridname::RootDepth,
        gridname::VegetationCoverageDegree,
        gridname::SurfaceCanopyResistance,
        gridname::SurfaceIntercepResistance,
        gridname::RoughnessLength};
    inputs.layer.assign(static_cast<size_t>(layers) + 1, {});
    for (int32_t k = 1; k <= layers; ++k)
      for (int32_t p = 0; p < kLayerParameters; ++p)
        inputs.layer[static_cast<size_t>(k)][static_cast<size_t>(p)] =
            Link(gridname::OfLayer(kBases[p], k));
    inputs.soilEvaporationResistance = Link(gridname::SurfaceEvaporationResistance);
  }
  if (method == 1 || method == 3) inputs.albedo = Link(gridname::Albedo);
  inputs.nightTemperature = method == 1 && interval > 720 ? Link(gridname::TemperatureNight)
                                                          : inputs.dayTemperature;
  if ((bits & in::Radiation) != 0)
    inputs.radiation =
        Link(s.UseNetRadiation == 1 ? gridname::NetRadiation : gridname::GlobalRadiation);
  if ((bits & in::Sunshine) != 0) inputs.sunshine = Link(gridname::SunshineDuration);
  if ((bits & in::VaporPressure) != 0)
    inputs.vaporPressure = Link(method == 4 ? gridname::VaporPressure14 : gridname::VaporPressure);
  if ((bits & in::Humidity) != 0)
    inputs.airHumidity = Link(method == 4 ? gridname::AirHumidity14 : gridname::AirHumidity);
  if ((bits & in::AirPressure) != 0) inputs.airPressure = Link(gridname::AirPressure);
}

// ---- grids and statistics --------------------------------------------------------

FloatMatrix verdunstungsmodellklasse::NewOwnGrid(bool nodataEverywhere) {
  FloatMatrix m = NewMatrix(1, nrows, 1, ncols);
  for (int32_t r = 1; r <= nrows; ++r)
    for (int32_t c = 1; c <= ncols; ++c)
      m[r][c] = nodataEverywhere || zoneGrid[r][c] == nodata ? nodata : 0.0f;
  return m;
}

int32_t verdunstungsmodellklasse::LayerEntry() {
  const int32_t index = FirstFreeGridIndex();
  if (index >= kGridStoreLimit) {
    *out << "kein freies Grid mehr, gridmaxanzahl hoeher als " << kGridStoreLimit
         << " setzen!\n";
    throw ErrorCode(errcode::GridStoreFull);
  }
  return index;
}

verdunstungsmodellklasse::Statistic verdunstungsmodellklasse::MakeStatistic(
    const EtStatisticName& name, const std::string& fileName, const std::string& title,
    std::string_view module, int32_t decimals) {
  Statistic s;
  s.fileName = fileName;
  s.title = title;
  s.decimals = decimals;
  s.zones = ZoneAccumulators(zoneSet);
  int32_t code = 0;
  s.statistic = std::make_unique<zonalstatistic>(
      code, *out, registry, registryCapacity, cellWeights, nrows, ncols, s.zones.data(),
      zoneSet.count, name.statcode, decimals, fileName, outputListCount, outputList);
  if (code != 0) throw ErrorCode(code);
  s.statistic->WriteHeader(title, module, registry, registryCapacity);
  return s;
}

void verdunstungsmodellklasse::RegisterOutputs() {
  const EvapotranspirationSettings& s = settings;
  const size_t n = static_cast<size_t>(layers) + 1;
  layerGrid.assign(n, {});
  layerIndex.assign(n, {});
  layerStatistic.clear();
  layerStatistic.resize(n);
  struct LayerOutput {
    std::string_view base;
    const EtGridName* grid;
    const EtStatisticName* statistic;
  };
  const LayerOutput outputs[kLayerGrids] = {
      {gridname::PotTranspiration, &s.potTranspiration, &s.potTranspirationStat},
      {gridname::RealTranspiration, &s.realTranspiration, &s.realTranspirationStat},
      {gridname::PotentialInterceptionEvap, &s.interceptionEvap, &s.interceptionEvapStat}};
  for (int32_t k = 0; k <= layers; ++k) {
    const size_t l = static_cast<size_t>(k);
    for (int32_t g = 0; g < kLayerGrids; ++g) {
      const LayerOutput& o = outputs[g];
      const std::string gridFile = k == 0 ? o.grid->fileName : LayerFileName(o.grid->fileName, k);
      const int32_t index = LayerEntry();
      FloatMatrix m = NewOwnGrid(false);
      layerGrid[l][static_cast<size_t>(g)] = m;
      RegisterGrid(index, gridFile, m, nullptr, 1, gridname::OfLayer(o.base, k),
                   o.grid->writeCode);
      layerIndex[l][static_cast<size_t>(g)] = index;
      const std::string statFile =
          k == 0 ? o.statistic->fileName : LayerFileName(o.statistic->fileName, k);
      std::string title;
      if (g == kPotTranspiration)
        title = gridname::OfLayer(o.base, k) + MethodLabel(s.method);
      else if (g == kRealTranspiration && k == 0)
        title = "total_Evapotranspiration_as_sum_of_ETR1..n_EI1..n_EVAR_and_EVRS_";
      else
        title = gridname::OfLayer(o.base, k);
      layerStatistic[l][static_cast<size_t>(g)] =
          MakeStatistic(*o.statistic, statFile, title, objectName, 5);
    }
  }

  struct SingleOutput {
    std::string_view name;
    std::string file;
    int32_t code;
  };
  const SingleOutput singles[kSingleGrids] = {
      {gridname::PotentialEvaporation, s.potentialEvaporation.fileName,
       s.potentialEvaporation.writeCode},
      {gridname::RealEvaporation, s.realEvaporation.fileName, s.realEvaporation.writeCode},
      {gridname::SnowEvaporation, s.snowEvaporation.fileName, s.snowEvaporation.writeCode},
      {gridname::AspectCorrectedGlobalRadiation, "correctedradiation", 0},
      {gridname::SSDTemp, "SSDTemp", 0}};
  for (int32_t g = 0; g < kSingleGrids; ++g) {
    const size_t i = static_cast<size_t>(g);
    const int32_t index = FirstFreeGridIndex();
    singleGrid[i] = NewOwnGrid(g == kSSDTemp);
    RegisterGrid(index, singles[g].file, singleGrid[i], nullptr, 1, singles[g].name,
                 singles[g].code);
    singleIndex[i] = index;
  }
  singleStatistic[0] = MakeStatistic(s.potentialEvaporationStat,
                                     s.potentialEvaporationStat.fileName,
                                     "potential_evaporation", "", 5);
  singleStatistic[1] = MakeStatistic(s.realEvaporationStat, s.realEvaporationStat.fileName,
                                     "real_evaporation", "", 5);
  singleStatistic[2] = MakeStatistic(s.snowEvaporationStat, s.snowEvaporationStat.fileName,
                                     "snow_evaporation", "", 5);
  singleStatistic[3] = MakeStatistic(s.correctedRadiationStat,
                                     s.correctedRadiationStat.fileName,
                                     "nach_Exposition_korrigierte_Globalstrahlung_", objectName, 2);

  // Before the first day the night takes half a day of full sunshine.
  sunshineMemory.assign(static_cast<size_t>(zoneSet.count) + 1, ZoneRecord{});
  for (int32_t z = 1; z <= zoneSet.count; ++z)
    sunshineMemory[static_cast<size_t>(z)] = ZoneRecord{2, 1, 0.5, 0, 2};
}

void verdunstungsmodellklasse::NameCarriedState(CarriedState& carried) {
  if (moduleSwitch == 0 || sunshineMemory.size() < 2) return;
  // Per zone its weight count, weighted sum, mean, day flag and weight sum.
  CarriedState::Entry e;
  e.name = "sunshine_memory";
  e.kind = CarriedState::Kind::Double;
  e.count = (sunshineMemory.size() - 1) * 5;
  e.perLine = 5;
  const auto field = [this](size_t i) -> double& {
    ZoneRecord& m = sunshineMemory[i / 5 + 1];
    double* fields[5] = {&m.n, &m.sx, &m.zonenwert, &m.rel, &m.RelCellSum};
    return *fields[i % 5];
  };
  e.get = [field](size_t i) { return field(i); };
  e.set = [field](size_t i, double v) { field(i) = v; };
  e.high = CarriedState::kAny;
  carried.Add(std::move(e));
}

int32_t verdunstungsmodellklasse::LayerGridIndex(int32_t layer, LayerGrid g) const {
  if (layer < 0 || static_cast<size_t>(layer) >= layerIndex.size()) return 0;
  return layerIndex[static_cast<size_t>(layer)][static_cast<size_t>(g)];
}

std::vector<const verdunstungsmodellklasse::Statistic*> verdunstungsmodellklasse::FlushOrder()
    const {
  std::vector<const Statistic*> order;
  for (const auto& layer : layerStatistic)
    for (LayerGrid g : {kPotTranspiration, kInterceptionEvap, kRealTranspiration})
      order.push_back(&layer[static_cast<size_t>(g)]);
  // corrected radiation, real, potential and snow evaporation
  for (size_t i : {3u, 1u, 0u, 2u}) order.push_back(&singleStatistic[i]);
  return order;
}

void verdunstungsmodellklasse::FlushStatistics() {
  if (moduleSwitch == 0) return;
  for (const Statistic* s : FlushOrder())
    if (s->statistic) s->statistic->Flush();
}

// ---- hand-overs --------------------------------------------------------------------

void verdunstungsmodellklasse::LinkSoilStorage() {
  if (moduleSwitch == 0) return;
  inputs.soilStorage = Link(gridname::SoilStorage);
  inputs.availableSoilMoisture = Link(gridname::AvailableSoilMoisture);
}

void verdunstungsmodellklasse::SetRadiationCorrection(FloatMatrix factor) {
  if (moduleSwitch != 0) inputs.radiationCorrection = factor;
}

void verdunstungsmodellklasse::SetSnowStorageGrid(FloatMatrix snow) {
  if (moduleSwitch != 0) inputs.snowStorage = snow;
}

// ---- the potential step -----------------------------------------------------------

void verdunstungsmodellklasse::PrepareStep() {
  const size_t width = static_cast<size_t>(ncols + 1);
  const size_t cells = static_cast<size_t>(nrows + 1) * width;
  cellZone.resize(cells);
  givenRadiation.resize(cells);
  givenDayTemperature.resize(cells);
  givenNightTemperature.resize(cells);
  heightFalloff.resize(cells);
  heightFalloffOf.resize(cells);
  // only the top layer's cells side by side keep their vegetation terms
  const bool keepTerms = TopLayerSideBySide();
  if (keepTerms) {
    for (auto& keys : vegetationKeys) keys.resize(cells);
    for (auto* terms : {&absorbedShares, &roughnessTerms, &canopyResistances[0],
                        &canopyResistances[1]})
      terms->resize(cells);
  }
  // the keys' zeros stand for a vegetation all 0: its terms
  const etkernel::VegetationTerms bare =
      etkernel::TermsOfNoVegetation(etkernel::TopLayerStep{}.kExt);
  const float none = std::numeric_limits<float>::quiet_NaN();
  std::fill(cellZone.begin(), cellZone.begin() + static_cast<ptrdiff_t>(width), -1);
  std::fill(heightFalloffOf.begin(), heightFalloffOf.begin() + static_cast<ptrdiff_t>(width), none);
  ParallelRows(
      nrows,
      [&](int32_t r) {
        int32_t* const zones = &cellZone[static_cast<size_t>(r) * width];
        float* const of = &heightFalloffOf[static_cast<size_t>(r) * width];
        zones[0] = -1;
        of[0] = none;
        const size_t row = static_cast<size_t>(r) * width;
        if (keepTerms) {
          std::fill_n(&absorbedShares[row], width, bare.absorbedShare);
          std::fill_n(&roughnessTerms[row], width, bare.roughnessTerm);
          std::fill_n(&canopyResistances[0][row], width, bare.canopyResistance[0]);
          std::fill_n(&canopyResistances[1][row], width, bare.canopyResistance[1]);
        }
        for (int32_t c = 1; c <= ncols; ++c) {
          of[c] = none;
          const float z = zoneGrid[r][c];
          if (z == nodata) {
            zones[c] = -1;
            continue;
          }
          const int32_t code = static_cast<int32_t>(z);
          zones[c] = code >= 0 && code <= zoneSet.largestCode ? zoneSet.codeToIndex[code] : 0;
        }
      },
      ParallelPhase());
  FixStatisticCells();
  daysPerStep = interval > 1440 ? interval / 1440 : 1.0f;
}

// The grids the step changes in place and their copies, in one list: the
// plain row copies of all of them go in one pass over the rows.
size_t verdunstungsmodellklasse::GivenInputs(FloatMatrix (&grids)[3],
                                             ZeroedGridVector<float>* (&copies)[3]) {
  size_t n = 0;
  const auto add = [&](FloatMatrix g, ZeroedGridVector<float>& copy) {
    if (g == nullptr) return;
    grids[n] = g;
    copies[n++] = &copy;
  };
  add(inputs.radiation, givenRadiation);
  add(inputs.dayTemperature, givenDayTemperature);
  if (inputs.nightTemperature != inputs.dayTemperature)
    add(inputs.nightTemperature, givenNightTemperature);
  return n;
}

// Only the cells of the row's extent: the step changes no other.
void verdunstungsmodellklasse::KeepGivenRow(int32_t r, const FloatMatrix (&grids)[3],
                                            ZeroedGridVector<float>* const (&copies)[3], size_t n) {
  const RowExtent e = rowExtents[r];
  if (e.first > e.last) return;
  const size_t row = static_cast<size_t>(r) * (static_cast<size_t>(ncols) + 1);
  for (size_t k = 0; k < n; ++k)
    std::copy(grids[k][r] + e.first, grids[k][r] + e.last + 1,
              copies[k]->begin() + static_cast<ptrdiff_t>(row) + e.first);
}

// The in-place changes hold for one step only: a grid its producer does not
// refill (a standard grid, a cell the interpolation leaves) would otherwise
// be corrected again at every step.
void verdunstungsmodellklasse::RestoreGivenRow(int32_t r, const FloatMatrix (&grids)[3],
                                               ZeroedGridVector<float>* const (&copies)[3], size_t n) {
  const RowExtent e = rowExtents[r];
  if (e.first > e.last) return;
  const size_t row = static_cast<size_t>(r) * (static_cast<size_t>(ncols) + 1);
  for (size_t k = 0; k < n; ++k) {
    const auto from = copies[k]->cbegin() + static_cast<ptrdiff_t>(row);
    std::copy(from + e.first, from + e.last + 1, grids[k][r] + e.first);
  }
}

void verdunstungsmodellklasse::PotentialEvapotranspiration(int64_t hour, int64_t day,
                                                           int64_t month, int64_t year) {
  if (moduleSwitch == 0) return;
  if (cellZone.empty()) PrepareStep();
  const EvapotranspirationSettings& s = settings;
  currentDate = StepDate{hour, day, month, year};
  ProgressLine("pot. evaptranspir.");
  currentDate.hour = static_cast<int64_t>(static_cast<float>(hour) + timeShift);
  float d = 0;
  for (int64_t m = 1; m < month; ++m) d += static_cast<float>(daysPerMonth[static_cast<size_t>(m)]);
  d += static_cast<float>(day);

  for (auto& layer : layerStatistic) {
    layer[kPotTranspiration].statistic->BeginStep();
    layer[kInterceptionEvap].statistic->BeginStep();
  }
  singleStatistic[0].statistic->BeginStep();
  singleStatistic[3].statistic->BeginStep();

  DaylightFraction();
  nightFlag = daylight.nightFlag;
  const int32_t bits = s.EvapAvailability;
  const bool radiationAndSunshine =
      (bits & evapinput::Radiation) != 0 && (bits & evapinput::Sunshine) != 0;
  subSteps = 0;
  rgMax = 0;
  if (s.method == 2 || s.method == 4) {
    nightFlag = 1;
  } else if (nightFlag == 0 && !radiationAndSunshine) {
    // Above a day the sun is placed over the daylight of the step's last day.
    const float stepHours = interval > 1440 ? 24.0f : interval / 60;
    const float dh = stepHours * daylight.dayFraction;
    subSteps = static_cast<int32_t>(std::ceil(dh - 0.001));
    if (subSteps > 24) subSteps = 24;
    if (subSteps < 1) subSteps = 1;
    subStepHours = dh / static_cast<float>(subSteps);
    for (int32_t i = 1; i <= subSteps; ++i) {
      const double t = static_cast<double>(currentDate.hour) + hourShift - stepHours +
                       daylight.nightBefore + (i - 0.5) * subStepHours;
      SunPosition(static_cast<int>(day), static_cast<int>(month), sunAzimuth, sunElevation,
                  solar.latitude, solar.longitude, t);
      sunZenith = pi / 2 - sunElevation;
      cosZ[static_cast<size_t>(i)] = static_cast<float>(std::cos(sunZenith));
    }
    transmissivity = etkernel::Transmissivity(s.tau0, s.tau1, day, month);
    // the same for every cell: hoisted out of the cell loop
    if (cosZ[static_cast<size_t>(subSteps / 2 + 1)] > 0.017f) {
      double sum = 0;
      for (int32_t i = 1; i <= subSteps; ++i)
        sum += etkernel::ClearSkySubStep(cosZ[static_cast<size_t>(i)], subStepHours, transmissivity);
      rgMax = static_cast<float>(sum * daysPerStep);
    }
  }

  if (interval < 720 && !sunshineMemory.empty()) {
    const double rel = sunshineMemory.size() > 1 ? sunshineMemory[1].rel : 0;
    for (size_t z = 1; z < sunshineMemory.size(); ++z) {
      ZoneRecord& m = sunshineMemory[z];
      if (daylight.dayFraction > 0.05f && rel == 0) {
        m = ZoneRecord{0, 0, 0, 1, 0};
      } else if (daylight.dayFraction <= 0.05f && rel == 1) {
        m.zonenwert = m.RelCellSum > 0 ? m.sx / m.RelCellSum : 0;
        m.rel = 0;
      }
    }
  }

  if (s.method == 1 && interval > 720) {
    const size_t mo = static_cast<size_t>(month);
    if (day <= 15)
      currentAmplitude = static_cast<float>(LinearInterpolation(
          -15.5, s.TempAmplitude[mo - 1], 15, s.TempAmplitude[mo], static_cast<double>(day)));
    else
      currentAmplitude = static_cast<float>(LinearInterpolation(
          16, s.TempAmplitude[mo], daysPerMonth[mo] + 15, s.TempAmplitude[mo + 1],
          static_cast<double>(day)));
    amplitudeShift = static_cast<float>(s.dtj * std::cos(d / 365 * 2 * 3.14159265359));
  }

  // Each row keeps its given inputs before it changes them, and gives its
  // output sums once it is done.
  FloatMatrix given[3];
  ZeroedGridVector<float>* copies[3];
  const size_t givenCount = GivenInputs(given, copies);
  inputsChanged = true;
  PotentialOutputGroup();
  BeginOutputs(outputGroup);
  // The statistics and the sunshine memory follow the rows as they are
  // done, each sum in cell order.
  PotentialStatistics();
  const zonalstatistic::FixedRows sums(statisticCells, potentialStatistics.data(),
                                       potentialSources.data(),
                                       static_cast<int32_t>(potentialStatistics.size()));
  const int32_t groups = sums.Groups();
  const int32_t memory = sunshineMemory.empty() ? 0 : 1;
  ParallelRowsFollowed(
      nrows,
      [&](int32_t row) {
        KeepGivenRow(row, given, copies, givenCount);
        PotentialEvapotranspirationRows(row);
        OutputRow(row);
      },
      groups + memory,
      [&](int32_t group, int32_t first, int32_t last) {
        if (group < groups)
          sums(group, first, last);
        else
          AddSunshineMemory(first, last);
      });
  currentDate.hour = hour;
  OutputStep(hour, day, month, year);
}

void verdunstungsmodellklasse::PotentialEvapotranspirationRows(int32_t row) {
  const EvapotranspirationSettings& s = settings;
  const Inputs& in = inputs;
  const int32_t bits = s.EvapAvailability;
  const bool hasRadiation = (bits & evapinput::Radiation) != 0 && in.radiation != nullptr;
  const bool hasSunshine = (bits & evapinput::Sunshine) != 0 && in.sunshine != nullptr;
  const size_t rowBase = static_cast<size_t>(row) * static_cast<size_t>(ncols + 1);
  const float radiationLimit = interval * 1260 / 60 * daylight.dayFraction;
  const int64_t month = currentDate.month;
  const int64_t day = currentDate.day;
  float* potEvap = singleGrid[kPotentialEvaporation][row];
  float* realEvap = singleGrid[kRealEvaporation][row];
  float* snowEvap = singleGrid[kSnowEvaporation][row];
  float* corrected = singleGrid[kCorrectedRadiation][row];
  float* ssd = singleGrid[kSSDTemp][row];
  // The row's inputs and the step's values in locals: the cell loop's
  // stores could otherwise alias them and make every cell load them again.
  const auto rowOf = [row](FloatMatrix g) { return g != nullptr ? g[row] : nullptr; };
  const float* const zones = zoneGrid[row];
  float* const tDayRow = in.dayTemperature[row];
  const float* const tNightRow = in.nightTemperature[row];
  float* const radiation = rowOf(in.radiation);
  const float* const sunshine = rowOf(in.sunshine);
  const float* const albedoRow = rowOf(in.albedo);
  const float* const wind = rowOf(in.windSpeed);
  const float* const vapour = rowOf(in.vaporPressure);
  const float* const humidity = rowOf(in.airHumidity);
  const float* const factor = rowOf(in.radiationCorrection);
  const float none = nodata;
  const int32_t night = nightFlag;
  const int32_t method = s.method;
  const float stepRgMax = rgMax;
  const float threshold = s.SSDThreshold;
  const float* const coeff = s.RGcoeff.data();
  const float* const sunshineCoeff = s.CS.data();
  TopLayerRow top = BeginTopLayerRow(row);
  for (int32_t c = rowExtents[row].first; c <= rowExtents[row].last; ++c) {
    if (zones[c] == none) {
      for (int32_t k = 0; k <= layers; ++k) {
        layerGrid[static_cast<size_t>(k)][kPotTranspiration][row][c] = none;
        layerGrid[static_cast<size_t>(k)][kInterceptionEvap][row][c] = none;
      }
      continue;
    }
    const auto zeroRates = [&] {
      for (int32_t k = 0; k <= layers; ++k) {
        layerGrid[static_cast<size_t>(k)][kPotTranspiration][row][c] = 0;
        layerGrid[static_cast<size_t>(k)][kInterceptionEvap][row][c] = 0;
      }
      layerGrid[0][kRealTranspiration][row][c] = 0;
      potEvap[c] = realEvap[c] = snowEvap[c] = 0;
      corrected[c] = 0;
      ssd[c] = none;
    };
    const float tDay = tDayRow[c];
    // a cell without a value yet: no rates and no change of its inputs
    if (tDay == none || tNightRow[c] == none || (hasRadiation && radiation[c] == none) ||
        (hasSunshine && sunshine[c] == none) || (albedoRow != nullptr && albedoRow[c] == none) ||
        (wind != nullptr && wind[c] == none) || (vapour != nullptr && vapour[c] == none) ||
        (humidity != nullptr && humidity[c] == none) ||
        !etkernel::InputsUsable(method, tDay,
                                vapour != nullptr     ? vapour[c]
                                : humidity != nullptr ? humidity[c]
                                                      : 0.0f)) {
      zeroRates();
      continue;
    }
    float R = 0, S = 0, r = 0, rns = 0, albedo = 0;
    if (night == 1) {
      const int32_t z = cellZone[rowBase + static_cast<size_t>(c)];
      S = z > 0 ? static_cast<float>(sunshineMemory[static_cast<size_t>(z)].zonenwert) : 0.0f;
      ssd[c] = none;
    } else {
      if (hasSunshine) {
        S = sunshine[c];
        r = static_cast<float>(etkernel::Cubic(coeff, S));
      } else if (stepRgMax > 0) {
        r = radiation[c] / stepRgMax;
        if (r > threshold) {
          S = static_cast<float>(etkernel::Cubic(sunshineCoeff, r));
          S = S < 0 ? 0.0f : (S > 1 ? 1.0f : S);
        }
      }
      if (hasRadiation) {
        const float rg = radiation[c];
        if (factor != nullptr) {
          R = rg * (1 + (1 - coeff[0]) * S * (factor[c] - 1));
          radiation[c] = R;
        } else {
          R = rg;
        }
      } else if (factor != nullptr) {
        R = stepRgMax * (coeff[0] + factor[c] * S * (coeff[1] + S * (coeff[2] + coeff[3] * S)));
      } else {
        R = stepRgMax * r;
      }
      ssd[c] = S;
      if (R > radiationLimit) R = radiationLimit;
    }
    corrected[c] = R;
    if (albedoRow != nullptr) {
      albedo = OpenWater(row, c) ? albedoOpenWater : albedoRow[c];
    }
    rns = (1 - albedo) * R;
    potEvap[c] = realEvap[c] = snowEvap[c] = 0;
    if (method == 1) {
      if (top.cells) {
        // taken up below, side by side with its neighbours where it can be
        top.pending[static_cast<size_t>(c)] = 1;
        top.r[static_cast<size_t>(c)] = r;
        top.s[static_cast<size_t>(c)] = S;
        top.rns[static_cast<size_t>(c)] = rns;
      } else {
        PenmanMonteithCell(row, c, r, S, rns);
      }
      continue;
    }
    float etp = 0;
    const size_t mo = static_cast<size_t>(month);
    const float dm = static_cast<float>(daysPerMonth[mo]);
    if (method == 2) {
      const float p = static_cast<float>(
          day <= 15 ? LinearInterpolation(1, s.PEC[mo - 1], dm, s.PEC[mo], static_cast<double>(day + 15))
                    : LinearInterpolation(1, s.PEC[mo], dm, s.PEC[mo + 1],
                                          static_cast<double>(day - 15)));
      etp = etkernel::Hamon(p, daylight.dayFraction, etkernel::SaturationVaporPressure(tDay), tDay,
                            daysPerStep);
    } else if (method == 3) {
      etp = etkernel::Wendling(R, albedo, s.fk, tDay, daysPerStep);
    } else if (method == 4) {
      const float es = etkernel::HaudeSaturation(tDay);
      float deficit = 0;
      if (humidity != nullptr)
        deficit = 1 - humidity[c];
      else if (vapour != nullptr)
        deficit = etkernel::HaudeDeficit(vapour[c], es);
      etp = etkernel::Haude(s.fh[mo], es, deficit, daysPerStep);
    }
    if (etp < 0) etp = 0;
    for (int32_t k = 0; k <= 1; ++k) {
      layerGrid[static_cast<size_t>(k)][kPotTranspiration][row][c] = etp;
      layerGrid[static_cast<size_t>(k)][kInterceptionEvap][row][c] = etp;
    }
    layerGrid[0][kRealTranspiration][row][c] = 0;
  }
  if (top.cells) PenmanMonteithTopLayerRow(row, top);
}

void verdunstungsmodellklasse::PenmanMonteithCell(int32_t row, int32_t c, float r, double S,
                                                  double rns) {
  const EvapotranspirationSettings& s = settings;
  const Inputs& in = inputs;
  const float z = in.elevation[row][c];
  ShiftDayAndNight(row, c, r);
  float& pot0 = layerGrid[0][kPotTranspiration][row][c];
  float& ei0 = layerGrid[0][kInterceptionEvap][row][c];
  float& potEvap = singleGrid[kPotentialEvaporation][row][c];
  pot0 = 0;
  ei0 = 0;
  layerGrid[0][kRealTranspiration][row][c] = 0;
  float dayEnergy = 0, nightEnergy = 0, laiAbove = 0;
  double ra1 = 0;
  const bool lakeCell = OpenWater(row, c);
  double kExt = 0.3, laiScale = 10;
  if (layers > 1 && in.multilayerLanduse != nullptr && multilayerTable != nullptr) {
    const int32_t m = static_cast<int32_t>(in.multilayerLanduse[row][c]);
    if (m >= 1 && m <= multilayerTable[0].Code) {
      kExt = multilayerTable[m].k_extinct;
      laiScale = multilayerTable[m].LAI_scale;
    }
  }
  // The air of a part is the same for every layer: its terms are taken for
  // the first layer with land use and kept for the others.
  const double fractions[2] = {daylight.nightFraction, daylight.dayFraction};
  const float temps[2] = {in.nightTemperature[row][c], in.dayTemperature[row][c]};
  bool airTaken = false;
  double pressures[2] = {0, 0}, vapour[2] = {0, 0};
  float saturation[2] = {0, 0};
  etkernel::PartTerms airTerms[2];
  // A given vapour pressure is the same in both parts: its root is taken once.
  const double rootE =
      in.vaporPressure != nullptr ? std::sqrt(static_cast<double>(in.vaporPressure[row][c])) : -1;
  for (int32_t k = 1; k <= layers; ++k) {
    const auto& p = in.layer[static_cast<size_t>(k)];
    float& pot = layerGrid[static_cast<size_t>(k)][kPotTranspiration][row][c];
    float& ei = layerGrid[static_cast<size_t>(k)][kInterceptionEvap][row][c];
    if (p[kLanduse][row][c] == nodata) {
      pot = ei = 0;
      continue;
    }
    if (k > 1) laiAbove += in.layer[static_cast<size_t>(k - 1)][kLeafAreaIndex][row][c];
    const bool lowest =
        layers == 1 || k == layers ||
        in.layer[static_cast<size_t>(k + 1)][kLeafAreaIndex][row][c] == nodata;
    etkernel::LayerInput li;
    li.layer = k;
    li.lowest = lowest;
    li.openWater = lowest && lakeCell;
    li.netRadiation = s.UseNetRadiation == 1;
    li.u = in.windSpeed[row][c];
    li.z0 = li.openWater ? z0OpenWater : p[kRoughness][row][c];
    li.lai = li.openWater ? leafAreaIndexOpenWater : p[kLeafAreaIndex][row][c];
    li.cover = li.openWater ? coverOpenWater : p[kCover][row][c];
    li.rsc = li.openWater ? canopyResistanceOpenWater : p[kCanopyResistance][row][c];
    li.rsi = p[kIntercepResistance][row][c];
    li.res = in.soilEvaporationResistance[row][c];
    li.s = S;
    li.rns = rns;
    li.rn = in.radiation != nullptr ? in.radiation[row][c] : 0;
    li.c0 = s.RGcoeff[0];
    li.stefanHours = 5.67e-8 * (interval / 60);
    li.interval = interval;
    li.kExt = kExt;
    li.laiScale = laiScale;
    li.laiAbove = laiAbove;
    // the same for both parts: taken once
    const etkernel::LayerShares shares = etkernel::SharesOf(li);
    etkernel::LayerResult parts[2];
    if (in.vaporPressure != nullptr) li.rootE = rootE;
    float* energies[2] = {&nightEnergy, &dayEnergy};
    for (int32_t part = 0; part <= 1; ++part) {
      if (fractions[part] < 0.01) continue;
      li.day = part == 1;
      li.t = temps[part];
      li.fraction = fractions[part];
      if (!airTaken) {
        li.pressure = in.airPressure != nullptr ? in.airPressure[row][c]
                                                : etkernel::AirPressure(z, li.t);
        li.es = etkernel::SaturationVaporPressure(static_cast<float>(li.t));
        li.e = in.vaporPressure != nullptr ? in.vaporPressure[row][c]
                                           : in.airHumidity[row][c] * li.es;
        pressures[part] = li.pressure;
        saturation[part] = li.es;
        vapour[part] = li.e;
        airTerms[part] = etkernel::PartTermsOf(li);
      } else {
        li.pressure = pressures[part];
        li.es = saturation[part];
        li.e = vapour[part];
      }
      parts[part] =
          etkernel::PenmanMonteithLayer(li, shares, airTerms[part], ra1, *energies[part]);
    }
    airTaken = true;
    pot = parts[1].transpiration + parts[0].transpiration;
    ei = parts[1].interception + parts[0].interception;
    potEvap += parts[1].soil + parts[0].soil;
    if (pot < 0) pot = 0;
    if (ei < 0) ei = 0;
    if (potEvap < 0) potEvap = 0;
    layerGrid[static_cast<size_t>(k)][kRealTranspiration][row][c] = 0;
    pot0 += pot;
    ei0 += ei;
    pot0 += potEvap;
  }
}

// A day step raises the day's and lowers the night's temperature of a cell.
inline void verdunstungsmodellklasse::ShiftDayAndNight(int32_t row, int32_t c, float r) {
  if (!(interval > 720)) return;
  const EvapotranspirationSettings& s = settings;
  const Inputs& in = inputs;
  const float z = in.elevation[row][c];
  // The falloff with height is the cell's own: taken again only when its
  // elevation is not the one it was taken for.
  const size_t cell =
      static_cast<size_t>(row) * static_cast<size_t>(ncols + 1) + static_cast<size_t>(c);
  if (!(heightFalloffOf[cell] == z)) {
    heightFalloff[cell] = etkernel::HeightFalloff(z, s.HeightScale);
    heightFalloffOf[cell] = z;
  }
  const etkernel::TemperatureShift shift =
      etkernel::DailyShiftOfFalloff(r, currentAmplitude, heightFalloff[cell],
                                    s.Amplitude_Anteil_Tag, s.nightShare, amplitudeShift);
  in.dayTemperature[row][c] += shift.day;
  if (in.nightTemperature != in.dayTemperature) in.nightTemperature[row][c] -= shift.night;
}

// ShiftDayAndNight of the kTopCells cells from column c on, side by side;
// r their relative radiation from column c on.
void verdunstungsmodellklasse::ShiftDayAndNightCells(int32_t row, int32_t c, const float* r) {
  if (!(interval > 720)) return;
  constexpr int32_t n = etkernel::kTopCells;
  static_assert(n == lanes::kWidth);
  const EvapotranspirationSettings& s = settings;
  const Inputs& in = inputs;
  const float* const z = in.elevation[row] + c;
  const size_t cell =
      static_cast<size_t>(row) * static_cast<size_t>(ncols + 1) + static_cast<size_t>(c);
  float* const falloff = &heightFalloff[cell];
  float* const falloffOf = &heightFalloffOf[cell];
  for (int32_t j = 0; j < n; ++j)
    if (!(falloffOf[j] == z[j])) {
      falloff[j] = etkernel::HeightFalloff(z[j], s.HeightScale);
      falloffOf[j] = z[j];
    }
  using lanes::Floats;
  const etkernel::TemperatureShiftOf<Floats> shift = etkernel::DailyShiftOfFalloffOf(
      lanes::Load<Floats>(r), currentAmplitude, lanes::Load<Floats>(falloff),
      s.Amplitude_Anteil_Tag, s.nightShare, amplitudeShift);
  float* const day = in.dayTemperature[row] + c;
  lanes::Store(day, lanes::Load<Floats>(day) + shift.day);
  if (in.nightTemperature != in.dayTemperature) {
    float* const night = in.nightTemperature[row] + c;
    lanes::Store(night, lanes::Load<Floats>(night) - shift.night);
  }
}

// Cells side by side take the top layer together when the step is a plain
// one: one land-use layer, global radiation, a night and a day part. Each
// row keeps its pending cells in memory of its thread.
bool verdunstungsmodellklasse::TopLayerSideBySide() const {
  return settings.method == 1 && layers == 1 && settings.UseNetRadiation != 1;
}

verdunstungsmodellklasse::TopLayerRow verdunstungsmodellklasse::BeginTopLayerRow(int32_t row) {
  TopLayerRow top;
  const Inputs& in = inputs;
  const bool plain = TopLayerSideBySide() && in.layer.size() > 1 && in.windSpeed != nullptr &&
                     in.soilEvaporationResistance != nullptr &&
                     (in.vaporPressure != nullptr || in.airHumidity != nullptr) &&
                     daylight.nightFraction >= 0.01 && daylight.dayFraction >= 0.01;
  if (!plain) return top;
  const RowExtent e = rowExtents[row];
  if (e.last - e.first + 1 < etkernel::kTopCells) return top;
  thread_local std::vector<uint8_t> pending;
  thread_local std::vector<float> r, sunshine, shortwave;
  const size_t width = static_cast<size_t>(ncols) + 1;
  for (auto* v : {&r, &sunshine, &shortwave}) v->resize(width);
  pending.assign(width, 0);
  top.cells = true;
  top.pending = pending.data();
  top.r = r.data();
  top.s = sunshine.data();
  top.rns = shortwave.data();
  return top;
}

void verdunstungsmodellklasse::PenmanMonteithTopLayerRow(int32_t row, const TopLayerRow& top) {
  constexpr int32_t n = etkernel::kTopCells;
  const Inputs& in = inputs;
  const auto& p = in.layer[1];
  etkernel::TopLayerStep step;
  step.fractions[0] = daylight.nightFraction;
  step.fractions[1] = daylight.dayFraction;
  step.c0 = settings.RGcoeff[0];
  step.stefanHours = 5.67e-8 * (interval / 60);
  step.interval = interval;
  step.vapourGiven = in.vaporPressure != nullptr;
  step.pressureGiven = in.airPressure != nullptr;
  const auto rowOf = [row](FloatMatrix g) { return g != nullptr ? g[row] : nullptr; };
  etkernel::TopLayerCells cells;
  cells.tNight = rowOf(in.nightTemperature);
  cells.tDay = rowOf(in.dayTemperature);
  cells.z = rowOf(in.elevation);
  cells.pressure = rowOf(in.airPressure);
  cells.vapour = rowOf(in.vaporPressure);
  cells.humidity = rowOf(in.airHumidity);
  cells.u = rowOf(in.windSpeed);
  cells.cover = rowOf(p[kCover]);
  cells.rsi = rowOf(p[kIntercepResistance]);
  cells.res = rowOf(in.soilEvaporationResistance);
  cells.s = top.s;
  cells.rns = top.rns;
  const size_t rowStart = static_cast<size_t>(row) * (static_cast<size_t>(ncols) + 1);
  etkernel::VegetationTermRows vegetation;
  vegetation.lai = p[kLeafAreaIndex][row];
  vegetation.cover = p[kCover][row];
  vegetation.rsc = p[kCanopyResistance][row];
  vegetation.z0 = p[kRoughness][row];
  for (size_t k = 0; k < 4; ++k) vegetation.keys[k] = &vegetationKeys[k][rowStart];
  vegetation.absorbedShare = &absorbedShares[rowStart];
  vegetation.roughnessTerm = &roughnessTerms[rowStart];
  for (size_t part = 0; part < 2; ++part)
    vegetation.canopyResistance[part] = &canopyResistances[part][rowStart];
  cells.absorbedShare = vegetation.absorbedShare;
  cells.roughnessTerm = vegetation.roughnessTerm;
  for (size_t part = 0; part < 2; ++part)
    cells.canopyResistance[part] = vegetation.canopyResistance[part];
  const float* const landuse = p[kLanduse][row];
  float* const pot0 = layerGrid[0][kPotTranspiration][row];
  float* const ei0 = layerGrid[0][kInterceptionEvap][row];
  float* const real0 = layerGrid[0][kRealTranspiration][row];
  float* const pot1 = layerGrid[1][kPotTranspiration][row];
  float* const ei1 = layerGrid[1][kInterceptionEvap][row];
  float* const real1 = layerGrid[1][kRealTranspiration][row];
  float* const potEvap = singleGrid[kPotentialEvaporation][row];
  const float none = nodata;
  const bool lakes = lakeCodes != nullptr && ponding != nullptr;
  // Neither open water nor a cell without land use.
  const auto together = [&](int32_t c) {
    return top.pending[static_cast<size_t>(c)] != 0 && landuse[c] != none &&
           !(lakes && OpenWater(row, c));
  };
  const RowExtent e = rowExtents[row];
  // the cells taken alone do not read them, but to tell them apart costs
  // more than to keep their terms too
  vegetation.first = e.first;
  vegetation.last = e.last;
  etkernel::RenewVegetationTerms(step.kExt, vegetation);
  const bool wide = lanes::SideBySide();
  using lanes::Floats;
  using lanes::Load;
  using lanes::Select;
  for (int32_t c = e.first; c <= e.last;) {
    bool group = wide && c + n - 1 <= e.last;
    for (int32_t j = 0; group && j < n; ++j) group = together(c + j);
    if (!group) {
      const size_t k = static_cast<size_t>(c);
      if (top.pending[k] != 0) PenmanMonteithCell(row, c, top.r[k], top.s[k], top.rns[k]);
      ++c;
      continue;
    }
    ShiftDayAndNightCells(row, c, top.r + c);
    cells.first = c;
    etkernel::TopLayerParts parts;
    etkernel::PenmanMonteithTopLayer(step, cells, parts);
    // as the layer loop of PenmanMonteithCell stores its one layer, a cell
    // a lane
    const Floats zero{};
    Floats pot = Load<Floats>(parts.transpiration[1]) + Load<Floats>(parts.transpiration[0]);
    Floats ei = Load<Floats>(parts.interception[1]) + Load<Floats>(parts.interception[0]);
    Floats evaporation =
        Load<Floats>(potEvap + c) + (Load<Floats>(parts.soil[1]) + Load<Floats>(parts.soil[0]));
    pot = Select(pot < 0, zero, pot);
    ei = Select(ei < 0, zero, ei);
    evaporation = Select(evaporation < 0, zero, evaporation);
    lanes::Store(pot1 + c, pot);
    lanes::Store(ei1 + c, ei);
    lanes::Store(potEvap + c, evaporation);
    lanes::Store(real1 + c, zero);
    lanes::Store(real0 + c, zero);
    lanes::Store(pot0 + c, zero + pot + evaporation);
    lanes::Store(ei0 + c, zero + ei);
    c += n;
  }
}

void verdunstungsmodellklasse::FixStatisticCells() {
  const auto zoneRow = [this](int32_t r) {
    return &cellZone[static_cast<size_t>(r) * static_cast<size_t>(ncols + 1)];
  };
  statisticCells = ZoneCells(nrows, ncols, rowExtents, zoneRow, cellWeights, zoneSet.count);
  const auto fix = [this](Statistic& s) {
    if (s.statistic) s.statistic->FixCells(statisticCells);
  };
  // The layers' potential grids count only with the first method.
  for (int32_t k = 0; k <= layers; ++k) {
    const size_t l = static_cast<size_t>(k);
    if (l >= layerStatistic.size()) break;
    if (k == 0 || settings.method == 1) {
      fix(layerStatistic[l][kPotTranspiration]);
      fix(layerStatistic[l][kInterceptionEvap]);
    }
    fix(layerStatistic[l][kRealTranspiration]);
  }
  for (Statistic& s : singleStatistic) fix(s);
}

void verdunstungsmodellklasse::PotentialStatistics() {
  potentialStatistics.clear();
  potentialSources.clear();
  const auto add = [this](Statistic& s, FloatMatrix grid, FloatMatrix mask) {
    potentialStatistics.push_back(s.statistic.get());
    potentialSources.push_back({grid, mask, nodata});
  };
  // A layer's cell without land use counts with 0.
  if (settings.method == 1)
    for (int32_t k = 1; k <= layers; ++k) {
      const size_t l = static_cast<size_t>(k);
      add(layerStatistic[l][kPotTranspiration], layerGrid[l][kPotTranspiration],
          inputs.layer[l][kLanduse]);
      add(layerStatistic[l][kInterceptionEvap], layerGrid[l][kInterceptionEvap],
          inputs.layer[l][kLanduse]);
    }
  add(layerStatistic[0][kPotTranspiration], layerGrid[0][kPotTranspiration], nullptr);
  add(layerStatistic[0][kInterceptionEvap], layerGrid[0][kInterceptionEvap], nullptr);
  add(singleStatistic[0], singleGrid[kPotentialEvaporation], nullptr);
  add(singleStatistic[3], singleGrid[kCorrectedRadiation], nullptr);
}

// The sunshine memory is a chain per zone in cell order too; the rows read
// only its zone values, which it leaves alone.
void verdunstungsmodellklasse::AddSunshineMemory(int32_t first, int32_t last) {
  HeldZoneRecord held;
  ZoneRecord* const memory = sunshineMemory.data();
  const size_t zones = sunshineMemory.size();
  const float none = nodata;
  for (int32_t r = first; r <= last; ++r) {
    const int32_t* const zone = &cellZone[static_cast<size_t>(r) * static_cast<size_t>(ncols + 1)];
    const float* const ssdRow = singleGrid[kSSDTemp][r];
    const float* const weights = cellWeights != nullptr ? cellWeights[r] : nullptr;
    for (int32_t c = rowExtents[r].first; c <= rowExtents[r].last; ++c) {
      const int32_t z = zone[c];
      if (z > 0 && static_cast<size_t>(z) < zones) {
        const float ssd = ssdRow[c];
        if (ssd == none) continue;
        const double w = weights != nullptr ? weights[c] : 1.0;
        held.Add(memory[static_cast<size_t>(z)], w, w * ssd);
      }
    }
  }
}

void verdunstungsmodellklasse::PotentialOutputGroup() {
  outputGroup.clear();
  for (int32_t k = 0; k <= layers; ++k) {
    const size_t l = static_cast<size_t>(k);
    outputGroup.push_back(layerIndex[l][kPotTranspiration]);
    outputGroup.push_back(layerIndex[l][kInterceptionEvap]);
  }
  outputGroup.push_back(singleIndex[kPotentialEvaporation]);
}

void verdunstungsmodellklasse::OutputStep(int64_t hour, int64_t day, int64_t month, int64_t year) {
  for (int32_t k = 0; k <= layers; ++k) {
    const size_t l = static_cast<size_t>(k);
    layerStatistic[l][kPotTranspiration].statistic->EndStep(year, month, day, hour);
    layerStatistic[l][kInterceptionEvap].statistic->EndStep(year, month, day, hour);
  }
  singleStatistic[0].statistic->EndStep(year, month, day, hour);
  singleStatistic[3].statistic->EndStep(year, month, day, hour);
  EndOutputs();
}

// ---- snow evaporation and real evapotranspiration -----------------------------------

void verdunstungsmodellklasse::LinkPhaseLanduse() {
  phaseLanduse.assign(static_cast<size_t>(layers) + 1, nullptr);
  for (int32_t k = 1; k <= layers; ++k) {
    const size_t l = static_cast<size_t>(k);
    if (settings.method == 1) {
      phaseLanduse[l] = inputs.layer[l][kLanduse];
    } else if (const int32_t i = FindGrid(gridname::OfLayer(gridname::Landuse, k)); i != 0) {
      phaseLanduse[l] = gridStore[i].data;
    }
  }
}

void verdunstungsmodellklasse::BeginPhase(std::string_view label, int64_t hour, int64_t day,
                                          int64_t month, int64_t year) {
  if (cellZone.empty()) PrepareStep();
  currentDate = StepDate{hour, day, month, year};
  ProgressLine(label);
}

void verdunstungsmodellklasse::AddGridStatistic(zonalstatistic& statistic, FloatMatrix grid) {
  zonalstatistic* const fed[] = {&statistic};
  const ZoneCells::Source sources[] = {{grid}};
  zonalstatistic::AddFixed(statisticCells, fed, sources, 1);
}

void verdunstungsmodellklasse::SnowEvaporation(int64_t hour, int64_t day, int64_t month,
                                               int64_t year) {
  if (moduleSwitch == 0 || inputs.snowStorage == nullptr) return;
  BeginPhase("snow_evaporation", hour, day, month, year);
  zonalstatistic& statistic = *singleStatistic[2].statistic;
  statistic.BeginStep();
  ParallelRows(nrows, [this](int32_t row) { SnowEvaporationRow(row); }, ParallelPhase());
  // one thread, in row order: the same sums whatever the threads; the one
  // chain runs beside the output pass over the grid, which only reads it
  const std::function<void()> sum = [&] {
    AddGridStatistic(statistic, singleGrid[kSnowEvaporation]);
    statistic.EndStep(year, month, day, hour);
  };
  const int32_t entries[] = {singleIndex[kSnowEvaporation]};
  GridOutputs(entries, sum);
}

void verdunstungsmodellklasse::SnowEvaporationRow(int32_t row) {
  float* snow = inputs.snowStorage[row];
  float* snowEvap = singleGrid[kSnowEvaporation][row];
  float* potEvap = singleGrid[kPotentialEvaporation][row];
  for (int32_t c = rowExtents[row].first; c <= rowExtents[row].last; ++c) {
    if (zoneGrid[row][c] == nodata) continue;
    snowEvap[c] = 0;
    float w = snow[c];
    if (!(w > 0)) continue;
    for (int32_t k = 1; k <= layers; ++k) {
      const size_t l = static_cast<size_t>(k);
      if (HasLanduse(k, row, c))
        snowEvap[c] += etkernel::TakeUpTo(w, layerGrid[l][kPotTranspiration][row][c]);
      else
        layerGrid[l][kRealTranspiration][row][c] = 0;
    }
    snowEvap[c] += etkernel::TakeUpTo(w, potEvap[c]);
    snow[c] = w;
  }
}

void verdunstungsmodellklasse::FindInterceptionEvaporation() {
  if (interceptionEvaporation != nullptr) return;
  if (const int32_t i = FindGrid(gridname::OfLayer("interception_evaporation", 0)); i != 0)
    interceptionEvaporation = gridStore[i].data;
}

void verdunstungsmodellklasse::BeginRealStep(int64_t hour, int64_t day, int64_t month,
                                             int64_t year) {
  BeginPhase("real evapotranspir.", hour, day, month, year);
  FindInterceptionEvaporation();
  for (auto& layer : layerStatistic) layer[kRealTranspiration].statistic->BeginStep();
  singleStatistic[1].statistic->BeginStep();
}

void verdunstungsmodellklasse::RealOutputGroup() {
  outputGroup.clear();
  for (int32_t k = 0; k <= layers; ++k)
    outputGroup.push_back(layerIndex[static_cast<size_t>(k)][kRealTranspiration]);
  outputGroup.push_back(singleIndex[kRealEvaporation]);
}

void verdunstungsmodellklasse::EndRealStep(int64_t hour, int64_t day, int64_t month,
                                           int64_t year) {
  for (int32_t k = 0; k <= layers; ++k)
    layerStatistic[static_cast<size_t>(k)][kRealTranspiration].statistic->EndStep(year, month, day,
                                                                                  hour);
  singleStatistic[1].statistic->EndStep(year, month, day, hour);
  EndOutputs();
}

void verdunstungsmodellklasse::RealEvapotranspiration(int64_t hour, int64_t day, int64_t month,
                                                      int64_t year) {
  if (moduleSwitch == 0) return;
  BeginRealStep(hour, day, month, year);
  // Each row gives its output sums once it is done, and restores the given
  // inputs the potential phase changed, which nothing reads any more.
  FloatMatrix given[3];
  ZeroedGridVector<float>* copies[3];
  const size_t givenCount = inputsChanged ? GivenInputs(given, copies) : 0;
  RealOutputGroup();
  BeginOutputs(outputGroup);
  // The statistics follow the rows as they are done, each sum in cell order:
  // the same sums whatever the threads.
  potentialStatistics.clear();
  potentialSources.clear();
  for (int32_t k = 0; k <= layers; ++k) {
    const size_t l = static_cast<size_t>(k);
    potentialStatistics.push_back(layerStatistic[l][kRealTranspiration].statistic.get());
    potentialSources.push_back({layerGrid[l][kRealTranspiration]});
  }
  potentialStatistics.push_back(singleStatistic[1].statistic.get());
  potentialSources.push_back({singleGrid[kRealEvaporation]});
  const zonalstatistic::FixedRows sums(statisticCells, potentialStatistics.data(),
                                       potentialSources.data(),
                                       static_cast<int32_t>(potentialStatistics.size()));
  ParallelRowsFollowed(
      nrows,
      [&](int32_t row) {
        RealEvapotranspirationRow(row);
        OutputRow(row);
        RestoreGivenRow(row, given, copies, givenCount);
      },
      sums.Groups(), sums,
      ParallelPhase());
  inputsChanged = false;
  EndRealStep(hour, day, month, year);
}

void verdunstungsmodellklasse::RealEvapotranspirationRow(int32_t row) {
  const FloatMatrix storageGrid = inputs.soilStorage;
  const FloatMatrix capacityGrid = inputs.availableSoilMoisture;
  float* realEvap = singleGrid[kRealEvaporation][row];
  const float* potEvap = singleGrid[kPotentialEvaporation][row];
  const float* snowEvap = singleGrid[kSnowEvaporation][row];
  const size_t rowBase = static_cast<size_t>(row) * static_cast<size_t>(ncols + 1);
  const bool lakes = lakeSwitch == 1 && !lakeCells.empty();
  // One layer on a soil: cells side by side where none of them is outside
  // the domain or a lake.
  const bool together = layers == 1 && storageGrid != nullptr && capacityGrid != nullptr;
  etkernel::RealTopLayerCells side;
  const float* const zones = zoneGrid[row];
  if (together) {
    const FloatMatrix landuse = phaseLanduse[1];
    side.landuse = landuse != nullptr ? landuse[row] : nullptr;
    side.interception = interceptionEvaporation != nullptr ? interceptionEvaporation[row] : nullptr;
  }
  const auto alone = [&](int32_t j) {
    return zones[j] == nodata || (lakes && lakeCells[rowBase + static_cast<size_t>(j)] != 0);
  };
  const bool wide = lanes::SideBySide();
  const auto group = [&](int32_t c) {
    if (!wide || c + etkernel::kRealCells - 1 > rowExtents[row].last) return false;
    for (int32_t j = c; j < c + etkernel::kRealCells; ++j)
      if (alone(j)) return false;
    return true;
  };
  for (int32_t c = rowExtents[row].first; c <= rowExtents[row].last; ++c) {
    if (together && !alone(c)) {
      const auto at = [c](const float* p) { return p != nullptr ? p + c : nullptr; };
      etkernel::RealTopLayerCells cells = side;
      cells.storage = storageGrid[row] + c;
      cells.capacity = capacityGrid[row] + c;
      cells.landuse = at(side.landuse);
      cells.rate = layerGrid[1][kPotTranspiration][row] + c;
      cells.potential = potEvap + c;
      cells.snow = snowEvap + c;
      cells.interception = at(side.interception);
      cells.transpiration = layerGrid[1][kRealTranspiration][row] + c;
      cells.evaporation = realEvap + c;
      cells.total = layerGrid[0][kRealTranspiration][row] + c;
      if (group(c)) {
        etkernel::RealTopLayer(cells, nodata);
        c += etkernel::kRealCells - 1;
      } else {
        etkernel::RealTopLayerCell(cells, nodata);
      }
      continue;
    }
    if (zoneGrid[row][c] == nodata) {
      for (int32_t k = 0; k <= layers; ++k)
        layerGrid[static_cast<size_t>(k)][kRealTranspiration][row][c] = nodata;
      continue;
    }
    float unused = 0;
    float& storage = storageGrid != nullptr ? storageGrid[row][c] : unused;
    const float capacity = capacityGrid != nullptr ? capacityGrid[row][c] : 0.0f;
    const float rel = capacity > 0 ? storage : 1.0f;
    // no soil water where the soil has no capacity or no storage value
    const float soilCapacity = capacity > 0 && storage > nodata ? capacity : 0.0f;
    const bool lake = lakes && lakeCells[rowBase + static_cast<size_t>(c)] != 0;
    float total = 0;
    bool anyLanduse = false;
    for (int32_t k = 1; k <= layers; ++k) {
      const size_t l = static_cast<size_t>(k);
      float& real = layerGrid[l][kRealTranspiration][row][c];
      if (!HasLanduse(k, row, c)) {
        real = 0;
        continue;
      }
      anyLanduse = true;
      float& rate = layerGrid[l][kPotTranspiration][row][c];
      float x = 0;
      if (lake && ponding[row][c] > 1)
        x = etkernel::TakeFromPonding(rate, ponding[row][c]);
      else
        x = etkernel::TakeFromSoil(etkernel::SoilTranspiration(rate, rel), soilCapacity, storage);
      real = x;
      total += x;
    }
    realEvap[c] = 0;
    if (anyLanduse && !(lake && ponding[row][c] > 1))
      realEvap[c] = etkernel::TakeFromSoil(potEvap[c], soilCapacity, storage);
    const float snow = snowEvap[c] > nodata ? snowEvap[c] : 0.0f;
    if (interceptionEvaporation != nullptr) {
      const float ei = interceptionEvaporation[row][c] > nodata ? interceptionEvaporation[row][c]
                                                                 : 0.0f;
      total += ei + snow + realEvap[c];
    } else {
      total += snow + realEvap[c];
    }
    layerGrid[0][kRealTranspiration][row][c] = total;
  }
}

void verdunstungsmodellklasse::RealEvapotranspirationSums(int64_t hour, int64_t day,
                                                          int64_t month, int64_t year) {
  if (moduleSwitch == 0) return;
  BeginRealStep(hour, day, month, year);
  for (int32_t r = 1; r <= nrows; ++r)
    for (int32_t c = rowExtents[r].first; c <= rowExtents[r].last; ++c) {
      const int32_t z = cellZone[static_cast<size_t>(r) * static_cast<size_t>(ncols + 1) +
                                 static_cast<size_t>(c)];
      if (z < 0) continue;
      for (int32_t k = 1; k <= layers; ++k) {
        const size_t l = static_cast<size_t>(k);
        layerStatistic[l][kRealTranspiration].statistic->AddCell(
            r, c, z, HasLanduse(k, r, c) ? layerGrid[l][kRealTranspiration][r][c] : 0.0);
      }
      float& total = layerGrid[0][kRealTranspiration][r][c];
      if (interceptionEvaporation != nullptr)
        total += interceptionEvaporation[r][c] + singleGrid[kSnowEvaporation][r][c];
      else
        total += singleGrid[kSnowEvaporation][r][c];
      layerStatistic[0][kRealTranspiration].statistic->AddCell(r, c, z, total);
      singleStatistic[1].statistic->AddCell(r, c, z, singleGrid[kRealEvaporation][r][c]);
    }
  EndRealStep(hour, day, month, year);
}

int32_t verdunstungsmodellklasse::SolveQuadratic(float p, float q, float& x1, float& x2) const {
  return etkernel::SolveQuadratic(p, q, x1, x2);
}

void verdunstungsmodellklasse::ReadLakeModel(std::string_view section) {
  if (!ReadLakeSwitch(section, lakeSwitch)) return;
  if (lakeSwitch != 0) {
    ReadValue(controlFile, lakeInitMethod, "initialization method for ", line1);
    ReadValue(controlFile, albedoOpenWater, "Albedo_OpenWater for ", line1);
    ReadValue(controlFile, z0OpenWater, "z0_OpenWater for ", line1);
    // The open water's aerodynamic resistance takes the logarithm of
    // 20 / z0 (infinite at 0, NaN below). The albedo only weighs the net
    // radiation (1 - albedo) R, whose negative evaporation counts as 0.
    if (!(z0OpenWater > 0)) ValueRangeError("z0_OpenWater for ", z0OpenWater, "above 0 (m)");
    canopyResistanceOpenWater = 0;
    leafAreaIndexOpenWater = 0;
    coverOpenWater = 0;
    lakeCodes = gridStore[GetGridIndex(gridname::LakeCodes)].data;
    ponding = gridStore[LinkPondingGrid()].data;
    if (IsOn()) FindLakeCells();
    if (lakeInitMethod != 1 && lakeInitMethod != 2) {
      *out << "\n\n=======================================\n"
           << "!!!! ERROR !!!! \n\n "
           << "Error in initialization method for " << section << "." << "\n"
           << "Allowed values are 1 (no change of grids) or 2 (adjust DEM, SLOPE, DRAIN)." << "\n"
           << "In either case, theta_soil will be set to saturated, if the cell is marked as "
              "lake and POND is > 0."
           << "\n\n=======================================\n"
           << "\n";
      throw ErrorCode(211);
    }
  }
  CloseLakeSection(section);
}

// The lake cells of the soil model: a glacier cell is none.
void verdunstungsmodellklasse::FindLakeCells() {
  const int32_t ice = FindGrid(gridname::IceFirn);
  const FloatMatrix iceFirn = ice != 0 ? gridStore[ice].data : nullptr;
  lakeCells.assign(static_cast<size_t>(nrows + 1) * static_cast<size_t>(ncols + 1), 0);
  for (int32_t r = 1; r <= nrows; ++r)
    for (int32_t c = 1; c <= ncols; ++c)
      if (lakeCodes[r][c] > 0 && (iceFirn == nullptr || !IsGlacierCell(iceFirn[r][c])))
        lakeCells[static_cast<size_t>(r) * static_cast<size_t>(ncols + 1) +
                 static_cast<size_t>(c)] = 1;
}

// ---- release -----------------------------------------------------------------------

void verdunstungsmodellklasse::ClearMemory() {
  if (moduleSwitch > 0) {
    for (auto& layer : layerStatistic)
      for (Statistic& s : layer)
        if (s.statistic) s.statistic->Finish();
    for (Statistic& s : singleStatistic)
      if (s.statistic) s.statistic->Finish();
    layerStatistic.clear();
    for (Statistic& s : singleStatistic) s = Statistic{};
    for (size_t l = 0; l < layerGrid.size(); ++l)
      for (size_t g = 0; g < kLayerGrids; ++g) {
        if (layerGrid[l][g] == nullptr) continue;
        FreeMatrix(layerGrid[l][g], 1, nrows, 1, ncols);
        layerGrid[l][g] = nullptr;
        ReleaseGrid(layerIndex[l][g]);
      }
    layerGrid.clear();
    layerIndex.clear();
    for (size_t g = 0; g < kSingleGrids; ++g) {
      if (singleGrid[g] == nullptr) continue;
      FreeMatrix(singleGrid[g], 1, nrows, 1, ncols);
      singleGrid[g] = nullptr;
      ReleaseGrid(singleIndex[g]);
      singleIndex[g] = 0;
    }
    sunshineMemory.clear();
    phaseLanduse.clear();
    lakeCells.clear();
    interceptionEvaporation = nullptr;
    settings.PEC.fill(0);
    settings.fh.fill(0);
  }
  modelobject::ClearMemory();
}

// The grids a release under a switch of 0 or below left behind.
void verdunstungsmodellklasse::FreeOwned() {
  for (auto& layer : layerGrid)
    for (FloatMatrix& m : layer)
      if (m != nullptr) {
        FreeMatrix(m, 1, nrows, 1, ncols);
        m = nullptr;
      }
  for (FloatMatrix& m : singleGrid)
    if (m != nullptr) {
      FreeMatrix(m, 1, nrows, 1, ncols);
      m = nullptr;
    }
}
