/*
 * Routes the runoff of the subbasins through a list of routing descriptions, compares the result
 * with observed discharge and passes it to a statistic. The constructor reads the control file and
 * opens the tables; SetRunoffMatrix then has to size flow before InitRouting links the
 * descriptions to it and warms them up, after which TimeStep runs once per step. The descriptions
 * share flow, whose entries 1 to n belong to the subbasins and the totalZL entries behind them to
 * inflows. A window of 21 observed rows moves along with the steps, so that fits at shifted times
 * come from the same run. ClearMemory writes the closing results before it releases anything.
 */
#include "abflussmodellklasse.h"

#include <cerrno>
#include <algorithm>
#include <climits>
#include <cmath>
#include <ostream>

#include "DischargeUnits.h"
#include "core/CarriedState.h"
#include "core/GoodnessOfFit.h"
#include "core/StepDate.h"
#include "core/StorageContentFile.h"
#include "core/StorageSectionReader.h"
#include "core/StringHelpers.h"

namespace {

// Ten rows lie on either side of the current one: row 3 was observed 7 steps before the current
// step, row 20 belongs to 10 steps after it.
constexpr int32_t kWindowRows = 21;
constexpr int32_t kCurrentRow = 10;
constexpr uint64_t kObservedBudget = 1000000;
constexpr float kObservedMissing = -9999.0f;
constexpr int32_t kObservedOrder = 201;  // the table reader's code for a row's date

}  // namespace

abflussmodellklasse::abflussmodellklasse(int32_t& error, std::ostream& stream,
                                         const SubmodelArgs& args, int32_t givenTracers,
                                         TracerRecord* tracerRecords)
    : teilmodellklasse(error, stream, args) {
  SetUpIfOn(error, [&] {
    *out << "file abfluss, compiled at " << __DATE__ << ", " << __TIME__ << "\n";
    // Only a request: OpenObserved sets it back to 0 when there is no usable observation.
    observedReplacement = moduleSwitch == 2 ? 1 : 0;
    start = args.date;
    const int32_t n = zoneSet.count;
    areaTable.area.assign(static_cast<size_t>(n + 1), 0.0f);
    areaTable.factor.assign(static_cast<size_t>(n + 1), 1.0f);
    accumulators.assign(static_cast<size_t>(n + 1), ZoneRecord{});
    for (int32_t k = 0; k <= n; ++k) {
      // Entry 0 is later multiplied by entry i to give the area of subbasin i, so both have to
      // stay in the same table: 200 and 0.25 give 50.
      areaTable.area[static_cast<size_t>(k)] = static_cast<float>(zoneSet.zones[k].rel);
      accumulators[static_cast<size_t>(k)] = zoneSet.zones[k];
    }
    topology.order.assign(static_cast<size_t>(2 * n + 1), 0);
    topology.receiving.assign(static_cast<size_t>(n + 1), 0);
    topology.description.assign(static_cast<size_t>(n + 1), 0);
    observedColumn.assign(static_cast<size_t>(n + 1), 0);
    lakeInflow.assign(static_cast<size_t>(n + 1), 0.0f);
    lakeOutflow.assign(static_cast<size_t>(n + 1), 0.0f);
    lakeExchange.assign(static_cast<size_t>(n + 1), 0.0f);
    ReadHead();
    ReadList();
    int32_t tracerError = 0;
    InitTracers(tracerError, givenTracers, tracerRecords, registry, registryCapacity);
    // InitTracers reports through its argument and does not throw; the code is thrown here so that
    // the rest of the set-up is not run after a failure.
    if (tracerError != 0) throw ErrorCode(tracerError);
    ReadLakeModel("[lake_model]");
    for (auto& row : linearSums) row.assign(static_cast<size_t>(n + 1), FitSums{});
    for (auto& row : logarithmicSums) row.assign(static_cast<size_t>(n + 1), FitSums{});
    ParseDescriptions();
    CreateStatistic(args);
    // Has to agree with the length SetRunoffMatrix gives flow, since whole ranges are copied from
    // flow into these rows. totalZL must therefore not change after this line.
    const int32_t entries = n + totalZL + 1;
    delayLines.assign(static_cast<size_t>(entries), nullptr);
    subRows.assign(static_cast<size_t>(S + 1), std::vector<float>(static_cast<size_t>(entries), 0));
    subIntervals.assign(static_cast<size_t>(S + 1), nullptr);
    // The handles point into subRows, so its rows must not be resized while the descriptions use
    // them. Handle 0 stays null because sub-intervals count from 1.
    for (int32_t s = 1; s <= S; ++s) subIntervals[static_cast<size_t>(s)] = subRows[static_cast<size_t>(s)].data();
    OpenObserved();
    listLines.clear();
    CloseControlFile(11);
  });
}

