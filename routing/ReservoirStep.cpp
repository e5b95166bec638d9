/*
 * Computes one time step of a reservoir from its rule table, and fills the balance columns of a
 * lake. Balance obtains the outflow through OutflowFromRule and then limits it to the stored
 * water. The loops rely on the order of the Group enum.
 */
#include "ReservoirStep.h"

namespace reservoir {

double OutflowFromRule(const RuleTable& rule, int32_t k, double V, double Qin, float dt) {
  if (Qin * 60 * static_cast<double>(dt) + V > static_cast<double>(rule.x[static_cast<size_t>(rule.rows)]))
    return Qin;
  return ruletable::Interpolate(rule, k, V);
}

StepResult Balance(const RuleTable& rule, int32_t k, double volume, float inflow, float dt,
                   double X, double abstracted, bool inStep) {
  StepResult r;
  BalanceTerms& b = r.terms;
  const double S = 60 * static_cast<double>(dt);
  b.m3[Irrig] = X;
  b.m3[Abstr] = abstracted;
  b.m3[Qin] = static_cast<double>(inflow) * S;
  b.m3s[Qin] = b.m3[Qin] / S;
  double V = volume - X - abstracted;
  if (V < 0) V = 0;
  if (inStep) V = V + b.m3[Qin];
  double outflow = OutflowFromRule(rule, k, V, b.m3s[Qin], dt);
  // With 600 m3 stored and dt of 1 minute, a rule outflow of 20 m3/s would take 1200 m3, so it is
  // cut to 10 m3/s.
  if (outflow * static_cast<double>(dt) * 60 > V) outflow = V / 60 / static_cast<double>(dt);
  if (inStep) V = V - S * outflow;
  b.m3[Qout] = S * outflow;
  b.m3s[Qout] = outflow;
  // No lake area: every mm column is 0.
  for (int32_t g = Irrig; g < kGroups; ++g) b.m3s[static_cast<size_t>(g)] = b.m3[static_cast<size_t>(g)] / S;
  r.volume = V;
  r.outflow = outflow;
  return r;
}

void LakeColumns(BalanceTerms& b, double V, double previous, double A, double S) {
  b.m3[dV] = b.m3[QGW] - b.m3[ETR] - b.m3[Irrig] - b.m3[Abstr] + b.m3[PREC];
  b.m3[Err] = V - previous - b.m3[dV];
  // Starts at Irrig, so the Qin and Qout rates must already be in b; their volumes are still
  // needed for the depths below.
  for (int32_t g = Irrig; g < kGroups; ++g) b.m3s[static_cast<size_t>(g)] = b.m3[static_cast<size_t>(g)] / S;
  for (int32_t g = Qin; g < kGroups; ++g)
    b.mm[static_cast<size_t>(g)] = A > 0 ? b.m3[static_cast<size_t>(g)] / A * 1000 : 0;
}

}  // namespace reservoir
