/*
 * Basic services of a model object: the end date, the log, weighted grid statistics and
 * interpolation. The statistics calls share one accumulator, so ResetStats must come before the
 * AddStat calls of a new series.
 */
#include "modelobject.h"

#include <cinttypes>
#include <cmath>
#include <ctime>
#include <ostream>

modelobject::modelobject(std::ostream& stream, std::string_view name)
    : memory_handling(stream), controlFileName(name) {}

// A control file still open when the object goes (a failed start-up) is
// closed here.
modelobject::~modelobject() {
  if (controlFile != nullptr) std::fclose(controlFile);
}

void modelobject::SetEndDate(int64_t year, int64_t month, int64_t day, int64_t hour) {
  // The date and its hour index describe the same moment and must change together.
  endDate = StepDate{hour, day, month, year};
  endHourIndex = HourIndex(year, month, day, hour);
}

void modelobject::ClearMemory() {
  objectName.clear();
  objectName.shrink_to_fit();
  controlFileName.clear();
  controlFileName.shrink_to_fit();
  line1.clear();
  line1.shrink_to_fit();
  line2.clear();
  line2.shrink_to_fit();
}

void modelobject::WriteLogLine(int64_t, std::string_view text) {
  std::FILE* log = std::fopen("modell.log", "a");
  if (log == nullptr) return;
  const std::time_t now = std::time(nullptr);
  char stamp[64] = {};
  if (ctime_r(&now, stamp) == nullptr) stamp[0] = '\0';
  // The stamp brings its own line end, so the text follows on the next line, after the colon.
  std::fputs(stamp, log);  // 24 characters and a line end
  std::fprintf(log, ": %.*s\n", static_cast<int>(text.size()), text.data());
  std::fclose(log);
}

// ---- weighted grid statistics ----------------------------------------------

void modelobject::ResetStats(double threshold) { statistics = GridStatistics(threshold); }

void modelobject::AddStat(double value, float weight) { statistics.Add(value, weight); }

GridStats modelobject::GetStats() const { return statistics.Get(); }

double modelobject::LinearInterpolation(double x1, double y1, double x2, double y2,
                                        double x) const {
  // Equal abscissas would divide by zero. Otherwise (0, 10) and (4, 30) give 7.5 + 7.5 = 15 at x =
  // 1; an x outside the two points extrapolates.
  if (x2 - x1 == 0) return y1;
  return y1 * (x2 - x) / (x2 - x1) + y2 * (x - x1) / (x2 - x1);
}