namespace {
// Beyond these the per-step arrays and the w-q tables would fill the
// memory: a sub-interval a minute of a daily step, and 100,000 table rows.
constexpr int32_t kLargestSubIntervals = 1440;
constexpr float kLargestTableIntervals = 100000;
}  // namespace

void abflussmodellklasse::ReadHead() {
  std::FILE* f = controlFile;
  float k = 0;
  // The number of table intervals is read as a float and compared with its floor, so 2.5 is
  // refused instead of being cut to 2. A zero qmin and a qmax equal to qmin are refused as well.
  if (ReadItem(f, qmin) != 1 || ReadItem(f, qmax) != 1 || ReadItem(f, k) != 1 ||
      ReadItem(f, S) != 1 || !std::isfinite(qmin) || !std::isfinite(qmax) ||
      !std::isfinite(k) || S < 1 || S > kLargestSubIntervals || k < 1 ||
      k > kLargestTableIntervals || k != std::floor(k) || qmin <= 0 || qmax <= qmin) {
    *out << "values for min/max specific discharge and/or discharge and time interval splitting"
            "   \nnot found in control file\n";
    throw ErrorCode(errcode::ControlFileValue);
  }
  wqIntervals = k;
  ReadRestOfLine(f, line1);
  ReadStatistic(f, statFileName, statcode, "name of the Qstatfiles for ", line1);
  ReadValue(f, observedFileName, "name of spec.discharge files for ", line1);
  fileNames.Input(statFileName, "the routed-discharge statistic", *out);
  fileNames.Input(observedFileName, "the observed discharge", *out);
  int32_t descriptors = 0;
  ReadValue(f, descriptors, "number column descriptors for", line1);
  for (int32_t d = 0; d < descriptors; ++d) {
    int32_t code = 0, column = 0;
    // The upper bound keeps the look-up in codeToIndex below within its range.
    if (ReadItem(f, code) != 1 || code < 0 || code > zoneSet.largestCode) {
      *out << "error reading a subbasin index for column indexing in routing model\n";
      throw ErrorCode(errcode::ControlFileValue);
    }
    if (ReadItem(f, column) != 1 || column < 0) {
      *out << "error reading a column number for column indexing in routing model\n";
      throw ErrorCode(errcode::ControlFileValue);
    }
    // A descriptor's rest is its comment, as on every other line.
    ReadRestOfLine(f, line1);
    // When a subbasin is named twice, the later descriptor wins.
    observedColumn[static_cast<size_t>(zoneSet.codeToIndex[code])] = column;
  }
  // Index 0 is no subbasin; a code that maps to 0 has left its column here, and it must not count
  // as an assignment.
  observedColumn[0] = 0;
  ReadValue(f, rSquareOffset, "Zeitoffset fuer Beginn der R-square-Berechnung fuer ", line1);
}

// Counts overlapping matches too, since the search resumes one character further: "aa" occurs
// twice in "aaa". An empty keyword would match at every position and therefore counts as 0.
int32_t abflussmodellklasse::CountKeyword(const std::string& text,
                                          const std::string& keyword) const {
  int32_t count = 0;
  if (keyword.empty()) return 0;
  for (size_t p = text.find(keyword); p != std::string::npos; p = text.find(keyword, p + 1))
    ++count;
  return count;
}

