/*
 * Steps the volume of a numbered reservoir or lake and buffers a balance row per step for its
 * tab-separated output file. SetLinks has to come first, since the tracer count sizes both the
 * state and the buffer; ParseDescription then sets the start volume, and OpenOutput creates the
 * file that Flush later appends to. In a step, Balance updates state, outflow and terms, and
 * BufferRow copies them into the next row. For a lake the cells hold the water between steps, so
 * Balance replaces the volume by what it gathers from them and spreads the result back.
 */
#include "SP_class.h"

#include <cerrno>
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "core/CFile.h"
#include "core/ErrorCode.h"
#include "InterruptOff.h"
#include "OutputNameCheck.h"
#include "core/StringHelpers.h"

namespace {

constexpr int32_t kItemMissing = 35;
constexpr int32_t kCannotCreate = 37;
constexpr int32_t kGluedValue = 41;  // the descriptions' code for an element's value
constexpr int64_t kBufferBytes = 262143;

const char* const kHead =
    "YY\tMM\tDD\tHH\tW[m]\tA[m2]\tV[m3]\tQin[m3]\tQin[mm]\tQin[m3s]\tQout[m3]\tQout[mm]\tQout[m3s]"
    "\tIrrig[m3]\tIrrig[mm]\tIrrig[m3s]\tQGW[m3]\tQGW[mm]\tQGW[m3s]\tETR[m3]\tETR[mm]\tETR[m3s]"
    "\tPREC[m3]\tPREC[mm]\tPREC[m3s]\tdV[m3]\tdV[mm]\tdV[m3s]\tAbstr[m3]\tAbstr[mm]\tAbstr[m3s]"
    "\tErr[m3]\tErr[mm]\tErr[m3s]";

}  // namespace

// Keeps pointers to the stream and the tracer table, so both have to outlive the reservoir.
void SP_class::SetLinks(std::ostream& stream, const TracerRecord* tracerTable, int32_t count_,
                        int32_t tg) {
  out = &stream;
  tracers = tracerTable;
  tracerCount = count_;
  tgCode = tg;
  state.assign(static_cast<size_t>(tracerCount + 1), 0.0);
}

void SP_class::ParseDescription(int32_t reservoirNumber, std::string& text) {
  number = reservoirNumber;
  const auto missing = [&](const char* item) {
    *out << "for reservoir " << number << ": no \"" << item << " =\" found!\n";
    throw ErrorCode(kItemMissing);
  };
  // The word after the next "=" behind a key, or none.
  const auto after = [&](size_t key, size_t& end) -> std::string {
    // A key that was not found passes npos on and yields the same empty word as a missing value,
    // so the callers test for one case only.
    const size_t eq = key == std::string::npos ? key : text.find('=', key);
    if (eq == std::string::npos) return {};
    const size_t begin = text.find_first_not_of(" \t\r\n", eq + 1);
    if (begin == std::string::npos) return {};
    end = text.find_first_of(" \t\r\n", begin);
    if (end == std::string::npos) end = text.size();
    return text.substr(begin, end - begin);
  };
  size_t end = 0;
  fileName = after(text.find("file"), end);
  if (fileName.empty()) missing("file");
  if (fileName.size() > 1200) fileName.resize(1200);
  const std::string v0 = after(text.find("V0"), end);
  char* stop = nullptr;
  const double V0 = std::strtod(v0.c_str(), &stop);
  // strtod also accepts words such as inf and nan; the finite check refuses them as a volume.
  if (v0.empty() || stop == v0.c_str() || !std::isfinite(V0)) missing("V0");
  // As every value of a description, V0 ends at white space: "1,5" would
  // be taken as 1.
  if (*stop != '\0') {
    *out << "for reservoir " << number << ": the value of V0 read as " << V0
         << " is followed directly by \"" << stop << "\": a number ends with white space\n";
    throw ErrorCode(kGluedValue);
  }
  if (text.find("C0 =") == std::string::npos) missing("C0");
  const size_t eq = text.find('=', text.find("C0"));
  text.erase(0, eq == std::string::npos ? text.size() : eq + 1);
  // Initial concentrations of up to nine tracers follow; none are read
  // while there are no tracers.
  state.assign(static_cast<size_t>(tracerCount + 1), 0.0);
  state[0] = V0;
  // The 30 values are W, A, V and the nine groups of three columns in kHead: 3 + 9 * 3.
  valuesPerRow = 30 + tracerCount;
  // A slot counts as 8 bytes: without tracers 262143 / (8 * 35) gives 936 rows, with three tracers
  // 262143 / (8 * 38) gives 862. At least one row remains however many tracers there are.
  size = std::max<int64_t>(kBufferBytes / (8 * (tracerCount + 35)), 1);
  // Row 0 stays unused, because BufferRow raises count before it writes.
  buffer.assign(static_cast<size_t>(size + 1),
                std::vector<double>(static_cast<size_t>(tracerCount + 35), 0.0));
  count = 0;
}

