/*
 * Works out the amount of a single step from its arguments alone, keeping nothing between calls.
 */
#include "AbstractionStep.h"

#include <algorithm>

namespace abstraction {

float ByParameters(float Q, double rest, float minimum, float fraction, float maximum) {
  float a = rest >= static_cast<double>(minimum) ? (Q - minimum) * fraction : 0.0f;
  // With Q 10, rest 5, minimum 4 and fraction 0.5, a starts as 3; that would leave 2, so it drops
  // to 5 - 4 = 1.
  if (rest - static_cast<double>(a) < static_cast<double>(minimum))
    a = static_cast<float>(rest - static_cast<double>(minimum));
  a = std::max(a, 0.0f);
  a = std::min(a, maximum);
  return a;
}

float AtMostRest(float a, double rest) {
  return static_cast<double>(a) > rest ? static_cast<float>(rest) : a;
}

double RuleValue(const RuleTable& rule, int32_t k, double q) {
  if (q > static_cast<double>(rule.x[static_cast<size_t>(rule.rows)]))
    return static_cast<double>(rule.y[static_cast<size_t>(k)][static_cast<size_t>(rule.rows)]);
  return ruletable::Interpolate(rule, k, q);
}

double UnderCap(double v, double t, float cap) {
  // With t 6, v 5 and cap 8, v becomes 2.
  if (t + v > static_cast<double>(cap)) v = std::max(static_cast<double>(cap) - t, 0.0);
  return v;
}

}  // namespace abstraction
