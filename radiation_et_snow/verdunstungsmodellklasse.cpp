/*
 * Sets up an evapotranspiration submodel from its section of the control file and releases what it
 * owns. Construct runs the steps in a fixed order: read the settings, check them, close the
 * control file, look up and link the input grids, then create output grids with their zone
 * statistics. The method number and the layer count steer nearly all of this, from the time steps
 * accepted to the grids linked. A failing step writes its message to the output stream and throws,
 * so later steps work on settings that passed. Soil storage, radiation correction and snow storage
 * arrive afterwards through separate calls.
 */
#include "verdunstungsmodellklasse.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <ostream>
#include <sstream>

#include "core/CarriedState.h"
#include "core/GridNames.h"
#include "core/LayerFileName.h"
#include "core/ZoneAccumulators.h"
#include "settings/MultilayerLanduseRecord.h"

namespace {

constexpr const char* kErrorHead =
    "\n\n---------------------- error in evapotranspiration model ------------------- \n";
constexpr const char* kErrorFoot =
    "\n\n-----------------------------------------------------------------------\n\n";
constexpr const char* kDashes =
    "-------------------------------------------------------------------\n";

// Supplies the end of the title for the potential transpiration statistics. RegisterOutputs runs
// after DetectInputs, which throws for a number outside 1 to 4, so the default is not reached from
// there.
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
  // Indices 1 to 12 have to be filled before this runs. With December repeated at 0 and January at
  // 13, a lookup of the month before or after stays inside the array without a special case.
  months[0] = months[12];
  months[13] = months[1];
}

// A value as the stream writes it, for a label.
std::string Shown(float v) {
  // Default stream formatting keeps six significant digits, so 0.123456789 becomes 0.123457, the
  // same as when the value is written directly to the message.
  std::ostringstream text;
  text << v;
  return text.str();
}

}  // namespace

verdunstungsmodellklasse::verdunstungsmodellklasse(int32_t& error, std::ostream& stream,
                                                   const SubmodelArgs& args)
    : teilmodellklasse(error, stream, args) {
  // The set-up is handed to the base class as a callable together with the error variable, so
  // Construct is not called directly here.
  SetUpIfOn(error, [this] { Construct(); });
}

// ClearMemory empties the layer arrays and nulls the single grids it frees, so running after it
// this finds nothing to free a second time.
verdunstungsmodellklasse::~verdunstungsmodellklasse() { FreeOwned(); }

void verdunstungsmodellklasse::Construct() {
  *out << "file " << "etpetr" << ", compiled at " << __DATE__ << ", " << __TIME__ << "\n";
  // Has to be known before ReadSection, which refuses methods above 1 when there is more than one
  // layer.
  layers = LanduseLayerCount(multilayerTable);
  ReadSection();
  CheckSection();
  // Stands between the two checks on purpose. A c0 that is not a number already ends in
  // CheckSection with its own message, while tau0 is not looked at there and is caught here,
  // before CheckShares calculates with it.
  RefuseNonFiniteRows();
  CheckShares();
  if (controlFile != nullptr) {
    const int rc = std::fclose(controlFile);
    // Cleared before the result is tested: after fclose the stream may not be used again even if
    // closing failed, and a null pointer keeps later code from closing it twice.
    controlFile = nullptr;
    if (rc != 0) {
      *out << "Steuerdatei " << controlFileName << " laesst sich nicht schliessen\n";
      throw ErrorCode(11);
    }
  }
  // Has to come before LinkPhaseLanduse, which for method 1 takes its grids from the layer table
  // filled here.
  DetectInputs();
  LinkPhaseLanduse();
  RegisterOutputs();
}

// ---- the section -----------------------------------------------------------------