void abflussmodellklasse::ReadLakeModel(const std::string& section) {
  if (!ReadLakeSwitch(section, lakeSwitch)) return;
  std::string skipped;
  // Three line ends are passed before the value of readgrids. A non-zero value later makes
  // InitRouting leave out the warm-up runs.
  for (int i = 0; i < 3; ++i) ReadRestOfLine(controlFile, skipped);
  ReadValue(controlFile, readgrids, "readgrids for ", line1);
}

void abflussmodellklasse::CreateStatistic(const SubmodelArgs& args) {
  int32_t error = 0;
  // The statistic is given the address of accumulators, to which TimeStep adds, so that vector
  // must keep its size from here on.
  statistic = std::make_unique<routstatistic>(
      error, *out, registry, registryCapacity, nullptr, 1, 1, accumulators.data(),
      areaTable.area.data(), zoneSet.count, statcode, 5, statFileName, args.outputListCount,
      args.outputList);
  // The section is optional; without it dischargeUnit keeps the value it had. The unit has to be
  // known before the header is written, and TimeStep converts its values by the same setting.
  if (FindSection("[output_interval]", true)) {
    std::string skipped;
    ReadRestOfLine(controlFile, skipped);
    ReadRestOfLine(controlFile, skipped);
    ReadValue(controlFile, dischargeUnit, "discharge unit for ", line1);
  }
  if (error != 0) throw ErrorCode(error);
  const char* title = dischargeUnit == 0   ? "routed discharge [mm per subbasin] "
                      : dischargeUnit == 1 ? "routed discharge [ m3 per sec ] "
                                           : "routed discharge (unknown measure)";
  statisticIndex = statistic->WriteHeader(title, objectName, registry, registryCapacity);
}

void abflussmodellklasse::OpenObserved() {
  observed = std::make_unique<TimeSeriesTable>();
  observed->Open(observedFileName, 0, kObservedBudget);
  const auto noObservations = [&] {
    *out << "\nRouting will be done without comparison to observed discharge data!\n";
    // Ten is the count at which TimeStep stops comparing. The cleared window makes InitRouting
    // hand null to the descriptions in place of window rows.
    endCounter = 10;
    observed.reset();
    window.clear();
    observedReplacement = 0;
  };
  if (observed->state == TimeSeriesTable::kCannotOpen) {
    *out << "error opening " << observedFileName << SystemReason(observed->openError);
    noObservations();
    return;
  }
  const auto C = static_cast<int32_t>(observed->columnCount);
  // A subbasin whose column the table does not have is treated as one without observations, which
  // keeps later accesses to the window rows in range.
  for (int32_t& c : observedColumn)
    if (c > C) c = 0;
  windowRows.assign(kWindowRows, std::vector<float>(static_cast<size_t>(C + 1), 0.0f));
  window.assign(kWindowRows, nullptr);
  for (int32_t j = 0; j < kWindowRows; ++j) window[static_cast<size_t>(j)] = windowRows[static_cast<size_t>(j)].data();
  endCounter = 0;
  // Places the table before its first row, so that the first Next in the loop delivers row 0.
  observed->SetRow(-1);
  observedYear = 0;
  // The lowest possible moment lets the first row pass the order check in TakeObservedDate.
  observedMoment = INT64_MIN;
  while (observedYear != start.year || observedMonth != start.month ||
         observedDay != start.day || observedHour != start.hour) {
    observed->Next();
    if (observed->state == TimeSeriesTable::kEnd) {
      // The table never reaches the start date: no observation fits the run.
      *out << "start date " << start.day << "." << start.month << "." << start.year << ", "
           << start.hour << ". h not found in " << observedFileName;
      noObservations();
      return;
    }
    TakeObservedDate();
  }
  // Row 10 + s belongs to the moment s steps after the start.
  expectedMoment = observedMoment;
  // Takes the start row and the ten rows after it, which fills rows 10 to 20.
  for (int32_t j = kCurrentRow; j < kWindowRows; ++j)
    TakeObservedRow(window[static_cast<size_t>(j)], false);
  // No earlier rows are read, so the ten places before the start repeat the start row until the
  // window has moved past them.
  for (int32_t j = 0; j < kCurrentRow; ++j)
    std::copy_n(window[kCurrentRow], C + 1, window[static_cast<size_t>(j)]);
}

