// Seasonal look-ups of a land-use record.
#include "LanduseRecord.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <mutex>
#include <ostream>

#include "core/ErrorCode.h"
#include "core/StepDate.h"

namespace {
// A year of 365 days, for the day forms of the monthly rows.
constexpr int64_t kCommonYear = 2001;
// Beyond this a day or shift is no day at all; kept finite so that the
// conversion to an integer is defined and the range check catches it.
constexpr double kDayLimit = 1.0e6;

int32_t TruncDay(double value) {
  // Written as a negated comparison so that NaN is caught too: it fails the test and becomes
  // +1000000. Ordinary values lose their fraction towards zero, 4.9 to 4 and -4.9 to -4.
  if (!(std::fabs(value) < kDayLimit)) value = value < 0 ? -kDayLimit : kDayLimit;
  return static_cast<int32_t>(std::trunc(value));
}

// A fix point read as a huge day plus a shift stays a huge day (refused by
// the working-day check) instead of wrapping round into the year.
int32_t SaturatedDay(int64_t day) {
  return static_cast<int32_t>(std::clamp<int64_t>(day, std::numeric_limits<int32_t>::min(),
                                                  std::numeric_limits<int32_t>::max()));
}

double Clamp(double x, double a, double b) {
  // The bounds may come in either order, as a forcing level can lie above the threshold it is
  // paired with.
  const double lo = std::min(a, b);
  const double hi = std::max(a, b);
  return x < lo ? lo : (x > hi ? hi : x);
}

// Methods whose start of vegetation can come from the Pheno_start grid. Method 6 belongs here
// although WorkingDay takes its days as read: the start still decides where TableValue holds the
// earlier value.
bool HasTStart(int32_t method) { return method == 3 || method == 4 || method == 6; }

// Messages of a look-up may come from several threads of a row loop: each
// goes out whole, in one write.
void WriteWhole(std::ostream& out, const char* text, int length) {
  // One lock serves all records and streams. The length is 0 for faults without a text, and then
  // nothing is written.
  static std::mutex outputLock;
  if (length <= 0) return;
  const std::lock_guard<std::mutex> lock(outputLock);
  out.write(text, length);
  out.flush();
}

int FormatFault(char* buffer, size_t size, const LookupFault& fault) {
  // Only an out-of-range working day has a message; other codes give length 0 and travel as the
  // error code alone.
  if (fault.code != 152) return 0;
  const char* text = "\n---ERROR--\naltitude correction resulted in a Julian day of ";
  if (fault.kind == LookupFault::FixPoint::atTStart)
    text = "\n---ERROR--\ndynamic phenology (method 1 or 2 at TStart) resulted in a Julian day of ";
  else if (fault.kind == LookupFault::FixPoint::afterTStart)
    text =
        "\n---ERROR--\ndynamic phenology (method 1 or 2 after TStart) resulted in a Julian day of ";
  const int n = std::snprintf(buffer, size, "%s%d for fix point %d (JD should be between 1 and 366)\n",
                              text, fault.workingDay, fault.fixPoint);
  // snprintf returns the length it would have needed, or a negative value on failure; the clamp
  // turns this into the number of characters really in the buffer.
  return std::clamp(n, 0, static_cast<int>(size) - 1);
}

int32_t DayOfYearOf(int64_t day, int64_t month, int64_t year, LookupFault& fault) noexcept {
  int64_t d = day;
  // The month is clamped, not refused: a month above 12 adds the same eleven months as December.
  // 15 March 2001 gives 15 + 31 + 28 = 74.
  const int64_t months = std::clamp<int64_t>(month - 1, 0, 11);
  for (int64_t m = 1; m <= months; ++m) d += DaysInMonth(m, year);
  // Day 0 passes, so a result of 0 does not show a failure; callers have to look at the fault.
  if (d > 366 || d < 0) {
    fault.code = 150;
    return 0;
  }
  return static_cast<int32_t>(d);
}
}  // namespace

