#pragma once
#include <cstdint>
#include <cstdio>
#include <ostream>
#include <string>
#include <vector>

#include "ReservoirStep.h"
#include "RuleTable.h"
#include "core/StepDate.h"
#include "core/TracerRecord.h"

class OutputNameCheck;

// A reservoir at the outlet of a routing description: its volume follows
// the inflow, the abstractions and a seasonal rule of outflow against
// volume; one balance row per step goes to its output file. Lakes (a
// routing model with its lake switch on) are not built in this version; the
// description refuses them before an element is set up.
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

  int32_t Number() const { return number; }
  double Volume() const { return state.empty() ? 0 : state[0]; }
  void SetVolume(double v) { state[0] = v; }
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
};