// Takes over the runoff by pointer, so the matrix has to stay valid for all later steps. A soil
// interval of 0 skips the comparison of the two step lengths.
void abflussmodellklasse::SetRunoffMatrix(FloatMatrix runoff, int32_t soilInterval) {
  if (!IsOn()) return;
  flow.assign(static_cast<size_t>(zoneSet.count + totalZL + 1), 0.0f);
  if (runoff == nullptr) {
    *out << "No valid discharges for discharge routing!\n"
            "You have to run the model including at least precipitation interpolation and soil "
            "model\nif discharges are wished.\n";
    throw ErrorCode(43);
  }
  if (soilInterval != 0 && soilInterval != GetTimeInterval()) {
    *out << "the time interval of " << objectName << " (" << GetTimeInterval()
         << " min) differs from the soil model's (" << soilInterval
         << " min): the routing takes the soil model's runoff of one of its steps.\n";
    throw ErrorCode(63);
  }
  runoffMatrix = runoff;
}

void abflussmodellklasse::InitRouting() {
  if (!IsOn()) return;
  const int32_t n = zoneSet.count;
  const int32_t entries = n + totalZL;
  const int32_t N = Descriptions();
  for (int32_t i = 1; i <= n; ++i) flow[static_cast<size_t>(i)] = runoffMatrix[0][i];
  for (int32_t x = n + 1; x <= entries; ++x) flow[static_cast<size_t>(x)] = 0;
  // The descriptions receive the array of row handles, not the rows, so they see the window move
  // when ShiftWindow rotates the handles in place.
  float* const* windowHandles = window.empty() ? nullptr : window.data();
  for (int32_t k = 1; k <= N; ++k)
    Description(k).LinkFlowArrays(flow.data(), subIntervals.data(), delayLines.data(),
                                  windowHandles, observedColumn.data());
  const auto fillSubIntervals = [&] {
    for (int32_t s = 1; s <= S; ++s)
      std::copy(flow.begin() + 1, flow.begin() + entries + 1, subRows[static_cast<size_t>(s)].begin() + 1);
  };
  fillSubIntervals();

  *out << "checking connection of internal inflows and abstractions\n";
  const char* head = "\n ---> Error in connecting internal abstractions with internal inflows:\n";
  // Marks for each description which of its abstractions have found their inflow; the second pass
  // below reports the internal ones left unmarked.
  std::vector<std::vector<bool>> connected(static_cast<size_t>(N + 1));
  for (int32_t k = 1; k <= N; ++k)
    connected[static_cast<size_t>(k)].assign(static_cast<size_t>(Description(k).Abstractions() + 1), false);
  // For each internal inflow (mode 3) the abstractions of all descriptions are searched for the
  // same number. Inflow 4 needs exactly one internal abstraction 4, and that one must belong to
  // another subbasin; none, a second one or one in the same subbasin ends the run.
  for (int32_t i = 1; i <= N; ++i) {
    routingclass& d = Description(i);
    for (int32_t z = 1; z <= d.Inflows(); ++z) {
      if (d.InflowMode(z) != 3) continue;
      const int32_t number = d.InflowNumber(z);
      bool found = false;
      for (int32_t k = 1; k <= N; ++k) {
        routingclass& e = Description(k);
        for (int32_t m = 1; m <= e.Abstractions(); ++m) {
          AL_class& a = e.AbstractionElement(m);
          if (!a.Internal() || a.Number() != number) continue;
          if (found) {
            *out << head << "in routing description " << k << " for TG " << e.TGCode() << ":\n"
                 << "Inflow " << number << " is already connected to an internal abstraction.\n"
                 << "Each abstaction (AL-element) must be conencted to exactly one internal "
                    "inflow(ZL-element)\n\n";
            throw ErrorCode(300);
          }
          found = true;
          if (e.TGCode() == d.TGCode()) {
            *out << head << "Abstraction AL " << number << " from routing description " << k
                 << " and inflow ZL " << number << " are both defined for the same "
                 << "routing-subbasin TG " << d.TGCode() << ".\nthis is not allowed\n\n";
            throw ErrorCode(301);
          }
          // The abstraction learns the index, area and factor of the subbasin that receives its
          // water.
          a.ConnectTarget(zoneSet.codeToIndex[d.TGCode()], d.TGArea(), d.TGFactor());
          connected[static_cast<size_t>(k)][static_cast<size_t>(m)] = true;
        }
      }
      if (!found) {
        *out << head << "in routing description " << i << " for TG " << d.TGCode() << ":\n"
             << "Internal Inflow ZL " << number
             << " has no conenction to an internal abstraction.\nthis is not allowed\n\n";
        throw ErrorCode(302);
      }
    }
  }
  for (int32_t j = 1; j <= N; ++j) {
    routingclass& e = Description(j);
    for (int32_t m = 1; m <= e.Abstractions(); ++m) {
      AL_class& a = e.AbstractionElement(m);
      if (!a.Internal() || connected[static_cast<size_t>(j)][static_cast<size_t>(m)]) continue;
      *out << head << "in routing description " << j << " for TG " << e.TGCode() << ":\n"
           << "Internal abstraction AL " << a.Number()
           << " is not connected to any internal inflow.\n\n";
      throw ErrorCode(303);
    }
  }
  // Runs after the links to the shared arrays and the connections are complete, and before the
  // first routing of a step.
  for (int32_t k = 1; k <= N; ++k) Description(k).InitDelayIndices();

  // Sums over the descriptions the largest first table time among their channels, as a measure of
  // how long water needs to pass through all of them in sequence.
  int64_t T = 0;
  for (int32_t k = 1; k <= N; ++k) {
    routingclass& d = Description(k);
    int64_t largest = 0;
    for (int32_t c = 1; c <= d.Channels(); ++c)
      largest = std::max(largest, static_cast<int64_t>(d.Table(c).t[1]));
    T += largest;
  }
  // The quotient in single precision: it often lies just above the exact
  // value, and existing runs warm up one run more then.
  const float quotient = static_cast<float>(T) / interval;
  // With T = 5 and an interval of 120 the quotient is 2.5 and gives 3 runs. With T = 1 and an
  // interval of 60 the single-precision quotient times 60 lies just above 1 and gives 2 runs. A T
  // of 0 still gives one run.
  warmUpRuns = std::max(1, static_cast<int32_t>(std::ceil(static_cast<double>(quotient) * 60)));
  if (readgrids != 0) return;
  *out << "routing the initialization discharges (" << warmUpRuns << " times)\n";
  std::vector<float> kept(flow);
  for (int32_t r = 0; r < warmUpRuns; ++r) {
    std::copy(flow.begin() + 1, flow.begin() + entries + 1, kept.begin() + 1);
    fillSubIntervals();
    // The zero date marks the warm-up for the descriptions; a reservoir, for instance, tests for a
    // year above 0.
    for (int32_t k = 1; k <= N; ++k) Description(k).RouteTimeStep(0, 0, 0, 0);
    *out << ".";
    // Only the subbasins get their initial discharge back. The inflow entries behind them keep
    // what this run left there, so that it enters the next run.
    std::copy(kept.begin() + 1, kept.begin() + n + 1, flow.begin() + 1);
  }
  *out << "\n";
}