void verdunstungsmodellklasse::ReadSection() {
  // Values are found by position alone. A read that is added, dropped or moved shifts what all
  // later reads receive, and the row numbers given to ReadNumberRow for its messages would no
  // longer fit.
  std::FILE* f = controlFile;
  EvapotranspirationSettings& s = settings;
  ReadValue(f, s.method, "Methode fuer ", line1);
  // A method below 1 passes this test and the next one; DetectInputs refuses it later.
  if (s.method > 1 && layers > 1) {
    *out << kErrorHead
         << "\nModelling evapotranspiration after HAMON, WENDLING or HAUDE is only possible\n"
            "for unlayered Vegetation. Actual parameters: method: "
         << s.method << ", number of layers: " << layers << kErrorFoot;
    throw ErrorCode(44);
  }
  // 1440 minutes are one day: method 2 with a step of 60 is refused, with 1440 it is accepted.
  if (s.method > 1 && interval < 1440) {
    *out << kErrorHead
         << "\nModelling evapotranspiration after HAMON, WENDLING or HAUDE is only possible\n"
            "for daily time steps or larger. The actual time step is less than 1440 min.\n"
            "actual parameters: method: "
         << s.method << ", timestep: " << interval << " minutes" << kErrorFoot;
    throw ErrorCode(44);
  }
  // Both monthly rows and the factor after them are read whatever the method is, so they have to
  // be present even when the chosen method has no use for them.
  ReadMonthlyFactors(s.PEC, "PEC-parameter", "HAMON-evaporation");
  ReadMonthlyFactors(s.fh, "fh-parameter", "HAUDE-evaporation");
  ReadValue(f, s.fk, "fk - Coastfactor (WENDLING) for", line1);
  // rows 5 to 22: each grid's file name and write code, then its statistic
  struct GridRows {
    // References into the settings, so the loop below writes straight into them and nothing has to
    // be copied back.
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
  // Six grids with three rows take up rows 5 to 22, which leaves row 23 for the radiation
  // statistic and lets the number rows start at 24.
  for (const GridRows& g : grids) {
    ReadValue(f, g.grid.fileName, g.labels[0], line1);
    // The file name goes along with the write code, so it has to be read first.
    ReadWritegrid(f, g.grid.writeCode, g.labels[1], line1, g.grid.fileName);
    ReadStatistic(f, g.statistic.fileName, g.statistic.statcode, g.labels[2], line1);
  }
  ReadStatistic(f, s.correctedRadiationStat.fileName, s.correctedRadiationStat.statcode,
                "Name of the RGEX-stat.file for ", line1);
  ReadNumberRow(24, "c0 c1 c2 c3", s.RGcoeff.data(), 4);
  ReadNumberRow(25, "CS[0] CS[1] CS[2] CS[3]", s.CS.data(), 4);
  // ReadNumberRow fills consecutive floats, but tau0 and tau1 are separate members, hence the
  // detour through a local pair.
  float tau[2] = {0, 0};
  ReadNumberRow(26, "tau0 tau1", tau, 2);
  s.tau0 = tau[0];
  s.tau1 = tau[1];
  ReadNumberRow(27, "HeightScale", &s.HeightScale, 1);
  // The offset of 1 puts January at index 1 and December at index 12, as Wrap expects.
  ReadNumberRow(28, "the 12 monthly temperature amplitudes, January first",
                s.TempAmplitude.data() + 1, 12);
  Wrap(s.TempAmplitude);
  // These two are read item by item, not as one line like the rows above, so the remainder of
  // their line still has to be consumed afterwards.
  if (ReadItem(f, s.Amplitude_Anteil_Tag) != 1 || ReadItem(f, s.dtj) != 1) {
    *out << "Fehler beim Lesen der Aufteilungsrate der Temperaturamplitude auf Tag/Nacht  \n"
            "bzw. des die Jahresschwankung dieses Parameters angebenden deltawertes dtj\n";
    throw ErrorCode(10);
  }
  ReadRestOfLine(f, line1);
  // A day share of 0.7 leaves 0.3 for the night. The range is tested later in CheckSection, so an
  // unusable share gets this far but does not get past the checks.
  s.nightShare = 1 - s.Amplitude_Anteil_Tag;
}

// Twelve numbers in a row: white space and line ends may separate them, but
// nothing else.
void verdunstungsmodellklasse::ReadMonthlyFactors(std::array<float, 14>& values,
                                                  std::string_view parameter,
                                                  std::string_view method) {
  // Index 0 is left out because it belongs to the wrap value, which is set once the twelve months
  // are complete.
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
  // At the end of the file the loop stops with a blank text. No number is then found, and the
  // message below reports that the line holds 0 values.
  do {
    ReadRestOfLine(controlFile, text);
  } while (text.find_first_not_of(" \t\r\n") == std::string::npos && !std::feof(controlFile));
  // Points into the buffer of text, so text must not be changed until the loop is done; the line
  // ends are stripped only after it.
  const char* p = text.c_str();
  int32_t read = 0;
  for (; read < count; ++read) {
    float v = 0;
    int used = 0;
    // %n stores how many characters were consumed, leading blanks included, and does not count
    // towards the result, so 1 means success. For " 0.25 0.5" used becomes 5 and p[used] is the
    // blank before the next number. On a failed read the break leaves read at the number of good
    // values, which the message reports.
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
  // Only the first count values matter. Whatever follows them on the line, a comment or a further
  // number, is dropped with it.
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
  // Needed because sscanf with %f accepts words such as "nan" and "inf" as numbers, so
  // ReadNumberRow stores them without complaint.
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
  // Checking indices 1 to 12 is enough, as the two wrap entries are copies of December and
  // January.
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
    // The sign of the amplitude does not matter. A mean of 0.8 with 0.15 spans 0.65 to 0.95 and
    // passes, 0.9 with 0.2 reaches 1.1 and fails. A value that is not a number fails too, since
    // both comparisons are then false.
    return mean - std::fabs(amplitude) >= 0 && mean + std::fabs(amplitude) <= 1;
  };
  // Limited to methods 1 and 3, the same two for which DetectInputs looks for radiation and
  // sunshine grids.
  if ((s.method == 1 || s.method == 3) && !within(s.tau0, s.tau1))
    ValueRangeError("tau0 (with tau1 " + Shown(s.tau1) + ") for ", s.tau0,
                    "such that tau0 - |tau1| and tau0 + |tau1| lie within 0 and 1 (the "
                    "transmissivity is a share on every day)");
  // Above 720 minutes method 1 gets a night temperature grid of its own, and the same limit
  // applies here. A day share of 0.7 with a dtj of 0.2 gives 0.5 to 0.9 and passes; with 0.4 it
  // would reach 1.1.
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
  // The tolerance absorbs rounding in the input and in float addition. 0.23 + 1.77 - 2.28 + 1.28
  // gives 1 and passes, while a sum of 1.02 is refused.
  if (!(std::fabs(sum - 1) <= 0.01f)) {
    *out << "die Koeffizienten fuer die Modellierung der Globalstrahlung muessen in ihrer Summe "
            "1 ergeben\n"
         << " derzeitige Summe: " << s.RGcoeff[0] << " + " << s.RGcoeff[1] << " + "
         << s.RGcoeff[2] << " + " << s.RGcoeff[3] << " = " << sum << "\n";
    throw ErrorCode(10);
  }
  const auto& CS = s.CS;
  // More than a check: the search is also handed SSDThreshold to fill in the settings. Found is
  // the one outcome that leaves this method normally, so a new check has to be placed before the
  // switch.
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
  // Hands out the matrix handle as the grid store holds it at this moment. If the entry is given
  // another matrix later, it has to be linked again.
  return gridStore[GetGridIndex(name)].data;
}

// Works in three stages: it probes the store with FindGrid, where 0 means absent, and notes the
// finds as bits; it refuses a combination the method cannot work with; then it links. Optional
// grids are probed first so that Link is called just for those that exist.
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
    // Method 4 looks for its own 14 grids but sets the same bits as method 1, so the linking at
    // the end has to choose the grid by method once more.
    if (FindGrid(gridname::AirHumidity14) != 0) bits |= in::Humidity;
    if (FindGrid(gridname::VaporPressure14) != 0) bits |= in::VaporPressure;
  }
  if (method == 1 || method == 3) {
    // Net radiation takes precedence. Both kinds share one bit and UseNetRadiation tells them
    // apart: if both grids exist, the flag is 1 and global radiation is not linked.
    if (FindGrid(gridname::NetRadiation) != 0) {
      bits |= in::Radiation;
      s.UseNetRadiation = 1;
    } else {
      s.UseNetRadiation = 0;
      if (FindGrid(gridname::GlobalRadiation) != 0) bits |= in::Radiation;
    }
    if (FindGrid(gridname::SunshineDuration) != 0) bits |= in::Sunshine;
  }
  // For methods 1 and 3 either radiation or sunshine is enough. An unknown method such as 0 or 7
  // has collected no bits and ends here as well.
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
  // One of the two humidity measures suffices. Air pressure has no such test and stays optional,
  // so its bit has to be consulted before the grid is used.
  if ((bits & (in::Humidity | in::VaporPressure)) == 0 && (method == 1 || method == 4)) {
    *out << kDashes << "Fehler!\n"
         << "Die Verdunstungsberechnung benoetigt mindestens eine der Datenarten\n"
         << "Dampfdruck (e, in mbar) bzw. relative Luftfeuchtigkeit (RLF, in 1/1).\n"
         << kDashes;
    throw ErrorCode(46);
  }
  // The corrected temperature is offered first; the plain name stands twice because the lookup
  // takes three names.
  inputs.dayTemperature =
      method == 4 ? Link(gridname::Temperature14)
                  : gridStore[GetGridIndexOf3(gridname::CorrTemperature, gridname::Temperature,
                                              gridname::Temperature)]
                        .data;
  if (method == 1) {
    inputs.elevation = Link(gridname::ElevationModel);
    inputs.windSpeed = Link(gridname::WindSpeed);
    if (layers > 1) inputs.multilayerLanduse = Link(gridname::Landuse);
    // The order has to match the layer parameter indices, because the position in this list
    // becomes the second index of inputs.layer. LinkPhaseLanduse relies on it when it reads
    // kLanduse; a swapped pair would link the wrong grid without any error.
    static constexpr std::string_view kBases[kLayerParameters] = {
        gridname::Landuse,
        gridname::LeafAreaIndex,
        gridname::RootDepth,
        gridname::VegetationCoverageDegree,
        gridname::SurfaceCanopyResistance,
        gridname::SurfaceIntercepResistance,
        gridname::RoughnessLength};
    // Layers count from 1, so there is one entry more than layers and entry 0 stays empty.
    inputs.layer.assign(static_cast<size_t>(layers) + 1, {});
    for (int32_t k = 1; k <= layers; ++k)
      for (int32_t p = 0; p < kLayerParameters; ++p)
        inputs.layer[static_cast<size_t>(k)][static_cast<size_t>(p)] =
            Link(gridname::OfLayer(kBases[p], k));
    inputs.soilEvaporationResistance = Link(gridname::SurfaceEvaporationResistance);
  }
  if (method == 1 || method == 3) inputs.albedo = Link(gridname::Albedo);
  // In the other cases night and day share one grid, so code that reads both needs no special
  // case. Method 1 gets a separate night grid at 1440 minutes, but not at 720 or 60.
  inputs.nightTemperature = method == 1 && interval > 720 ? Link(gridname::TemperatureNight)
                                                          : inputs.dayTemperature;
  // From here on a grid without its bit is left unlinked, so users of inputs have to go by
  // EvapAvailability.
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

