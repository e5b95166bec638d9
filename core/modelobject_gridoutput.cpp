// Per-step grid output of modelobject: the current values, sums and means
// per day, month, year or run, the run's extremes and the vegetation-period
// sums of a grid-store entry, by its Writegrid code.
#include <algorithm>
#include <bit>
#include <cstdint>
#include <limits>
#include <span>
#include <sstream>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "GridAggregation.h"
#include "GridNames.h"
#include "GridOutputName.h"
#include "Lanes.h"
#include "ParallelRows.h"
#include "Signals.h"
#include "StepEnds.h"
#include "WideVectors.h"
#include "modelobject.h"

namespace ga = gridaggregation;

namespace {
// A cell of an output pass, a few operations, is about a quarter of the
// work of a cell of an ordinary kernel.
constexpr double kOutputCellWork = 0.25;

// How many rows ahead a row pass asks for the grids' row pointers: two
// cache lines of them.
constexpr int32_t kPointersAhead = 16;

bool InStore(int32_t index) { return index >= 1 && index <= kGridStoreLimit; }

bool WriteModeDue(int32_t mode, const StepEnds& ends) {
  switch (mode) {
    case 1:
    case 2:
      return true;
    case 3:
      return ends.run;
    case 4:
    case 5:
      return ends.day;
    default:
      return false;
  }
}

bool DatedWriteMode(int32_t mode) { return mode == 2 || mode == 5; }

bool AggregationDue(int32_t aggregation, const StepEnds& ends) {
  switch (aggregation) {
    case 1:
    case 5:
      return ends.run;
    case 2:
    case 6:
      return ends.year;
    case 3:
    case 7:
      return ends.month;
    case 4:
    case 8:
      return ends.day;
    default:
      return false;  // 9 accumulates without ever writing
  }
}

bool IsMean(int32_t aggregation) { return aggregation >= 5 && aggregation <= 8; }

// Hours from a fixed day on, which unlike HourIndex run evenly across the
// months.
int64_t ElapsedHours(const StepDate& d) {
  return DayNumber(d.year, d.month, d.day) * 24 + d.hour;
}

// The land-use layer of a grid: the text after "_Layer_" in its file name up
// to the next '.', or 1.
std::string LanduseLayer(std::string_view fileName) {
  constexpr std::string_view kTag = "_Layer_";
  const size_t at = fileName.find(kTag);
  if (at == std::string_view::npos) return "1";
  const std::string_view rest = fileName.substr(at + kTag.size());
  return std::string(rest.substr(0, rest.find('.')));
}

// Whether test(j) holds for a cell of first..last, looked at a block of
// cells at a time (which the compiler does several cells at once) up to
// the first block where it holds: a row where one does mostly ends its
// test after a few cells. test and also give 0 or 1; seen is whether also
// held for a cell of the blocks looked at, so of the whole row when test
// held for none.
template <typename Test, typename Also>
inline __attribute__((always_inline)) bool AnyCellNoting(int32_t first, int32_t last, Test test,
                                                         Also also, int32_t& seen) {
  constexpr int32_t kBlock = 32;
  int32_t j = first, noted = 0;
  if (last - first + 1 >= kBlock) {
    // The last block ends at the row's last cell, over cells looked at
    // already (which give the same again): no loop over the few cells left.
    for (; j <= last; j += kBlock) {
      const int32_t at = std::min(j, last - kBlock + 1);
      int32_t any = 0;
      for (int32_t k = at; k < at + kBlock; ++k) {
        any |= test(k);
        noted |= also(k);
      }
      if (any != 0) {
        seen = noted;
        return true;
      }
    }
    seen = noted;
    return false;
  }
  int32_t any = 0;
  for (; j <= last; ++j) {
    any |= test(j);
    noted |= also(j);
  }
  seen = noted;
  return any != 0;
}

template <typename Test>
inline __attribute__((always_inline)) bool AnyCell(int32_t first, int32_t last, Test test) {
  int32_t seen = 0;
  return AnyCellNoting(first, last, test, [](int32_t) { return 0; }, seen);
}

// The extremes of a row held against its values, as
// gridaggregation::TakeMinimum and TakeMaximum do on domain cells: beyond(v,
// m) says that the value v replaces the extreme m (maxima: v > m). Where
// the row's bound is known and none of its values lies beyond it, the
// extremes are not read. A NaN value replaces only an unset extreme, and a
// row with one has no bound. A row whose extremes all hold is not written
// back; a row written takes its bound anew (only these passes write the
// extremes, so a bound holds until then). The loops choose instead of
// branching; inlined into each clone of the row pass. pastBound: the
// caller has seen a value beyond the row's known bound already.
template <bool maxima, typename Beyond>
inline __attribute__((always_inline)) void HoldExtremes(const float* zone, const float* value,
                                                        float* extremes, float& bound,
                                                        int32_t first, int32_t last,
                                                        float missing, Beyond beyond,
                                                        bool pastBound = false) {
  if (bound == bound && !pastBound) {
    const float held = bound;
    if (!AnyCell(first, last, [&](int32_t j) {
          return static_cast<int32_t>((zone[j] > missing) & (value[j] != missing) &
                                      beyond(value[j], held));
        }))
      return;
  }
  const auto takes = [&](int32_t j) {
    const float v = value[j], m = extremes[j];
    return (zone[j] > missing) & (v != missing) & ((m == missing) | beyond(v, m));
  };
  if (!AnyCell(first, last, [&](int32_t j) { return static_cast<int32_t>(takes(j)); })) return;
  // The extremes written and the bound anew in one pass over the row: the
  // least extreme of the domain cells. The extremes are compared as
  // integers that keep the order of the floats, which the compiler does
  // several at a time; an unset extreme leaves no bound (NaN), and a NaN
  // extreme, which never changes again, bounds nothing or leaves no bound.
  const auto key = [](float m) {
    const auto b = std::bit_cast<int32_t>(m);
    return b ^ ((b >> 31) & 0x7FFFFFFF);
  };
  // Outside the domain: an extreme that bounds nothing.
  const float none = maxima ? std::numeric_limits<float>::infinity()
                            : -std::numeric_limits<float>::infinity();
  int32_t least = key(none), unset = 0;
  for (int32_t j = first; j <= last; ++j) {
    const bool in = zone[j] > missing;
    const float m = lanes::ChooseBits(takes(j), value[j], extremes[j]);
    extremes[j] = m;
    const int32_t k = key(lanes::ChooseBits(in, m, none));
    least = maxima ? std::min(least, k) : std::max(least, k);
    unset |= static_cast<int32_t>(in & (m == missing));
  }
  bound = unset != 0 ? std::numeric_limits<float>::quiet_NaN()
                     : std::bit_cast<float>(key(std::bit_cast<float>(least)));
}
}  // namespace

