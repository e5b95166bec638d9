#pragma once
#include <array>
#include <cstdint>

#include "RuleTable.h"

// Pure kernels of one reservoir step (a reservoir that is not a lake): the
// outflow rule and the water balance. Volumes in m3, flows in m3/s, dt in
// minutes.
namespace reservoir {

// The nine groups of a balance row, each as m3, mm and m3/s.
enum Group { Qin, Qout, Irrig, QGW, ETR, PREC, dV, Abstr, Err, kGroups };

struct BalanceTerms {
  std::array<double, kGroups> m3{};
  std::array<double, kGroups> mm{};
  std::array<double, kGroups> m3s{};
};

// The rule's outflow for volume V and inflow Qin in season k. V normally
// holds the step's inflow already and the full test adds it once more, so
// a reservoir passes its inflow from one step's inflow below the top row:
// operating rules were calibrated on exactly this test.
double OutflowFromRule(const RuleTable& rule, int32_t k, double V, double Qin, float dt);

struct StepResult {
  double volume = 0;   // after the step
  double outflow = 0;  // m3/s
  BalanceTerms terms;
};

// One step: the exchange X and the abstracted volume leave first (not
// below 0), then, in a real step, the inflow enters and the outflow leaves;
// the outflow never exceeds what is stored. In the warm-up (inStep false)
// the volume stays and only the outflow is computed. Without a lake area
// the mm columns and the lake terms stay 0.
StepResult Balance(const RuleTable& rule, int32_t k, double volume, float inflow, float dt,
                   double X, double abstracted, bool inStep);

// The columns of a lake, whose QGW, ETR and PREC volumes b holds: dV, the
// error Err against the volume V after the exchange and abstraction and the
// volume before the lake's cells changed, every rate and, over the area A
// (m2), every depth. S is the step in seconds.
void LakeColumns(BalanceTerms& b, double V, double previous, double A, double S);

}  // namespace reservoir