void verdunstungsmodellklasse::LinkPhaseLanduse() {
  // Starts with null for each layer. Under methods 2 to 4 a layer whose land use grid is absent
  // keeps it, so null has to be expected when reading; under method 1 the entry comes from the
  // layer table.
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

// ---- grids and statistics --------------------------------------------------------

FloatMatrix verdunstungsmodellklasse::NewOwnGrid(bool nodataEverywhere) {
  // Rows and columns run from 1, and the release has to pass the same bounds to FreeMatrix. The
  // caller owns the result. Cells outside the zones hold nodata, those inside start at 0 so that
  // sums can build on them, unless nodata is wanted everywhere.
  FloatMatrix m = NewMatrix(1, nrows, 1, ncols);
  for (int32_t r = 1; r <= nrows; ++r)
    for (int32_t c = 1; c <= ncols; ++c)
      m[r][c] = nodataEverywhere || zoneGrid[r][c] == nodata ? nodata : 0.0f;
  return m;
}

// Looks up an index without filling the entry, so the caller registers its grid before asking for
// the next index. It also asks before it allocates, so a full store is reported without leaving a
// stray matrix behind.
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
  // Has to be filled before the statistic is built, which receives the address of this storage.
  // That storage must stay in place when the Statistic is moved to its final slot.
  s.zones = ZoneAccumulators(zoneSet);
  int32_t code = 0;
  s.statistic = std::make_unique<zonalstatistic>(
      code, *out, registry, registryCapacity, cellWeights, nrows, ncols, s.zones.data(),
      zoneSet.count, name.statcode, decimals, fileName, outputListCount, outputList);
  // The constructor reports failure through code, so it is tested before the header is written.
  // The unique_ptr releases the statistic if this throws.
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
  // Cleared and resized instead of assigned, because a Statistic owns its zonalstatistic through a
  // unique_ptr and cannot be copied.
  layerStatistic.resize(n);
  struct LayerOutput {
    std::string_view base;
    const EtGridName* grid;
    const EtStatisticName* statistic;
  };
  // The position in this table becomes the second index of layerGrid, layerIndex and
  // layerStatistic and has to agree with the LayerGrid constants used for the titles and in
  // FlushOrder.
  const LayerOutput outputs[kLayerGrids] = {
      {gridname::PotTranspiration, &s.potTranspiration, &s.potTranspirationStat},
      {gridname::RealTranspiration, &s.realTranspiration, &s.realTranspirationStat},
      {gridname::PotentialInterceptionEvap, &s.interceptionEvap, &s.interceptionEvapStat}};
  // Entry 0 keeps the configured file names, the others get names derived from their layer number.
  // Two layers therefore give 3 times 3, that is 9 grids and 9 statistics.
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
  // The first four positions match those in singleStatistic; the last grid has no statistic. The
  // last two have no grid rows in the section, hence their fixed file names and write code 0.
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
    // SSDTemp starts as nodata in all cells, while the others start at 0 inside the zones.
    singleGrid[i] = NewOwnGrid(g == kSSDTemp);
    RegisterGrid(index, singles[g].file, singleGrid[i], nullptr, 1, singles[g].name,
                 singles[g].code);
    singleIndex[i] = index;
  }
  // The indices are used as bare numbers elsewhere: ClearMemory tests 2 for snow, and FlushOrder
  // lists 3, 1, 0, 2. Renumbering has to reach those places too.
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
  // The start values fit together: a weighted sum of 1 over a count of 2 gives the mean of 0.5.
  // Zones count from 1, so entry 0 stays unused.
  for (int32_t z = 1; z <= zoneSet.count; ++z)
    sunshineMemory[static_cast<size_t>(z)] = ZoneRecord{2, 1, 0.5, 0, 2};
}

