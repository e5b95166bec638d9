#pragma once
#include <cstdint>
#include <cstdio>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "RuleTable.h"
#include "core/TimeSeriesTable.h"
#include "core/StepDate.h"
#include "core/TracerRecord.h"

class OutputNameCheck;

// An abstraction at the outlet of a routing description (or from its last
// reservoir). Its mode decides the amount of a step and where the water
// goes:
//   3 "intern", 4 "extern": a fraction of the flow above a minimum, at most
//     a maximum (mm per step, or m3/s with a unit word "m^3/s", "m3/s" or
//     "m3s");
//   5 "from_file": m3/s from a column of an input table, one row per step;
//     the row dates are not compared with the steps;
//   6 "intern_with_rule", 7 "extern_with_rule": a seasonal rule table of
//     abstraction against discharge. An internal one is capped so that the
//     receiving description's discharge stays at or below the season's
//     "TargetCap"; without a "TargetCap" line the cap is -1 and a connected
//     element takes nothing (control files switch such an element off this
//     way).
// Internal modes (3, 6) feed the internal inflow of the same number; the
// external ones write their amounts [m3/s] to an output file.
class AL_class {
 public:
  AL_class() = default;
  virtual ~AL_class() = default;
  AL_class(const AL_class&) = delete;
  AL_class& operator=(const AL_class&) = delete;
  AL_class(AL_class&&) = default;
  AL_class& operator=(AL_class&&) = default;

  virtual void SetLinks(std::ostream& out, const TracerRecord* tracers, int32_t tracerCount,
                        int32_t tgCode, float tgArea, float tgFactor, float dt);
  // The description's area after its area check: amounts, limits and rule
  // look-ups convert with it from then on.
  virtual void SetArea(float tgArea, float tgFactor);
  // Mode, parameters and files from text (what follows the abstraction
  // number; left holding what follows the items read); mode 5 positions
  // its input table at the start date. 44 for an unknown mode or a missing
  // item, 37 for a file that cannot be opened, 38 for a missing start date
  // or an input column outside the table.
  virtual void ParseDescription(int32_t number, std::string& text, int64_t year, int64_t month,
                                int64_t day, int64_t hour);
  // "[abstraction_rule_abstraction_<number>]" with its "TargetCap" line,
  // modes 6 and 7 only; 34 when missing or malformed.
  virtual void ReadRule(std::FILE* control);
  // The receiving description of an internal abstraction: its TG subbasin
  // index, area and factor.
  virtual void ConnectTarget(int32_t index, float area, float factor);
  // The amount a [mm per step over the conversion area] taken from the
  // available discharge Q [mm per step] after the sum the earlier elements
  // took; a is added to sum. A month below 1 marks the warm-up.
  virtual float Abstraction(const float* flow, double& sum, float Q, int64_t year, int64_t month,
                            int64_t day, int64_t hour);
  virtual float RuleLookup(const float* flow, int64_t year, int64_t month, int64_t day,
                           int64_t hour, float q);
  virtual double M3sToMm(double Q, double A, double dt) const;
  virtual double MmToM3s(double q, double A, double dt) const;
  // Output rows of the external modes.
  virtual void BufferRow(int64_t year, int64_t month, int64_t day, int64_t hour, float value);
  virtual void Flush(int32_t flag);

  int32_t Number() const { return number; }
  int32_t Mode() const { return mode; }
  bool Internal() const { return mode == 3 || mode == 6; }
  bool Connected() const { return targetIndex > 0; }
  float Minimum() const { return minimum; }
  float Maximum() const { return maximum; }
  float Fraction() const { return fraction; }
  float ConversionArea() const { return tgArea / tgFactor; }
  const RuleTable& Rule() const { return rule; }
  const std::vector<float>& TargetCap() const { return targetCap; }
  const std::string& OutputName() const { return outputName; }
  // Where the input and output names go before the files are opened.
  void SetNameCheck(OutputNameCheck* check) { names = check; }
  // Creates the output file of the external modes (37 when it cannot be
  // created or its name is taken); the others write none.
  void OpenOutput();
  const TimeSeriesTable* InputTable() const { return input.get(); }

 private:
  bool Writes() const { return mode == 4 || mode == 5 || mode == 7; }
  void ConvertLimits();

  std::ostream* out = nullptr;
  const TracerRecord* tracers = nullptr;
  int32_t tracerCount = 0;
  // rows 1..size of date and the T + 1 values
  std::vector<std::vector<float>> buffer;
  float fraction = 0;
  float minimum = 0;  // mm per step
  float maximum = 0;  // mm per step
  // the limits as given, converted again when the area changes
  float givenMinimum = 0;
  float givenMaximum = 0;
  bool limitsInM3s = false;
  int32_t mode = 0;
  int64_t size = 0;
  int64_t count = 0;
  int64_t valuesPerRow = 0;
  OutputNameCheck* names = nullptr;
  std::string outputName;
  std::string inputName;
  StepDate lastDate;  // of the last evaluation
  int32_t number = 0;
  RuleTable rule;
  std::vector<float> targetCap;  // 1..C
  float tgArea = 0;
  float tgFactor = 1;
  float dt = 0;
  std::unique_ptr<TimeSeriesTable> input;
  int32_t inputColumn = 0;
  bool missingValueWarned = false;
  int32_t targetIndex = -1;
  float targetArea = -1;
  float targetFactor = 1;
};