// The year is taken as 366 days here and in the wrap-around of the look-ups, whatever the actual
// year. A last fix point on day 300 becomes -66, the opening of the interval that ends at the
// first fix point.
int32_t LanduseRecord::DayAYearEarlier(int32_t day) noexcept {
  return SaturatedDay(int64_t{day} - 366);
}

float LinearInterpolation(double x0, double y0, double x1, double y1, double x) {
  // Two points on the same day would divide by zero; the earlier value is taken. Outside x0..x1
  // the line is extended, so callers that need bounds clamp x first.
  if (x1 == x0) return static_cast<float>(y0);
  return static_cast<float>(y1 * (x - x0) / (x1 - x0) + y0 * (x1 - x) / (x1 - x0));
}

// ---- building blocks ---------------------------------------------------------------

int32_t LanduseRecord::DayOfYear(int64_t day, int64_t month, int64_t year) {
  // The throwing form of DayOfYearOf, for callers outside the fault-returning kernels.
  LookupFault fault;
  const int32_t d = DayOfYearOf(day, month, year, fault);
  if (fault) throw ErrorCode(fault.code);
  return d;
}

// The day on which fix point i falls for a cell. Methods 5 and 6 take the table as read. With
// methods 3 and 4 the point TStartIndex is the start itself, and the entry after it is a distance
// from the start: a start on 110 and an entry of 20 give 130. The remaining points move with
// altitude, by AltDep days per metre above or below 400 m.
int32_t LanduseRecord::WorkingDay(int32_t i, int32_t tStart, float altitude) const noexcept {
  const size_t k = static_cast<size_t>(i);
  if (Method == 5 || Method == 6) return JulDays[k];
  if ((Method == 3 || Method == 4) && i == TStartIndex) return tStart;
  if ((Method == 3 || Method == 4) && i == TStartIndex + 1)
    return SaturatedDay(int64_t{JulDays[k]} + tStart);
  if (!HasAltitude(altitude)) return JulDays[k];
  // The shift comes from the stored 32-bit value: 0.01 at 1000 m is 5 days.
  const double shift = static_cast<double>(AltDep[k]) * (static_cast<double>(altitude) - 400.0);
  return SaturatedDay(int64_t{JulDays[k]} + TruncDay(shift));
}

bool LanduseRecord::CheckedWorkingDay(int32_t i, int32_t tStart, float altitude, int32_t& w,
                                      LookupFault& fault) const noexcept {
  // w is set even when the check fails, so that the message can name the day.
  w = WorkingDay(i, tStart, altitude);
  // -1 marks a start day not yet known; fixed days (methods 5, 6) pass as read.
  if (Method == 5 || Method == 6 || (w >= -1 && w <= 366)) return true;
  fault.code = 152;
  fault.fixPoint = i;
  fault.workingDay = w;
  fault.kind = LookupFault::FixPoint::altitude;
  if ((Method == 3 || Method == 4) && i == TStartIndex)
    fault.kind = LookupFault::FixPoint::atTStart;
  else if ((Method == 3 || Method == 4) && i == TStartIndex + 1)
    fault.kind = LookupFault::FixPoint::afterTStart;
  return false;
}