void verdunstungsmodellklasse::NameCarriedState(CarriedState& carried) {
  // Fewer than two entries means no zone at all, as entry 0 is a placeholder.
  if (moduleSwitch == 0 || sunshineMemory.size() < 2) return;
  // Per zone its weight count, weighted sum, mean, day flag and weight sum.
  CarriedState::Entry e;
  e.name = "sunshine_memory";
  e.kind = CarriedState::Kind::Double;
  e.count = (sunshineMemory.size() - 1) * 5;
  e.perLine = 5;
  // Maps a running number to a zone and a field: 7 gives zone 7 / 5 + 1 = 2 and field 7 % 5 = 2,
  // the mean. The order of the fields is the order of the carried values, so changing it would
  // misread states saved before.
  const auto field = [this](size_t i) -> double& {
    ZoneRecord& m = sunshineMemory[i / 5 + 1];
    double* fields[5] = {&m.n, &m.sx, &m.zonenwert, &m.rel, &m.RelCellSum};
    return *fields[i % 5];
  };
  // Both callables keep a copy of field, which holds this. They must not be called once the object
  // is gone or sunshineMemory has been cleared.
  e.get = [field](size_t i) { return field(i); };
  e.set = [field](size_t i, double v) { field(i) = v; };
  e.high = CarriedState::kAny;
  carried.Add(std::move(e));
}