// The rows run in parallel: every cell operation touches its own cell only.
template <typename Row>
void modelobject::ForExtentRows(Row&& row, const std::function<void()>& beside) const {
  const FloatMatrix zones = gridStore[1].data;
  const auto extentRow = [&](int32_t i) { row(i, zones[i], rowExtents[i]); };
  const bool parallel =
      parallelrows::WorthATeam(static_cast<double>(nrows) * ncols * kOutputCellWork);
  if (beside)
    ParallelRowsBeside(nrows, extentRow, beside, parallel);
  else
    ParallelRows(nrows, extentRow, parallel);
}

template <typename Cell>
void modelobject::ForExtents(Cell&& cell) const {
  ForExtentRows([&](int32_t i, const float* zone, RowExtent extent) {
    for (int32_t j = extent.first; j <= extent.last; ++j) cell(i, j, zone[j] > nodata);
  });
}

void modelobject::GridOutput2D(int32_t index) { GridOutputs({index}); }

void modelobject::GridOutputs(std::initializer_list<int32_t> indices) {
  GridOutputs(std::span<const int32_t>(indices.begin(), indices.size()));
}

void modelobject::GridOutputs(std::span<const int32_t> indices) { GridOutputs(indices, {}); }

// The step's sums of every entry first, in one pass over the rows, then
// each entry's files in the order given.
void modelobject::GridOutputs(std::span<const int32_t> indices,
                              const std::function<void()>& beside) {
  BeginOutputs(indices);
  if (!outputPasses.empty()) {
    ForExtentRows([&](int32_t i, const float*, RowExtent) { OutputRow(i); }, beside);
  } else if (beside) {
    beside();
  }
  EndOutputs();
}