// One pass over the fix points, checking every working day and keeping the
// interval that holds the day: no storage beyond a few integers.
bool LanduseRecord::LocateFixPoint(int32_t julDay, int32_t tStart, float altitude, Interval& at,
                                   LookupFault& fault) const noexcept {
  const int32_t n = JulDayCount;
  at = Interval{};
  // Without fix points this succeeds with a default interval, so callers that interpolate must
  // check JulDayCount themselves.
  if (n <= 0) return true;
  int32_t previous = DayAYearEarlier(JulDays[static_cast<size_t>(n)]);
  at.h = 0;
  // With fix points on 60, 120 and 300, day 100 gives h = 2 between 60 and 120, day 30 gives h = 1
  // between -66 and 60, and day 310 gives h = 4 with both ends at 300. The loop goes on after the
  // interval is found, because a bad working day further along must still be reported.
  for (int32_t i = 1; i <= n; ++i) {
    int32_t w = 0;
    if (!CheckedWorkingDay(i, tStart, altitude, w, fault)) return false;
    if (i == 1) at.first = w;
    // A negative day is a start not yet known. The search stops there, since the points after it
    // have no valid position yet.
    if (at.h == 0 && (w >= julDay || w < 0)) {
      at.h = i;
      at.lower = previous;
      at.upper = w;
    }
    previous = w;
  }
  if (at.h == 0) {
    at.h = n + 1;
    at.lower = previous;
    at.upper = previous;
  }
  return true;
}

// Fills days[0..JulDayCount], so the caller's array needs one element more than there are fix
// points; without fix points it stays untouched. A bad day is reported and thrown, with the
// elements up to it already written. Element 0 gets the last table day a year earlier, without
// altitude shift.
void LanduseRecord::ComputeFixPointDays(std::ostream& out, int32_t tStart, float altitude,
                                        int32_t* days) const {
  const int32_t n = JulDayCount;
  if (n <= 0) return;
  for (int32_t i = 1; i <= n; ++i) {
    LookupFault fault;
    if (!CheckedWorkingDay(i, tStart, altitude, days[i], fault)) {
      ReportFault(out, fault);
      throw ErrorCode(fault.code);
    }
  }
  days[0] = DayAYearEarlier(JulDays[static_cast<size_t>(n)]);
}

// Returns the index of the first fix point on or after julDay, or JulDayCount + 1 when the day
// lies behind the last one.
int32_t LanduseRecord::FindFixPoint(std::ostream& out, int32_t julDay, int32_t tStart,
                                    float altitude) const {
  Interval at;
  LookupFault fault;
  if (!LocateFixPoint(julDay, tStart, altitude, at, fault)) {
    ReportFault(out, fault);
    throw ErrorCode(fault.code);
  }
  return at.h;
}

// Decides whether one look-up may stand for all cells of the class. Grids of fix points or start
// days make cells differ, and so does any altitude factor other than 0. Without a start grid
// CellTStart gives -1 everywhere, so methods 3 and 4 can still qualify. A missing AltDep entry
// counts as different, which sends the cells to their own look-ups.
bool LanduseRecord::SameInEveryCell() const noexcept {
  const bool fixedDays = Method == 5 || Method == 6;
  if (fixedDays && MultipleStartTimes != nullptr) return false;
  if (HasTStart(Method) && Pheno_start != nullptr) return false;
  if (fixedDays) return true;  // their days take no altitude shift
  for (int32_t i = 1; i <= JulDayCount; ++i)
    if (static_cast<size_t>(i) >= AltDep.size() || AltDep[static_cast<size_t>(i)] != 0.0f)
      return false;
  return true;
}

// Switches the record to active phenology, which AdvanceDay then treats as the fixed-threshold
// method. When the latest allowed start lies before the given date, the offset is set so that
// adding the entry after the start point gives maxStartJDforDP1: 140 with an entry of 30 gives
// 110. The index test keeps that entry within the fix points.
void LanduseRecord::LimitStartJD(int64_t day, int64_t month, int64_t year) {
  if (!HasTStart(Method)) return;
  PhenologyActive = 1;
  const int32_t d = DayOfYear(day, month, year);
  if (maxStartJDforDP1 < d && TStartIndex >= 1 && TStartIndex < JulDayCount)
    DP1StartOffset =
        SaturatedDay(int64_t{maxStartJDforDP1} - JulDays[static_cast<size_t>(TStartIndex) + 1]);
}

void LanduseRecord::ReportFault(std::ostream& out, const LookupFault& fault) {
  // Room for the longest fault text with its two numbers; FormatFault cuts anything longer.
  char buffer[512];
  WriteWhole(out, buffer, FormatFault(buffer, sizeof buffer, fault));
}