int32_t verdunstungsmodellklasse::LayerGridIndex(int32_t layer, LayerGrid g) const {
  // Returns 0 for a layer out of range, the same value with which FindGrid reports an absent grid.
  // After ClearMemory the table is empty, so any layer gives 0.
  if (layer < 0 || static_cast<size_t>(layer) >= layerIndex.size()) return 0;
  return layerIndex[static_cast<size_t>(layer)][static_cast<size_t>(g)];
}

std::vector<const verdunstungsmodellklasse::Statistic*> verdunstungsmodellklasse::FlushOrder()
    const {
  std::vector<const Statistic*> order;
  // Within a layer interception comes before real transpiration, unlike the storage order. One
  // layer gives 2 times 3 plus 4, that is 10 pointers. They point into the members and become
  // invalid when layerStatistic is cleared.
  for (const auto& layer : layerStatistic)
    for (LayerGrid g : {kPotTranspiration, kInterceptionEvap, kRealTranspiration})
      order.push_back(&layer[static_cast<size_t>(g)]);
  // corrected radiation, real, potential and snow evaporation
  for (size_t i : {3u, 1u, 0u, 2u}) order.push_back(&singleStatistic[i]);
  return order;
}

void verdunstungsmodellklasse::FlushStatistics() {
  if (moduleSwitch == 0) return;
  // Comes before the loop because the snow statistic is among those flushed; ClearMemory keeps the
  // same order before it finishes them.
  EndSnowStatisticAlone();
  for (const Statistic* s : FlushOrder())
    if (s->statistic) s->statistic->Flush();
}