// Mode "w" empties an existing file, so this has to run before the first Flush; a later call would
// drop the rows already written.
void SP_class::OpenOutput() {
  if (names != nullptr) names->Output(fileName, "reservoir " + std::to_string(number), *out);
  CFile file(fileName, "w");
  if (!file) {
    // Saved at once, since writing to the stream may change errno.
    const int reason = errno;
    *out << "error opening " << fileName << " for reservoir " << number << SystemReason(reason)
         << "\n";
    throw ErrorCode(kCannotCreate);
  }
  std::FILE* f = file.get();
  const auto head = [&] {
    std::fputs(kHead, f);
    for (int32_t t = 1; t <= tracerCount; ++t) std::fprintf(f, "\t%s", tracers[t].name.c_str());
  };
  head();
  std::fprintf(f, "\nreservoir_%d\n", number);
  head();
  std::fputs("\n", f);
}

void SP_class::ReadRule(std::FILE* control) {
  ruletable::Read(control, "[abstraction_rule_reservoir_" + std::to_string(number) + "]", *out,
                  rule);
}

// Evaluates the rule at the current volume. It records the date but does not store the result in
// outflow, which Balance sets.
double SP_class::OutflowFromRule(int64_t year, int64_t month, int64_t day, int64_t hour,
                                 double Qin, float dt) {
  lastDate = StepDate{hour, day, month, year};
  return reservoir::OutflowFromRule(rule, ruletable::Column(rule, ruletable::DayOfYear(month, day)),
                                    state[0], Qin, dt);
}

void SP_class::Balance(float dt, float inflow, int64_t year, int64_t month, int64_t day,
                       int64_t hour, double X, double abstracted) {
  lastDate = StepDate{hour, day, month, year};
  // dt is in minutes and S in seconds: a step of 60 gives 3600.
  const double S = 60 * static_cast<double>(dt);
  LakeTerms vertical;
  if (lakeMode) {
    // The water the soil model's step left on the cells, as one level.
    vertical = lake.Terms(S, dt);
    // The gathered volume is spread as one level first, so that the wet area belongs to that
    // level. The old state is saved before the gathered one replaces it, because LakeColumns below
    // needs the volume from before this exchange with the cells.
    LakeVolumeFromCells(cellState);
    SetLakeCells(cellState[0]);
    area = lake.WetArea();
    previous = state;
    state = cellState;
  }
  const reservoir::StepResult r =
      reservoir::Balance(rule, ruletable::Column(rule, ruletable::DayOfYear(month, day)), state[0],
                         inflow, dt, X, abstracted, year > 0);
  // Has to be taken before state[0] receives the new volume. It does not fall below zero: 1000 m3
  // less an exchange of 200 and an abstraction of 900 gives 0, not -100.
  const double kept = std::max(state[0] - X - abstracted, 0.0);
  state[0] = r.volume;
  outflow = r.outflow;
  terms = r.terms;
  if (!lakeMode) return;
  // For a lake these three terms come from the cells and replace those of the balance before
  // LakeColumns works on them.
  terms.m3[reservoir::QGW] = vertical.QGW;
  terms.m3[reservoir::ETR] = vertical.ETR;
  terms.m3[reservoir::PREC] = vertical.PREC;
  reservoir::LakeColumns(terms, kept, previous[0], area, S);
  // In the warm-up the result stays in state only, and the cells keep the level set above.
  if (year > 0) SetLakeCells(state[0]);
}

// Takes the length of its vectors from state, so SetLinks has to have run.
void SP_class::SetLake(const LakeGrids& grids, const LakePlace& place, int32_t readFlag) {
  lakeMode = true;
  lakeGrids = grids;
  lakePlace = place;
  readgrids = readFlag;
  previous.assign(state.size(), 0.0);
  cellState.assign(state.size(), 0.0);
}