// ---- kernels -------------------------------------------------------------------------

int32_t LanduseRecord::CellTStart(int32_t layer, int32_t row, int32_t col) const noexcept {
  // -1 means that no start day is known, and LocateFixPoint stops at such a point. A NaN in the
  // grid becomes a huge day, which the working-day check refuses for methods 3 and 4.
  if (!HasTStart(Method) || Pheno_start == nullptr) return -1;
  return TruncDay(Pheno_start[layer][row][col]);
}

const float* LanduseRecord::CellFixPoints(int32_t layer, int32_t row,
                                          int32_t col) const noexcept {
  // Null sends the caller to the table path. Otherwise the pointer leads into the grid itself:
  // element 0 is a forcing level, not a day, and the fix-point days begin at 1.
  if ((Method != 5 && Method != 6) || MultipleStartTimes == nullptr) return nullptr;
  return MultipleStartTimes[layer][row][col];
}

// The cell's own fix-point days q[1..n] (<= 0: not yet determined). The
// value never leaves the interval it lies in: after the last fix point it
// runs towards the first one of the next year, before an undetermined one
// it holds, and a forcing position is kept within its interval.
float LanduseRecord::CellValue(const std::vector<float>& V, const float* q, int32_t julDay,
                               int32_t layer, int32_t row, int32_t col) const noexcept {
  const int32_t n = JulDayCount;
  const double d = julDay;
  const size_t last = static_cast<size_t>(n);
  int32_t k = 0;
  for (int32_t i = 1; i <= n; ++i) {
    if (d < q[i] || q[i] <= 0) {
      k = i;
      break;
    }
  }
  // The day is past all of the cell's fix points. Day and last point both move back by 366: with
  // points from 60 to 300, day 330 becomes -36 between -66 and 60, so 30/126 of the way to V[1].
  if (k == 0) {
    const double lower = static_cast<double>(q[last]) - 366.0;
    const double upper = q[1];
    return LinearInterpolation(lower, V[last], upper, V[1], Clamp(d - 366.0, lower, upper));
  }
  const size_t kk = static_cast<size_t>(k);
  // Here the position is the forcing sum, not the day, because the date of the coming fix point is
  // unknown until its threshold is passed. With level 50, threshold 150 and sum 75 the value is a
  // quarter of the way from V[k-1] to V[k].
  if (Method == 5 && ForcingThreshold[kk] > 0 && SumOfForcingUnits != nullptr) {
    const double level = q[0];
    const double threshold = ForcingThreshold[kk];
    const double sum = SumOfForcingUnits[layer][row][col];
    return LinearInterpolation(level, V[kk - 1], threshold, V[kk], Clamp(sum, level, threshold));
  }
  if (q[kk] <= 0) return V[kk - 1];
  double lower = q[kk - 1];
  // q[0] holds a forcing level and cannot open the interval. The cell's last fix point a year
  // earlier takes its place, or the table's while the cell has not determined its own.
  if (k == 1) {
    lower = q[last] > 0 ? static_cast<double>(q[last]) - 366.0
                        : static_cast<double>(JulDays[last]) - 366.0;
  }
  return LinearInterpolation(lower, V[kk - 1], q[kk], V[kk], Clamp(d, lower, q[kk]));
}

