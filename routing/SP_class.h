#pragma once
#include <cstdint>
#include <cstdio>
#include <ostream>
#include <string>
#include <vector>

#include "LakeCells.h"
#include "ReservoirStep.h"
#include "RuleTable.h"
#include "core/StepDate.h"
#include "core/TracerRecord.h"

class OutputNameCheck;

// A reservoir at the outlet of a routing description: its volume follows
// the inflow, the abstractions and a seasonal rule of outflow against
// volume; one balance row per step goes to its output file. Under the
// routing model's lake switch the element is a lake: its water also lies on
// the cells of its number in the lake grid, as ponding of the soil model,
// and each step gathers it from there and spreads it back.
class SP_class {
 public:
  SP_class() = default;
  virtual ~SP_class() = default;
  SP_class(const SP_class&) = delete;
  SP_class& operator=(const SP_class&) = delete;
  SP_class(SP_class&&) = default;
  SP_class& operator=(SP_class&&) = default;

  virtual void SetLinks(std::ostream& out, const TracerRecord* tracers, int32_t tracerCount,
                        int32_t tgCode);
  // Reads "file =", "V0 =" and "C0 =" from text (the text after the
  // reservoir number; items are found by plain search, labels are free) and
  // leaves in text what follows the "=" after "C0". 35 when an item is
  // missing. Creates the output buffer.
  virtual void ParseDescription(int32_t number, std::string& text);
  // Creates the output file with its three head lines; 37 when it cannot.
  virtual void OpenOutput();
  // "[abstraction_rule_reservoir_<number>]"; 34 when missing or malformed.
  virtual void ReadRule(std::FILE* control);
  // The rule's outflow [m3/s] on the date for the inflow Qin [m3/s].
  virtual double OutflowFromRule(int64_t year, int64_t month, int64_t day, int64_t hour,
                                 double Qin, float dt);
  // One step with the inflow [m3/s]; exchange X and abstracted volume in m3.
  // A year of 0 marks the warm-up.
  virtual void Balance(float dt, float inflow, int64_t year, int64_t month, int64_t day,
                       int64_t hour, double X, double abstracted);
  // Appends the step's row, writing the buffer first when it is full.
  virtual void BufferRow(int64_t year, int64_t month, int64_t day, int64_t hour);
  // Appends the buffered rows to the output file when flag > 0; 61 when it
  // cannot be opened.
  virtual void Flush(int32_t flag);
  virtual double MixConcentration(double c1, double c2, double w1, double w2) const;

  // ---- lakes (each does nothing for an element that is not a lake) ------------
  // Makes the element a lake on these grids; readgrids non-zero takes the
  // initial state from the cells instead of placing V0 on them.
  void SetLake(const LakeGrids& grids, const LakePlace& place, int32_t readgrids);
  // The cells, their checks and the water-level/volume table with its file.
  virtual void InitLake();
  // 0 when not a lake.
  virtual double LevelFromVolume(double V) const;
  virtual double VolumeFromLevel(double level) const;
  // c[0] the water on the cells (m3), c[t] the tracer concentrations; c[0].
  virtual double LakeVolumeFromCells(std::vector<double>& c) const;
  virtual void SetLakeCells(double V);
  virtual void StateFromCells();
  // After ParseDescription: InitLake, then the initial state. The output
  // is opened apart, once the whole description list is parsed.
  void SetUp();
  bool IsLake() const { return lakeMode; }
  const LakeCells& Lake() const { return lake; }
  double LakeArea() const { return area; }

  int32_t Number() const { return number; }
  double Volume() const { return state.empty() ? 0 : state[0]; }
  void SetVolume(double v) { state[0] = v; }
  // A stored volume: a lake also spreads it on its cells, where the next
  // step gathers it.
  void RestoreVolume(double v);
  double Outflow() const { return outflow; }
  const reservoir::BalanceTerms& Terms() const { return terms; }
  const RuleTable& Rule() const { return rule; }
  const std::string& FileName() const { return fileName; }
  // Where the output name goes before the file is created.
  void SetNameCheck(OutputNameCheck* check) { names = check; }
  int64_t BufferSize() const { return size; }
  int64_t BufferedRows() const { return count; }

 private:
  std::ostream* out = nullptr;
  const TracerRecord* tracers = nullptr;
  int32_t tracerCount = 0;
  int32_t tgCode = 0;
  int32_t number = 0;
  StepDate lastDate;  // of the last evaluation
  std::vector<double> state;  // [0] volume [m3], [t] concentration of tracer t
  double outflow = 0;
  RuleTable rule;
  reservoir::BalanceTerms terms;
  // rows 1..size of date, the 30 values and the tracer concentrations
  std::vector<std::vector<double>> buffer;
  int64_t size = 0;
  int64_t count = 0;
  int64_t valuesPerRow = 0;
  OutputNameCheck* names = nullptr;
  std::string fileName;
  // lake mode
  bool lakeMode = false;
  int32_t readgrids = 0;
  LakeGrids lakeGrids;
  LakePlace lakePlace;
  LakeCells lake;
  std::vector<double> previous;   // the state before the cells' update of the step
  std::vector<double> cellState;  // gathered from the cells
  double area = 0;                // of the wet cells, m2
};
