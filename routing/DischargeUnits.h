#pragma once

// Discharge conversions of the routing over an area A [km2] and a step of
// dt minutes.
namespace units {

// Q [m3/s] as mm per step.
inline double M3sToMm(double Q, double A, double dt) { return Q * 0.06 * dt / A; }

// q [mm per step] as m3/s; 16.6666667, not 1000/60: the routed discharge of
// existing runs uses it.
inline double MmToM3s(double q, double A, double dt) { return q * A * 16.6666667 / dt; }

}  // namespace units