float LanduseRecord::TableValue(const std::vector<float>& V, int32_t julDay, int32_t layer,
                                int32_t row, int32_t col, float altitude,
                                LookupFault& fault) const noexcept {
  Interval at;
  // The 0 returned here is no result; the fault tells the caller so.
  if (!LocateFixPoint(julDay, CellTStart(layer, row, col), altitude, at, fault)) return 0;
  const int32_t n = JulDayCount;
  int32_t h = at.h;
  double x = julDay;
  double lower = at.lower;
  double upper = at.upper;
  // Behind the last fix point the day is seen from the next year, in the interval that ends at the
  // first fix point: day 330 is looked up as -36. at.first is used because the first point may
  // have been shifted by altitude.
  if (h > n) {
    x = julDay - 366.0;
    h = 1;
    lower = JulDays[static_cast<size_t>(n)] - 366.0;
    upper = at.first;
  }
  // On the start day itself h still equals TStartIndex, so the old value stands for that day too;
  // the interval that opens with V[TStartIndex] begins on the day after.
  const size_t hh = static_cast<size_t>(h);
  // The value before the start holds until the start day is reached.
  if (HasTStart(Method) && h == TStartIndex) return V[hh - 1];
  return LinearInterpolation(lower, V[hh - 1], upper, V[hh], x);
}

// Monthly rows hold their values at the 15th; each interval is as long as
// the month that opens it, so the weights stay within [0, 1] and meet
// without a step at mid-month.
float LanduseRecord::MonthlyValue(const std::vector<float>& R, int64_t day, int64_t month,
                                  int64_t year, LookupFault& fault) noexcept {
  // The month indexes the row, so it must be checked first. R needs 14 elements: 0 is the December
  // before January and 13 the January after December. The callers check the size.
  if (month < 1 || month > 12) {
    fault.code = 154;
    return 0;
  }
  int64_t c = month;
  int32_t length = DaysInMonth(month, year);
  double x = static_cast<double>(day);
  // Before the 15th the interval opens in the previous month. 5 March 2001 is day 33 counted from
  // 1 February, between 15 and 43, so 18/28 of the way from February to March; 20 March is 5/31 of
  // the way from March to April.
  if (day < 15) {
    c = month - 1;
    length = c == 0 ? MonthDays[0] : DaysInMonth(c, year);
    x = static_cast<double>(day) + length;
  }
  const size_t cc = static_cast<size_t>(c);
  return LinearInterpolation(15.0, R[cc], 15.0 + length, R[cc + 1], x);
}

float LanduseRecord::MonthlyValueAtJD(const std::vector<float>& R, int32_t julDay,
                                      LookupFault& fault) noexcept {
  if (julDay < 0) {
    fault.code = 153;
    return 0;
  }
  // Days beyond 365 start again at the beginning of the year, so 366 is read as 1 January. A
  // multiple of 365 leaves 0, which is raised to 1 below.
  int64_t day = julDay > 365 ? julDay % 365 : julDay;
  int64_t month = 1;
  // Day 74 less 31 and 28 leaves 15 March. Stopping at month 12 keeps the index within the row.
  while (month < 12 && day > MonthDays[static_cast<size_t>(month)]) {
    day -= MonthDays[static_cast<size_t>(month)];
    ++month;
  }
  if (day == 0) day = 1;
  return MonthlyValue(R, day, month, kCommonYear, fault);
}

// With methods 0 and 1 the three resistances are given per month and the other rows per fix point;
// the look-ups must ask this before they use a row, as the two kinds are indexed differently.
bool LanduseRecord::IsMonthly(SeasonalRow which) const noexcept {
  return (Method == 0 || Method == 1) &&
         (which == SeasonalRow::EvapResistance || which == SeasonalRow::IntercepResistance ||
          which == SeasonalRow::CanopyResistance);
}

// Returns a reference into the record, so nothing is copied in the per-cell look-ups.
const std::vector<float>& LanduseRecord::GetRow(SeasonalRow which) const {
  switch (which) {
    case SeasonalRow::Albedo: return Albedo;
    case SeasonalRow::VegCover: return VCF;
    case SeasonalRow::LAI: return LAI;
    case SeasonalRow::ResidueCover: return SR_ResidCovrg;
    case SeasonalRow::StemDiameter: return SR_StemDiameter;
    case SeasonalRow::Roughness: return Z0;
    case SeasonalRow::RootDepth: return RootDepth;
    case SeasonalRow::EvapResistance: return rs_evaporation;
    case SeasonalRow::IntercepResistance: return rs_interception;
    case SeasonalRow::CanopyResistance: return rsc;
  }
  return LAI;
}