void abflussmodellklasse::ShiftWindow() {
  if (endCounter > 9)
    *out << "end of discharge file reached since " << observedDay << "." << observedMonth << "."
         << observedYear << ", " << observedHour << ". h...\n";
  // Only the handles move: the oldest row becomes the last one and is overwritten below, without
  // copying values.
  std::rotate(window.begin(), window.begin() + 1, window.end());
  float* last = window[kWindowRows - 1];
  const auto C = static_cast<int32_t>(observed->columnCount);
  // endCounter is 1 once the table has ended behind the row just taken and grows by one with each
  // further row. At 10 that last observed row has moved from 20 to 11, and from then on zeros are
  // filled in.
  if (endCounter <= 9) {
    TakeObservedRow(last, true);
  } else {
    std::fill(last + 1, last + C + 1, 0.0f);
  }
}

void abflussmodellklasse::TakeObservedDate() {
  observed->GetDate(observedYear, observedMonth, observedDay, observedHour);
  // Short years belong to the 1900s: 98 becomes 1998. This has to happen before the comparison
  // with the start date and before the moment is computed.
  if (observedYear < 1000) observedYear += 1900;
  // Moments are minutes, the unit of interval, so that they can be stepped and compared directly.
  const int64_t moment =
      DayNumber(observedYear, observedMonth, observedDay) * 1440 + int64_t{observedHour} * 60;
  // Rows out of order would be compared with the wrong steps.
  if (moment <= observedMoment) {
    *out << "error in " << observedFileName << ": the row dated " << observedDay << "."
         << observedMonth << "." << observedYear << ", " << observedHour
         << ". h is not later than the row before it\n";
    throw ErrorCode(kObservedOrder);
  }
  observedMoment = moment;
}