void SP_class::InitLake() {
  if (lakeMode) lake.Init(number, lakeGrids, lakePlace, *out);
}

double SP_class::LevelFromVolume(double V) const { return lakeMode ? lake.LevelFromVolume(V) : 0; }

double SP_class::VolumeFromLevel(double h) const { return lakeMode ? lake.VolumeFromLevel(h) : 0; }

double SP_class::LakeVolumeFromCells(std::vector<double>& c) const {
  if (!lakeMode) return 0;
  c.assign(state.size(), 0.0);
  c[0] = lake.VolumeFromCells();
  return c[0];
}

void SP_class::SetLakeCells(double V) {
  if (lakeMode) lake.SetCells(V);
}

void SP_class::StateFromCells() {
  if (!lakeMode) return;
  std::fill(state.begin(), state.end(), 0.0);
  state[0] = lake.VolumeOfFirstWetCell();
}

void SP_class::RestoreVolume(double v) {
  state[0] = v;
  SetLakeCells(v);
}

// ParseDescription has to come first, since state[0] must already hold V0 here. InitLake precedes
// both branches because they work on the lake's cells.
void SP_class::SetUp() {
  InitLake();
  if (!lakeMode) return;
  // The ponding grids the soil model read hold the lake, or V0 goes onto
  // the cells.
  if (readgrids != 0)
    StateFromCells();
  else
    SetLakeCells(state[0]);
}

void SP_class::BufferRow(int64_t year, int64_t month, int64_t day, int64_t hour) {
  // A full buffer is written before the new row is taken: with a size of 936 the 937th row
  // triggers the first write.
  if (count >= size) {
    Flush(1);
    count = 0;
  }
  ++count;
  std::vector<double>& row = buffer[static_cast<size_t>(count)];
  row[0] = static_cast<double>(year);
  row[1] = static_cast<double>(month);
  row[2] = static_cast<double>(day);
  row[3] = static_cast<double>(hour);
  row[4] = lakeMode ? LevelFromVolume(state[0]) : 0;  // W
  row[5] = lakeMode ? area : 0;                       // A
  row[6] = state[0];
  // From here the order has to match kHead and the tracer names behind it, since Flush prints by
  // position.
  size_t j = 7;
  for (int32_t g = 0; g < reservoir::kGroups; ++g) {
    const auto ug = static_cast<size_t>(g);
    row[j++] = terms.m3[ug];
    row[j++] = terms.mm[ug];
    row[j++] = terms.m3s[ug];
  }
  for (int32_t t = 1; t <= tracerCount; ++t) row[j++] = state[static_cast<size_t>(t)];
}

void SP_class::Flush(int32_t flag) {
  if (flag <= 0 || count <= 0) return;
  const InterruptOff quiet;
  *out << "flushing to disk: " << fileName << " (" << kBufferBytes << " buffersize)\n";
  CFile file(fileName, "a+");
  if (!file) {
    const int reason = errno;
    *out << "error opening reservoir file " << fileName << SystemReason(reason) << "\n";
    throw ErrorCode(errcode::LogFile);
  }
  std::FILE* f = file.get();
  for (int64_t r = 1; r <= count; ++r) {
    const std::vector<double>& row = buffer[static_cast<size_t>(r)];
    std::fprintf(f, "%2.0lf\t%2.0lf\t%2.0lf\t%2.0lf", row[0], row[1], row[2], row[3]);
    // Six significant digits are written: a volume of 1234567.8 appears as 1.23457e+06.
    for (int64_t v = 0; v < valuesPerRow; ++v) std::fprintf(f, "\t%lg", row[static_cast<size_t>(4 + v)]);
    std::fputs("\n", f);
  }
  // Reset only after the rows are written; a failed open throws with the buffer still filled.
  count = 0;
}

// Mean of two concentrations weighted by the amounts without their signs, so a negative flow
// counts like a positive one: c1 = 2, c2 = 5, w1 = -1, w2 = 3 give (2 + 15) / 4 = 4.25. Two zero
// weights give 0 instead of a division by zero.
double SP_class::MixConcentration(double c1, double c2, double w1, double w2) const {
  const double w = std::fabs(w1) + std::fabs(w2);
  if (w == 0) return 0;
  return (std::fabs(w1) * c1 + std::fabs(w2) * c2) / w;
}