// The look-up behind the per-day values. It returns faults instead of throwing, and chooses
// between monthly row, the cell's own fix points and the table. On a fault the value means
// nothing.
float LanduseRecord::ValueAtJD(SeasonalRow which, int32_t julDay, int32_t layer, int32_t row,
                               int32_t col, float altitude, LookupFault& fault) const noexcept {
  fault = LookupFault{};
  const std::vector<float>& V = GetRow(which);
  if (IsMonthly(which)) return V.size() < 14 ? 0.0f : MonthlyValueAtJD(V, julDay, fault);
  // A record the reader has not filled has no fix points to interpolate.
  if (JulDayCount < 1 || V.size() <= static_cast<size_t>(JulDayCount)) return 0.0f;
  const float* q = CellFixPoints(layer, row, col);
  float value = q != nullptr ? CellValue(V, q, julDay, layer, row, col)
                             : TableValue(V, julDay, layer, row, col, altitude, fault);
  if (which == SeasonalRow::Albedo) value = std::clamp(value, 0.0f, 1.0f);
  return value;
}

// Monthly rows keep the real calendar date, so February has its length of that year. For the other
// rows the date becomes a day of the year and takes the same path as ValueAtJD.
float LanduseRecord::ValueAtDate(SeasonalRow which, int64_t day, int64_t month, int64_t year,
                                 int32_t layer, float altitude, int32_t row, int32_t col,
                                 LookupFault& fault) const noexcept {
  fault = LookupFault{};
  if (IsMonthly(which)) {
    const std::vector<float>& R = GetRow(which);
    return R.size() < 14 ? 0.0f : MonthlyValue(R, day, month, year, fault);
  }
  const int32_t d = DayOfYearOf(day, month, year, fault);
  if (fault) return 0.0f;
  return ValueAtJD(which, d, layer, row, col, altitude, fault);
}

// Tests whether the vegetation period starts or stops on the day. The result is 0 when the record
// sets no such fix point, the day itself when the test holds, and -1 when it does not. With B
// above E the period runs over the turn of the year, so the start test then drops its upper limit
// E.
float LanduseRecord::VegetationTestAtJD(bool start, int32_t julDay, int32_t layer, int32_t row,
                                        int32_t col, float altitude,
                                        LookupFault& fault) const noexcept {
  fault = LookupFault{};
  const int32_t B = StartVegetationPeriodForBalance;
  const int32_t E = StopVegetationPeriodForBalance;
  if ((start ? B : E) == 0) return 0.0f;
  const int32_t n = JulDayCount;
  if (n < 1) return -1.0f;
  const double d = julDay;
  bool holds = false;
  if (const float* q = CellFixPoints(layer, row, col)) {
    int32_t k = n;
    for (int32_t i = 1; i <= n; ++i) {
      if (d < q[i] || q[i] <= 0) {
        k = i;
        break;
      }
    }
    const int32_t m = (n <= 1 || d < q[1]) ? 0 : k - 1;
    if (start)
      holds = B <= m && (m < E || B > E) && d >= q[m];
    else
      holds = m == E && d == q[E];
  } else {
    Interval at;
    if (!LocateFixPoint(julDay, CellTStart(layer, row, col), altitude, at, fault)) return 0.0f;
    int32_t h = at.h;
    double x = d;
    // w is the first working day not before julDay, so within the year x >= w holds only on the
    // fix-point day itself. The test w > 0 keeps out a start day that is still unknown.
    int32_t w = at.upper;
    if (h > n) {
      x = d - 366.0;
      h = 1;
      w = at.first;
    }
    if (start)
      holds = B <= h && (h < E || B > E) && x >= w && w > 0;
    else
      holds = h == E && w == x;
  }
  return holds ? static_cast<float>(julDay) : -1.0f;
}