// The run's last step is the first step at or past the object's end, so it
// lies less than one step beyond it; the end only ever moves earlier (the
// interrupt menu). A sum per day, month or year whose period ends at least
// a step after the end is never written, and nothing else reads it. An
// object whose end has passed already (the routing model's end is its
// start) goes on summing, and so does every object before its step length
// is known.
bool modelobject::SumsRead(int32_t aggregation) const {
  if (currentDate.year == kNoDate || outputStepHours <= 0 ||
      HourIndex(currentDate) >= endHourIndex)
    return true;
  int64_t day = currentDate.day, month = currentDate.month;
  switch (aggregation) {
    case 2:
    case 6:
      month = 12;
      day = 31;
      break;
    case 3:
    case 7:
      day = DaysInMonth(month, currentDate.year);
      break;
    case 4:
    case 8:
      break;
    default:
      return true;  // the run's sums, and those never written but kept
  }
  const int64_t periodEnd = DayNumber(currentDate.year, month, day) * 24 + 24 -
                            static_cast<int64_t>(hourShift);
  // A period end earlier than the step (past within its day): the next one
  // is not looked for.
  if (periodEnd < ElapsedHours(currentDate)) return true;
  return periodEnd < ElapsedHours(endDate) + outputStepHours;
}

void modelobject::BeginOutputs(std::span<const int32_t> indices) {
  outputPasses.clear();
  outputEntries.clear();
  // The step's length: the hours since the object's last step of output.
  if (currentDate.year != kNoDate) {
    const int64_t now = ElapsedHours(currentDate);
    if (now != outputStepHour) {
      outputStepHours = outputStepHour != kNoOutputStep ? now - outputStepHour : 0;
      outputStepHour = now;
    }
  }
  for (const int32_t index : indices) {
    if (!InStore(index)) continue;
    gridinfo& g = gridStore[index];
    const bool extremes = g.minimumFlag != 0 || g.maximumFlag != 0;
    if (g.data == nullptr ||
        (g.writeMode == 0 && g.aggregationCode == 0 && !extremes && g.vegetationCode == 0))
      continue;
    g.stepsAccumulated += 1;
    outputEntries.push_back(index);
    OutputPass p;
    p.data = g.data;
    p.rows = nrows;
    p.layered = g.layered != nullptr && g.layerCopyOff == 0 && (g.aggregationCode > 0 || extremes)
                    ? g.layered
                    : nullptr;
    if (g.aggregationCode != 0 && SumsRead(g.aggregationCode)) {
      p.sum = g.aggregation;
      p.missing = g.aggregationMissing;
      p.startSums = g.sumsStarted == 0;
      g.sumsStarted = 1;
    }
    p.minimum = g.minimumFlag != 0 ? g.minimum : nullptr;
    p.maximum = g.maximumFlag != 0 ? g.maximum : nullptr;
    p.minimumBounds = g.minimumFlag != 0 ? g.minimumBounds.data() : nullptr;
    p.maximumBounds = g.maximumFlag != 0 ? g.maximumBounds.data() : nullptr;
    p.extremes = extremes;
    p.startExtremes = extremes && g.extremesStarted == 0;
    if (p.startExtremes) {
      g.extremesStarted = 1;
      // Extremes that start are all unset: no row has a bound.
      constexpr float kUnknown = std::numeric_limits<float>::quiet_NaN();
      std::fill(g.minimumBounds.begin(), g.minimumBounds.end(), kUnknown);
      std::fill(g.maximumBounds.begin(), g.maximumBounds.end(), kUnknown);
    }
    if (g.vegetationCode != 0) {
      if (g.vegetationStart == nullptr) LookUpVegetationGrids(g);
      p.vegetationStart = g.vegetationStart;
      p.vegetationStop = g.vegetationStop;
      p.vegetationSum = g.vegetationSum;
    }
    if (p.layered != nullptr || p.sum != nullptr || p.extremes || p.vegetationSum != nullptr)
      outputPasses.push_back(p);
  }
}

void modelobject::OutputRow(int32_t i) const {
  const RowExtent extent = rowExtents[i];
  // A row without domain cells has nothing to add, hold or copy.
  if (outputPasses.empty() || extent.last < extent.first) return;
  const float* const zone = gridStore[1].data[i];
  PassRows(outputPasses, i, zone, extent, nodata);
}

