#pragma once

// A glacier cell: its value in the "ice_firn" grid (1 ice, 2 firn) is
// greater than 0. The one test of "glacier cell" for the whole system: the
// glacier check of the settings object and the sub-models use it alike.
constexpr bool IsGlacierCell(float iceFirn) { return iceFirn > 0.0f; }