// Fills one window row for expectedMoment. The table stands on a row whose date is already taken,
// and afterwards it stands on the next row that may still be needed. inStep only decides whether
// the end of the table is reported.
void abflussmodellklasse::TakeObservedRow(float* row, bool inStep) {
  const auto C = static_cast<int32_t>(observed->columnCount);
  bool ended = observed->state == TimeSeriesTable::kEnd;
  // Rows between two steps are passed.
  while (!ended && observedMoment < expectedMoment) {
    observed->Next();
    ended = observed->state == TimeSeriesTable::kEnd;
    if (!ended) TakeObservedDate();
  }
  // Advanced before the early return, so that a gap also moves the expectation on by exactly one
  // step; the test below subtracts the interval again.
  expectedMoment += static_cast<int64_t>(interval);
  if (!ended && observedMoment > expectedMoment - static_cast<int64_t>(interval)) {
    // The table has no row of this moment: missing, as a gap in a row is.
    std::fill(row + 1, row + C + 1, kObservedMissing);
    // The table row stays pending. With a step of 120 minutes and 6 h expected, a row of 5 h was
    // passed above, while one of 7 h waits here, 6 h counts as missing, and the 7 h row is passed
    // when 8 h is due.
    return;
  }
  // Columns count from 1 in the window and from 0 in the table.
  for (int32_t c = 1; c <= C; ++c) row[c] = observed->GetValue(c - 1);
  observed->Next();
  if (observed->state == TimeSeriesTable::kEnd) {
    if (inStep) *out << "end of discharge file reached!\n";
    ++endCounter;
  } else {
    TakeObservedDate();
  }
}