void modelobject::EndOutputs() {
  dueGrids.clear();
  for (const int32_t index : outputEntries) DueFiles(gridStore[index], dueGrids);
  WriteDueGrids(dueGrids);
  for (const int32_t index : outputEntries) RestartSums(gridStore[index]);
  outputEntries.clear();
  outputPasses.clear();
}

// One tight loop per kind over the row, each in the order of the single
// steps of a cell: layer copy, sum, first extremes, extremes,
// vegetation-period sum. A domain cell without a value is counted apart
// (the steps less those gives the values summed); a cell outside the
// domain keeps nodata. The loops choose instead of branching, so that the
// compiler can do several cells at once; every cell takes the value it
// took before.
//
// The passes move more bytes than they compute, so they leave alone what
// would not change: after the first pass, which gives the cells outside the
// domain their nodata for good, a row whose domain values are all 0 or
// missing keeps its sums as they are (a sum starts at +0 and never becomes
// -0, so adding a zero leaves its bits); a row whose extremes all hold is
// not written back; and the missing-value counts of a row are touched only
// when a value of the row is missing. Each test is a loop of its own over
// the row, which the compiler does several cells at a time, and ends at
// the first block of cells that decides it.
inline __attribute__((always_inline)) void modelobject::PassRow(const OutputPass& p, int32_t i,
                                                                const float* zone,
                                                                RowExtent extent, float missing) {
  const int32_t first = extent.first, last = extent.last;
  // The row pointers of each grid, and its extremes' bounds, lie in tables
  // of their own, which the step's other grids have pushed out of the cache
  // since the last step: the entries some rows on are asked for now, so
  // that reading them later does not wait.
  if (const int32_t ahead = i + kPointersAhead; ahead <= p.rows) {
    for (const void* const table :
         {static_cast<const void*>(p.data), static_cast<const void*>(p.layered),
          static_cast<const void*>(p.sum), static_cast<const void*>(p.missing),
          static_cast<const void*>(p.minimum), static_cast<const void*>(p.maximum)})
      if (table != nullptr)
        __builtin_prefetch(static_cast<const char*>(table) + sizeof(void*) * static_cast<size_t>(ahead));
    for (const float* const bounds : {p.minimumBounds, p.maximumBounds})
      if (bounds != nullptr) __builtin_prefetch(bounds + ahead);
  }
  float* const value = p.data[i];
  if (p.layered != nullptr) {
    float* const* const layers = p.layered[i];
    for (int32_t j = first; j <= last; ++j)
      if (zone[j] > missing) value[j] = layers[j][1];
  }
  const double none = missing;
  float* const minimum = p.minimum != nullptr ? p.minimum[i] : nullptr;
  float* const maximum = p.maximum != nullptr ? p.maximum[i] : nullptr;
  // Both extremes with their bounds known: one look at the row's values
  // for either, which mostly finds neither. A row whose sums move takes
  // that look in the loop that adds, which reads the same values.
  const float low = minimum != nullptr ? p.minimumBounds[i] : 0.0f;
  const float high = maximum != nullptr ? p.maximumBounds[i] : 0.0f;
  const bool boundsKnown = minimum != nullptr && maximum != nullptr && !p.startExtremes &&
                           low == low && high == high;
  const auto beyondBounds = [&](int32_t j) {
    const float v = value[j];
    return static_cast<int32_t>((zone[j] > missing) & (v != missing) & ((v < low) | (v > high)));
  };
  // Whether a value lies below the low bound or above the high one, seen
  // by the loop that adds.
  int32_t beyondLow = 0, beyondHigh = 0;
  bool beyondSeen = false;
  if (p.sum != nullptr) {
    // A row whose values move its sums is mostly known by its first cells;
    // the gaps of a row that moves them are seen while adding, those of a
    // row that does not in the same look for a value that moves them.
    int32_t gap = 0, gapSeen = 0;
    const bool moves =
        p.startSums || AnyCellNoting(
                           first, last,
                           [&](int32_t j) {
                             return static_cast<int32_t>((zone[j] > missing) &
                                                         (value[j] != missing) & (value[j] != 0));
                           },
                           [&](int32_t j) {
                             return static_cast<int32_t>((zone[j] > missing) &
                                                         (value[j] == missing));
                           },
                           gapSeen);
    // The sums stream from memory, a few cache lines per grid and row, too
    // short for the hardware to see them coming: the next row's are asked
    // for while this one adds (over this row's columns, which are close).
    if (i < p.rows) {
      // Four lines at a time: those past the row's end are the next rows'
      // sums, asked for early, and a prefetch never faults.
      const char* next = reinterpret_cast<const char*>(p.sum[i + 1] + first);
      const char* const end = reinterpret_cast<const char*>(p.sum[i + 1] + last + 1);
      for (; next < end; next += 256) {
        __builtin_prefetch(next, 1, 3);
        __builtin_prefetch(next + 64, 1, 3);
        __builtin_prefetch(next + 128, 1, 3);
        __builtin_prefetch(next + 192, 1, 3);
      }
    }
    if (p.startSums) {
      // A domain cell without a value adds -0, which leaves its sum's bits
      // as they are: one choice of doubles per cell, the nodata outside.
      double* const sum = p.sum[i];
      for (int32_t j = first; j <= last; ++j) {
        const bool in = zone[j] > missing;
        const bool has = value[j] != missing;
        gap |= static_cast<int32_t>(in & !has);
        const double added = sum[j] + static_cast<double>(lanes::ChooseBits(has, value[j], -0.0f));
        sum[j] = lanes::ChooseBits(in, added, none);
      }
    } else if (moves) {
      // After the first pass a cell that takes no value adds -0 instead,
      // which leaves every sum's bits as they are (a cell outside the
      // domain keeps its nodata): one choice of floats per cell, not two
      // of doubles.
      double* const sum = p.sum[i];
      const auto add = [&](auto lookBeyond) {
        for (int32_t j = first; j <= last; ++j) {
          const bool in = zone[j] > missing;
          const bool has = value[j] != missing;
          gap |= static_cast<int32_t>(in & !has);
          sum[j] = sum[j] + static_cast<double>(lanes::ChooseBits(in & has, value[j], -0.0f));
          if constexpr (decltype(lookBeyond)::value) {
            const auto counted = static_cast<int32_t>(in & has);
            beyondLow |= counted & static_cast<int32_t>(value[j] < low);
            beyondHigh |= counted & static_cast<int32_t>(value[j] > high);
          }
        }
      };
      if (boundsKnown) {
        add(std::true_type{});
        beyondSeen = true;
      } else {
        add(std::false_type{});
      }
    } else {
      gap = gapSeen;
    }
    if (gap != 0) {
      int32_t* const gaps = p.missing[i];
      for (int32_t j = first; j <= last; ++j)
        gaps[j] += static_cast<int32_t>((zone[j] > missing) & (value[j] == missing));
    }
  }
  if (p.startExtremes) {
    if (minimum != nullptr) std::fill(minimum + first, minimum + last + 1, missing);
    if (maximum != nullptr) std::fill(maximum + first, maximum + last + 1, missing);
  }
  // With the sides seen while adding, a side within its bound is left
  // alone and the other one does not look for its bound again.
  const bool bothHold =
      boundsKnown && (beyondSeen ? (beyondLow | beyondHigh) == 0
                                 : !AnyCell(first, last, beyondBounds));
  if (minimum != nullptr && !bothHold && !(beyondSeen && beyondLow == 0))
    HoldExtremes<false>(zone, value, minimum, p.minimumBounds[i], first, last, missing,
                        [](float v, float m) { return v < m; }, beyondSeen);
  if (maximum != nullptr && !bothHold && !(beyondSeen && beyondHigh == 0))
    HoldExtremes<true>(zone, value, maximum, p.maximumBounds[i], first, last, missing,
                       [](float v, float m) { return v > m; }, beyondSeen);
  if (p.vegetationSum != nullptr) {
    const float* const start = p.vegetationStart[i];
    const float* const stop = p.vegetationStop[i];
    double* const sum = p.vegetationSum[i];
    for (int32_t j = first; j <= last; ++j) {
      const bool in = zone[j] > missing;
      const bool counts = (start[j] >= 0) & (stop[j] <= 0) & (value[j] != missing);
      const double s = sum[j];
      const double added = s + static_cast<double>(value[j]);
      sum[j] = lanes::ChooseBits(in, lanes::ChooseBits(counts, added, s), none);
    }
  }
}

