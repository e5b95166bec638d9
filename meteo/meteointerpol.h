#pragma once
#include <cstdint>

#include "core/modelobject.h"

// One meteorological variable: reads its station, regression or grid-list
// records and interpolates them to the grid every step. The time loop uses
// the operations below.
class meteointerpol : public modelobject {
 public:
  using modelobject::modelobject;

  // Date of the current record.
  virtual void GetDate(int64_t& hour, int64_t& day, int64_t& month, int64_t& year) const = 0;
  virtual void Interpolate(int64_t hour, int64_t day, int64_t month, int64_t year) = 0;
  virtual void OutputResultGrid() = 0;
  // Advances every input to its next record.
  virtual void NextStep() = 0;
  // True once the end date or the end of the input is reached.
  virtual bool IsEndOfData() const = 0;
  // Makes the current record the last one.
  virtual void StopAtCurrentDate() = 0;
  virtual void FlushStatistics() = 0;
  virtual void SetReportFlag(int32_t flag) = 0;
  virtual void SetHourShift(float hours) { hourShift = hours; }
};