void abflussmodellklasse::TimeStep(int64_t hour, int64_t day, int64_t month, int64_t year) {
  if (!IsOn()) return;
  teilmodellklasse::TimeStep(hour, day, month, year);
  if (lakeRecord != nullptr) LakeExchangePrologue();
  // The window opens with the start row as row 10: the first step uses it
  // as it is, later steps move it on first.
  if (observed != nullptr && !windowAtStart) ShiftWindow();
  windowAtStart = false;
  const int32_t n = zoneSet.count;
  const int32_t entries = n + totalZL;
  // Only the subbasin entries are renewed. The entries behind them still hold what the previous
  // step left, which is also why NameCarriedState has to save the internal inflows.
  for (int32_t i = 1; i <= n; ++i) flow[static_cast<size_t>(i)] = runoffMatrix[0][i];
  const int32_t N = Descriptions();
  // Comes before the copy below, so that the inflows read from files are contained in all
  // sub-intervals.
  for (int32_t k = 1; k <= N; ++k) Description(k).ReadInflowFiles(flow.data(), year, month, day, hour);
  for (int32_t s = 1; s <= S; ++s)
    std::copy(flow.begin() + 1, flow.begin() + entries + 1, subRows[static_cast<size_t>(s)].begin() + 1);
  // The descriptions work in list order on the same arrays, so a later one finds the results of
  // those before it.
  for (int32_t k = 1; k <= N; ++k) {
    Description(k).RouteTimeStep(year, month, day, hour);
    if (riverflow != nullptr) Description(k).UpdateRiverflowTable();
  }
  if (lakeRecord != nullptr) LakeExchangeEpilogue();

  if (observed != nullptr && endCounter <= 9) {
    ++stepCounter;
    // The offset leaves out the first steps: with 24 the first pair is taken in the 25th step.
    if (stepCounter > rSquareOffset)
      for (int32_t i = 1; i <= n; ++i) {
        const int32_t c = observedColumn[static_cast<size_t>(i)];
        if (c <= 0) continue;
        // The same routed value is paired with all 21 rows, which gives one fit for each shift
        // from -10 to +10 steps.
        for (int32_t j = 0; j < kWindowRows; ++j)
          AddFitPair(linearSums[static_cast<size_t>(j)][static_cast<size_t>(i)],
                     logarithmicSums[static_cast<size_t>(j)][static_cast<size_t>(i)],
                     flow[static_cast<size_t>(i)], window[static_cast<size_t>(j)][c]);
      }
  }

  statistic->BeginStep();
  for (int32_t i = 1; i <= n; ++i) {
    ZoneRecord& z = accumulators[static_cast<size_t>(i)];
    auto v = static_cast<double>(flow[static_cast<size_t>(i)]);
    // Other units leave the value in mm. The conversion uses the plain area of the subbasin; where
    // a description exists, its factor is divided out afterwards.
    if (dischargeUnit == 1) {
      const double A = static_cast<double>(areaTable.area[0] * areaTable.area[static_cast<size_t>(i)]);
      v = units::MmToM3s(v, A, static_cast<double>(interval));
      const int32_t k = topology.description[static_cast<size_t>(i)];
      if (k > 0) v /= static_cast<double>(Description(k).TGFactor());
    }
    // Each step enters with weight one, whatever the size of the subbasin.
    z.n += 1;
    z.RelCellSum += 1;
    z.sx += v;
  }
  statistic->EndStep(year, month, day, hour);
}

void abflussmodellklasse::ReadStorageFile(const std::string* name, int32_t readControl) {
  // The name is kept even when nothing is to be read; 0, 2 and 4 are the control values that skip
  // reading.
  storageFileName = name != nullptr ? *name : std::string();
  if (!IsOn() || name == nullptr || readControl == 0 || readControl == 2 || readControl == 4)
    return;
  StorageSectionReader file(*out);
  if (!file.Open(storageFileName)) {
    *out << "error opening storage content file " << storageFileName
         << SystemReason(file.OpenError()) << "\n";
    throw ErrorCode(errcode::LogFile);
  }
  if (!file.FindLine("routing_model", true)) {
    *out << "error locking for the section " << "routing_model" << " in " << storageFileName
         << "\n";
    throw ErrorCode(71);
  }
  // The descriptions read one after the other from the same open file, in the order in which
  // WriteStorageFile writes them.
  for (int32_t k = 1; k <= Descriptions(); ++k) Description(k).ReadStorage(file, storageFileName);
}

void abflussmodellklasse::NameCarriedState(CarriedState& state) {
  if (!IsOn() || flow.empty()) return;
  const int32_t n = zoneSet.count;
  std::vector<size_t> internal;
  for (int32_t k = 1; k <= Descriptions(); ++k) {
    const routingclass& d = Description(k);
    for (int32_t z = 1; z <= d.Inflows(); ++z)
      if (d.InflowMode(z) == 3) {
        // Internal inflow z lies z places behind the last subbasin: with 12 subbasins number 3 is
        // entry 15. A number outside flow is left out.
        const auto x = static_cast<size_t>(n + d.InflowNumber(z));
        if (x < flow.size()) internal.push_back(x);
      }
  }
  if (internal.empty()) return;
  CarriedState::Entry e;
  e.name = "internal_inflows";
  e.count = internal.size();
  // Both functions hold this object's address and their own copy of the indices, so the object
  // must not be moved while the state uses them. They look into flow at each call and therefore
  // see its current values.
  e.get = [this, internal](size_t i) { return static_cast<double>(flow[internal[i]]); };
  e.set = [this, internal](size_t i, double v) { flow[internal[i]] = static_cast<float>(v); };
  e.low = -CarriedState::kAny;
  e.high = CarriedState::kAny;
  state.Add(std::move(e));
}