// The passes of a row one after the other, in one call: a row's pass is
// often only a few blocks of cells, and the call and its set-up would be a
// good part of it.
TALVO_WIDE_CLONES
void modelobject::PassRows(std::span<const OutputPass> passes, int32_t i, const float* zone,
                           RowExtent extent, float missing) {
  for (const OutputPass& p : passes) PassRow(p, i, zone, extent, missing);
}

// The sums of a row's domain cells made their result (sum or mean, nodata
// without a value), and started again: loops that choose instead of
// branching, several cells at once.
TALVO_WIDE_CLONES
void modelobject::ResultRow(double* sum, const int32_t* gap, const float* zone, RowExtent extent,
                            double steps, bool mean, float missing) {
  for (int32_t j = extent.first; j <= extent.last; ++j) {
    const double result = ga::Result(sum[j], steps - gap[j], mean, missing);
    sum[j] = lanes::ChooseBits(zone[j] > missing, result, sum[j]);
  }
}

TALVO_WIDE_CLONES
void modelobject::RestartRow(double* sum, int32_t* gap, const float* zone, RowExtent extent,
                             float missing) {
  int32_t gaps = 0;
  for (int32_t j = extent.first; j <= extent.last; ++j) {
    const bool valid = zone[j] > missing;
    sum[j] = lanes::ChooseBits(valid, 0.0, sum[j]);
    gaps |= gap[j];
  }
  // A row without gaps is left unwritten: its pages of counts, mostly
  // never needed, stay unfaulted.
  if (gaps == 0) return;
  for (int32_t j = extent.first; j <= extent.last; ++j) gap[j] = zone[j] > missing ? 0 : gap[j];
}

