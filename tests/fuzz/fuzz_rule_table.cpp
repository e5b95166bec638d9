// The rule tables of reservoirs and abstractions: the input is the body of
// a rule section, read once as "[abstraction_rule_reservoir_1]" by a
// reservoir and once as "[abstraction_rule_abstraction_1]" (with its
// "TargetCap" line) by a connected abstraction; every table read is then
// looked up over the year, below, inside and above its rows.
#include <cstddef>
#include <cstdint>
#include <string>

#include "FuzzOutcome.h"
#include "NullStream.h"
#include "TableFile.h"
#include "routing/AL_class.h"
#include "routing/SP_class.h"

namespace {

const double kProbes[] = {-1e30, -1, 0, 0.5, 1, 100, 1e4, 1e9, 1e30};

void LookUpReservoir(SP_class& r) {
  volatile double sink = 0;
  for (int64_t month : {0, 1, 2, 3, 6, 12, 13})
    for (double v : kProbes) {
      r.SetVolume(v);
      sink = r.OutflowFromRule(2005, month, 29, 0, 1.0, 60);
      r.Balance(60, 1.0f, 2005, month, 15, 0, 0, 0.5);
      sink = r.Volume();
    }
  (void)sink;
}

void LookUpAbstraction(AL_class& e) {
  volatile float sink = 0;
  float flow[3] = {0, 0, 5};
  for (int64_t month : {0, 1, 4, 9, 12, 13})
    for (double q : kProbes) {
      double sum = 0;
      sink = e.Abstraction(flow, sum, static_cast<float>(q), 2005, month, 31, 0);
    }
  (void)sink;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  NullStream out;
  {
    SP_class r;
    r.SetLinks(out, nullptr, 0, 1);
    std::string text = " file = unused.txt V0 = 1000 C0 = 0";
    r.ParseDescription(1, text);
    const TableFile f(data, size, "[abstraction_rule_reservoir_1]\n");
    if (ErrorCodeOf([&] { r.ReadRule(f.get()); }) == 0) LookUpReservoir(r);
  }
  {
    AL_class e;
    e.SetLinks(out, nullptr, 0, 1, 10, 1, 60);
    std::string text = " = intern_with_rule)";
    e.ParseDescription(1, text, 2005, 1, 1, 0);
    e.ConnectTarget(2, 10, 1);
    const TableFile f(data, size, "[abstraction_rule_abstraction_1]\n");
    if (ErrorCodeOf([&] { e.ReadRule(f.get()); }) == 0) LookUpAbstraction(e);
  }
  return 0;
}