void abflussmodellklasse::WriteStorageFile() {
  if (storageFile == nullptr) return;
  std::string text = "[routing_model]\n";
  for (int32_t k = 1; k <= Descriptions(); ++k) Description(k).WriteStorage(text);
  text += "\n";
  storageFile->SetSection(StorageContentFile::Routing, std::move(text));
}

void abflussmodellklasse::InitTracers(int32_t& error, int32_t count, TracerRecord* table,
                                      StatisticRecord* statisticRecords, int32_t capacity) {
  error = 0;
  // With the module off, error stays 0 and nothing is created.
  if (!IsOn()) return;
  try {
    tracerCount = count;
    if (count < 1 || table == nullptr) return;
    tracerTable = table;
    tracers.clear();
    // Sized once with an unused entry 0, so that the records do not move while their statistics
    // are opened.
    tracers.resize(static_cast<size_t>(count) + 1);
    const double dt = interval;
    for (int32_t t = 1; t <= count; ++t) {
      TracerRecord& tracer = table[t];
      if (tracer.radioactive == 1) {
        const double x = tracer.half_time;  // days
        // 1.442695 is 1 / ln 2, which turns the half-life into the mean life; dt / 60 / 24 is the
        // step in days. A half-life of 1 day with a step of 1440 minutes gives 0.5. A half-life of
        // zero or less gives 0, so nothing of the tracer remains.
        tracer.decayFactor = x > 0 ? std::exp(-dt / 60 / 24 / (x * 1.442695041111)) : 0;
        // The same decay over one of S sub-intervals: S of them multiply to the factor of the
        // whole step. For the half-life of 1 day and S = 24 it is about 0.9715.
        tracer.subIntervalDecayFactor =
            x > 0 ? std::exp(-dt / S / 60 / 24 / (1.442695041111 * x)) : 0;
      }
      TracerModuleRecord& rec = tracers[static_cast<size_t>(t)];
      rec.zones.assign(zoneSet.zones, zoneSet.zones + zoneSet.count + 1);
      // The zones are copied with their description, but their sums have to start empty for each
      // tracer.
      for (ZoneRecord& z : rec.zones) z.n = z.sx = 0;
      OpenTracerStatistic(rec, t, tracer, statisticRecords, capacity);
    }
  } catch (const ErrorCode& e) {
    error = e.value;
  } catch (...) {
    error = errcode::OtherException;
  }
}

void abflussmodellklasse::FreeTracers() {
  if (IsOn()) teilmodellklasse::FreeTracers();
}

void abflussmodellklasse::FlushStatistics() {
  if (!IsOn()) return;
  if (statistic) statistic->Flush();
  for (size_t t = 1; t < tracers.size(); ++t)
    if (tracers[t].statistic) tracers[t].statistic->Flush();
  for (int32_t k = 1; k <= Descriptions(); ++k) Description(k).FlushOutputs();
}

void abflussmodellklasse::ClearMemory() {
  if (moduleSwitch > 0) {
    // Comes first because the descriptions still hold the storages that are written. A status of 0
    // skips this and the fit statistics.
    if (status != 0) WriteStorageFile();
    FreeTracers();
    // The fit needs both the statistic and a table that was in use, so it is written before either
    // is released.
    if (status != 0 && observed != nullptr && statistic)
      statistic->WriteFitStatistics(linearSums, logarithmicSums);
    observed.reset();
    if (statistic) statistic->Finish();
    statistic.reset();
    // The descriptions are linked to flow, the sub-interval rows and the window, so they are
    // cleared while those arrays still exist.
    for (int32_t k = 1; k <= Descriptions(); ++k) Description(k).ClearMemory();
    descriptions.clear();
    subRows.clear();
    subIntervals.clear();
    flow.clear();
    delayLines.clear();
    window.clear();
    windowRows.clear();
    riverflow = nullptr;
    lakeRecord = nullptr;
  }
  // The base class comes last, after everything of this class is written and released, and runs
  // even when the module is off.
  teilmodellklasse::ClearMemory();
}