// The files of entry g due at this step, its means made, in the order they
// are written: the vegetation period's sum or mean when the settings object
// has flagged the period's end (the step's sums added the cells inside
// their period: start value at least 0, stop value at most 0), the current
// grid, the run's extremes, the sum or mean.
void modelobject::DueFiles(gridinfo& g, std::vector<DueGrid>& due) {
  if (g.vegetationCode != 0 && g.periodEnded == 1) {
    const DoubleMatrix sum = g.vegetationSum;
    g.periodEnded = 0;
    if (g.vegetationCode == 2) {
      const FloatMatrix duration = g.vegetationDuration;
      ForExtents([&](int32_t i, int32_t j, bool valid) {
        if (valid) sum[i][j] = ga::VegetationMean(sum[i][j], duration[i][j], nodata);
      });
    }
    due.push_back(DueGrid{
        GridOutputName(g.vegetationFileName).VegetationPeriod(g.vegetationCode, currentDate.year),
        nullptr, sum});
  }
  const StepEnds ends = StepEnds::At(currentDate, hourShift, endHourIndex);
  if (WriteModeDue(g.writeMode, ends)) {
    due.push_back(DueGrid{
        DatedWriteMode(g.writeMode) ? GridOutputName(g.fileName).Dated(currentDate) : g.fileName,
        g.data, nullptr});
    if (ends.run && !DatedWriteMode(g.writeMode)) g.writtenAtEnd = true;
  }
  if (ends.run && g.minimumFlag != 0)
    due.push_back(
        DueGrid{GridOutputName(g.minimumFileName).With(".min"), g.minimum, nullptr, true});
  if (ends.run && g.maximumFlag != 0)
    due.push_back(
        DueGrid{GridOutputName(g.maximumFileName).With(".max"), g.maximum, nullptr, true});
  if (AggregationDue(g.aggregationCode, ends)) {
    const bool mean = IsMean(g.aggregationCode);
    const double steps = g.stepsAccumulated;
    const DoubleMatrix sums = g.aggregation;
    const int32_t* const* const gaps = g.aggregationMissing;
    const float missing = nodata;
    ForExtentRows([&](int32_t i, const float* zone, RowExtent extent) {
      ResultRow(sums[i], gaps[i], zone, extent, steps, mean, missing);
    });
    due.push_back(
        DueGrid{GridOutputName(g.aggregationFileName).Aggregated(g.aggregationCode, currentDate),
                nullptr, g.aggregation});
  }
}

