#pragma once
#include <cstdint>

#include "RuleTable.h"

// Pure kernels of the amount an abstraction takes in a step. Q is the
// available discharge and rest = Q - the sum the earlier abstractions of
// the step took, both in mm per step; amounts in mm per step unless said.
namespace abstraction {

// Modes 3 and 4: the fraction of Q above the minimum (Q before this step's
// abstractions), leaving at least the minimum of the rest, not below 0 and
// at most the maximum.
float ByParameters(float Q, double rest, float minimum, float fraction, float maximum);

// An amount from a table or a rule, at most the rest.
float AtMostRest(float a, double rest);

// The rule's abstraction [m3/s] of season k at discharge q [m3/s], held
// constant above the last row.
double RuleValue(const RuleTable& rule, int32_t k, double q);

// A connected element's value v [m3/s] under the cap: the receiving
// discharge t plus v stays at or below cap, and never below 0. A cap of -1
// (no "TargetCap" line) thus lets nothing pass.
double UnderCap(double v, double t, float cap);

}  // namespace abstraction