// ---- look-ups ------------------------------------------------------------------------

float LanduseRecord::AtJD(SeasonalRow which, std::ostream& out, int32_t julDay, int32_t layer,
                          int32_t row, int32_t col, float altitude) const {
  // The reporting form of ValueAtJD: a fault is written to out and then thrown as its error code,
  // so a returned value is always a valid one.
  LookupFault fault;
  const float value = ValueAtJD(which, julDay, layer, row, col, altitude, fault);
  if (!fault) return value;
  char buffer[1024];
  int n = FormatFault(buffer, sizeof buffer, fault);
  // Root depth adds the cell's coordinates to the message. Both parts share one buffer and one
  // write, so lines from other threads cannot come between them; the clamp keeps n inside the
  // buffer if the addition is cut.
  if (which == SeasonalRow::RootDepth && fault.code == 152) {
    const int more = std::snprintf(
        buffer + n, sizeof buffer - static_cast<size_t>(n),
        "Coordinates: i=%d, j=%d\nLayer=%d\nAltitude=%gm\nJulday=%d\nLanduse Code=%d\nTStart=%d\n",
        row, col, layer, static_cast<double>(altitude), julDay, Code, DP1StartOffset);
    n += std::clamp(more, 0, static_cast<int>(sizeof buffer) - 1 - n);
  }
  WriteWhole(out, buffer, n);
  throw ErrorCode(fault.code);
}

float LanduseRecord::AtDate(SeasonalRow which, std::ostream& out, int64_t day, int64_t month,
                            int64_t year, int32_t layer, float altitude, int32_t row,
                            int32_t col) const {
  // Faults of monthly rows have no text and are thrown without a message. The other rows go
  // through AtJD, after DayOfYear has refused an impossible date with its own throw.
  if (IsMonthly(which)) {
    LookupFault fault;
    const float value = ValueAtDate(which, day, month, year, layer, altitude, row, col, fault);
    if (fault) throw ErrorCode(fault.code);
    return value;
  }
  return AtJD(which, out, DayOfYear(day, month, year), layer, row, col, altitude);
}

float LanduseRecord::TestAtJD(bool start, std::ostream& out, int32_t julDay, int32_t layer,
                              int32_t row, int32_t col, float altitude) const {
  // The reporting form of VegetationTestAtJD; unlike AtJD it adds no cell coordinates.
  LookupFault fault;
  const float value = VegetationTestAtJD(start, julDay, layer, row, col, altitude, fault);
  if (!fault) return value;
  ReportFault(out, fault);
  throw ErrorCode(fault.code);
}

float LanduseRecord::TestAtDate(bool start, std::ostream& out, int64_t day, int64_t month,
                                int64_t year, int32_t layer, float altitude, int32_t row,
                                int32_t col) const {
  return TestAtJD(start, out, DayOfYear(day, month, year), layer, row, col, altitude);
}

// Defines the pair of public look-ups for one row, by day of the year and by date. Name forms the
// method names and Which selects the SeasonalRow.
#define TALVO_LANDUSE_LOOKUPS(Name, Which)                                                     \
  float LanduseRecord::Name##AtJD(std::ostream& out, int32_t julDay, int32_t layer,            \
                                  int32_t row, int32_t col, float altitude) const {            \
    return AtJD(SeasonalRow::Which, out, julDay, layer, row, col, altitude);                   \
  }                                                                                            \
  float LanduseRecord::Name##AtDate(std::ostream& out, int64_t day, int64_t month,             \
                                    int64_t year, int32_t layer, float altitude, int32_t row,  \
                                    int32_t col) const {                                       \
    return AtDate(SeasonalRow::Which, out, day, month, year, layer, altitude, row, col);       \
  }