// After the files of entry g: the sums that start again, the vegetation
// period's at its start.
void modelobject::RestartSums(gridinfo& g) {
  if (g.vegetationCode != 0 && g.periodStarted == 1) {
    const DoubleMatrix sum = g.vegetationSum;
    ForExtents([&](int32_t i, int32_t j, bool valid) { sum[i][j] = valid ? 0.0 : nodata; });
    g.periodStarted = 0;
  }
  if (AggregationDue(g.aggregationCode, StepEnds::At(currentDate, hourShift, endHourIndex))) {
    g.stepsAccumulated = 0;
    const DoubleMatrix sums = g.aggregation;
    int32_t* const* const gaps = g.aggregationMissing;
    const float missing = nodata;
    ForExtentRows([&](int32_t i, const float* zone, RowExtent extent) {
      RestartRow(sums[i], gaps[i], zone, extent, missing);
    });
  }
}

// The files of several entries are written side by side, kGridsSideBySide
// at a time, their groups in parallel, each file with its own text; the
// texts then follow in the files' order, up to the first file that failed,
// whose code ends the output as it would one file after the other. One
// after the other, a group's failure leaves the later groups unwritten. The
// last file's header and statistics are the object's, as if written last.
// Names met twice are written one after the other, in order.
void modelobject::WriteDueGrids(const std::vector<DueGrid>& due) {
  const size_t n = due.size();
  bool distinct = true;
  for (size_t a = 0; a < n && distinct; ++a)
    for (size_t b = a + 1; b < n && distinct; ++b) distinct = due[a].path != due[b].path;
  if (n == 0) return;
  if (!distinct) {
    for (const DueGrid& d : due) {
      if (d.extentsOnly)
        WriteRows(d.path, d.values, true);
      else if (d.values != nullptr)
        WriteGrid(d.path, d.values);
      else
        WriteDoubleGrid(d.path, d.doubles);
    }
    return;
  }
  constexpr auto kGroup = static_cast<size_t>(kGridsSideBySide);
  const auto groups = static_cast<int32_t>((n + kGroup - 1) / kGroup);
  const double cells = static_cast<double>(nrows) * ncols;
  const bool parallel =
      groups >= 2 && parallelrows::WorthATeam(cells * static_cast<double>(n) * kOutputCellWork);
  std::vector<std::ostringstream> messages(n);
  std::vector<GridWrite> written(n);
  for (size_t k = 0; k < n; ++k) written[k].messages = &messages[k];
  // Whether the files of group g (1-based) were all written.
  const auto group = [&](int32_t g) {
    const size_t from = static_cast<size_t>(g - 1) * kGroup;
    const std::span<GridWrite> results = std::span(written).subspan(from, std::min(kGroup, n - from));
    WriteGridsTo(std::span(due).subspan(from, results.size()), results);
    return std::none_of(results.begin(), results.end(),
                        [](const GridWrite& w) { return w.code != 0; });
  };
  SignalIgnore();
  if (parallel)
    ParallelRows(groups, group);
  else
    for (int32_t g = 1; g <= groups; ++g)
      if (!group(g)) break;
  for (size_t k = 0; k < n; ++k) {
    *out << messages[k].str();
    if (written[k].code != 0) throw ErrorCode(written[k].code);
  }
  gridHeader = written.back().header;
  statistics = written.back().statistics;
  SignalInstall();
}

void modelobject::LookUpVegetationGrids(gridinfo& g) {
  const std::string layer = LanduseLayer(g.fileName);
  const auto data = [&](std::string_view base) {
    return gridStore[GetGridIndex(gridname::OfLayer(base, layer))].data;
  };
  g.vegetationStart = data(gridname::VegetationStart);
  g.vegetationStop = data(gridname::VegetationStop);
  g.vegetationDuration = data(gridname::VegetationDuration);
}

void modelobject::GridOutput(int32_t index) {
  GridOutput2D(index);
  if (!InStore(index)) return;
  const gridinfo& g = gridStore[index];
  if (g.layered == nullptr ||
      !WriteModeDue(g.writeMode, StepEnds::At(currentDate, hourShift, endHourIndex)))
    return;
  WriteStackGrid(DatedWriteMode(g.writeMode) ? GridOutputName(g.fileName).LayeredDated(currentDate)
                                             : g.fileName,
                 g.layered, g.topLayer);
}