// ---- hand-overs ------------------------------------------------------------------

void verdunstungsmodellklasse::LinkSoilStorage() {
  if (moduleSwitch == 0) return;
  // DetectInputs does not link these two, so both grids have to be in the store by the time this
  // is called.
  inputs.soilStorage = Link(gridname::SoilStorage);
  inputs.availableSoilMoisture = Link(gridname::AvailableSoilMoisture);
}

void verdunstungsmodellklasse::SetRadiationCorrection(FloatMatrix factor) {
  // Keeps the handle alone. The matrix stays with the caller, since the release code here frees
  // just the output grids, and it has to outlive its use; the same holds for the snow grid below.
  if (moduleSwitch != 0) inputs.radiationCorrection = factor;
}

void verdunstungsmodellklasse::SetSnowStorageGrid(FloatMatrix snow) {
  if (moduleSwitch != 0) inputs.snowStorage = snow;
}

// ---- release ---------------------------------------------------------------------

void verdunstungsmodellklasse::ClearMemory() {
  if (moduleSwitch > 0) {
    if (singleStatistic[2].statistic) EndSnowStatisticAlone();
    snowStatisticDue = false;
    // Statistics are finished while the output grids still exist; the matrices are freed further
    // down.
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
        // Null marks the matrix as freed, so neither a second call nor FreeOwned touches it again.
        // The index is still needed on the next line to give the store entry back.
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
    // Dropped without freeing, as this code does not allocate it.
    interceptionEvaporation = nullptr;
    settings.PEC.fill(0);
    settings.fh.fill(0);
  }
  // Runs whatever the switch is, so the base part is cleared even when the block above was
  // skipped.
  modelobject::ClearMemory();
}

// The grids a release under a switch of 0 or below left behind.
void verdunstungsmodellklasse::FreeOwned() {
  // Unlike ClearMemory, this frees the matrices alone: no statistic is finished and no store entry
  // is given back. nrows and ncols still have to be those used for the allocation.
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