// A new row needs a line here, its enumerator, a case in GetRow and the two declarations in the
// class; without the case GetRow would fall back to LAI.
TALVO_LANDUSE_LOOKUPS(Albedo, Albedo)
TALVO_LANDUSE_LOOKUPS(VegCover, VegCover)
TALVO_LANDUSE_LOOKUPS(LAI, LAI)
TALVO_LANDUSE_LOOKUPS(ResidueCover, ResidueCover)
TALVO_LANDUSE_LOOKUPS(StemDiameter, StemDiameter)
TALVO_LANDUSE_LOOKUPS(Roughness, Roughness)
TALVO_LANDUSE_LOOKUPS(RootDepth, RootDepth)
TALVO_LANDUSE_LOOKUPS(EvapResistance, EvapResistance)
TALVO_LANDUSE_LOOKUPS(IntercepResistance, IntercepResistance)
TALVO_LANDUSE_LOOKUPS(CanopyResistance, CanopyResistance)
#undef TALVO_LANDUSE_LOOKUPS

float LanduseRecord::VegetationStartAtJD(std::ostream& out, int32_t julDay, int32_t layer,
                                         int32_t row, int32_t col, float altitude) const {
  // true asks for the start of the period, false for its stop; the four methods below differ in
  // that flag and in how the day is given.
  return TestAtJD(true, out, julDay, layer, row, col, altitude);
}
float LanduseRecord::VegetationStopAtJD(std::ostream& out, int32_t julDay, int32_t layer,
                                        int32_t row, int32_t col, float altitude) const {
  return TestAtJD(false, out, julDay, layer, row, col, altitude);
}
float LanduseRecord::VegetationStartAtDate(std::ostream& out, int64_t day, int64_t month,
                                           int64_t year, int32_t layer, float altitude,
                                           int32_t row, int32_t col) const {
  return TestAtDate(true, out, day, month, year, layer, altitude, row, col);
}
float LanduseRecord::VegetationStopAtDate(std::ostream& out, int64_t day, int64_t month,
                                          int64_t year, int32_t layer, float altitude,
                                          int32_t row, int32_t col) const {
  return TestAtDate(false, out, day, month, year, layer, altitude, row, col);
}

// ---- element access ------------------------------------------------------------------

int32_t LanduseRecord::GetJulDay(int32_t i) const {
  // Index 0 is accepted. The vector's size is tested besides the count, since a record may carry a
  // count before its rows are filled; -1 answers an index outside.
  return i >= 0 && i <= JulDayCount && static_cast<size_t>(i) < JulDays.size()
             ? JulDays[static_cast<size_t>(i)]
             : -1;
}

float LanduseRecord::GetAltDep(int32_t i) const {
  // Outside the range the answer is 0, which means no altitude shift.
  return i >= 0 && i <= JulDayCount && static_cast<size_t>(i) < AltDep.size()
             ? AltDep[static_cast<size_t>(i)]
             : 0.0f;
}

float LanduseRecord::GetForcingThreshold(int32_t i) const {
  // Thresholds count for method 5 alone; other methods get -1, which cannot pass for a positive
  // threshold.
  return Method == 5 && i >= 0 && i <= JulDayCount &&
                 static_cast<size_t>(i) < ForcingThreshold.size()
             ? ForcingThreshold[static_cast<size_t>(i)]
             : -1.0f;
}

namespace {
// The coefficients stand in elements 1 to 3. A shorter row gives three zeros, not a partly filled
// set.
void ThreeOf(const std::vector<float>& row, float& c1, float& c2, float& c3) {
  c1 = row.size() > 3 ? row[1] : 0.0f;
  c2 = row.size() > 3 ? row[2] : 0.0f;
  c3 = row.size() > 3 ? row[3] : 0.0f;
}
}  // namespace

void LanduseRecord::GetSR_rough_coeff1(float& c1, float& c2, float& c3) const {
  ThreeOf(SR_rough_coeff1, c1, c2, c3);
}
void LanduseRecord::GetSR_rough_coeff2(float& c1, float& c2, float& c3) const {
  ThreeOf(SR_rough_coeff2, c1, c2, c3);
}
