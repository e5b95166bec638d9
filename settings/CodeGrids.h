#pragma once
#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

// Pure kernels of the code grids ("landuse", "soil_types"): the code of a
// cell and the renumbering of codes to table indices.
namespace codegrids {

// The code of a grid value: its truncated value; false for a value that no
// integer code can match (NaN, infinities, beyond 32 bits).
inline bool CodeOfValue(float v, int32_t& code) {
  if (!(v > -2147483648.0f && v < 2147483648.0f)) return false;
  code = static_cast<int32_t>(v);
  return true;
}

// True when the code of v is one of codes[1..count] (codes[0] unused).
inline bool IsTableCode(float v, const std::vector<int32_t>& codes) {
  int32_t code = 0;
  if (!CodeOfValue(v, code)) return false;
  return std::find(codes.begin() + (codes.empty() ? 0 : 1), codes.end(), code) != codes.end();
}

// The renumbering of a code grid to the indices of its table codes[1..count]:
// for k = 1..count in turn, every value whose code is codes[k] != k becomes k,
// each judged by the value as read, so no value is replaced twice (a code
// listed twice ends with its last index other than itself). Values whose
// code is no table code, or is its own index, stay as they are.
class Renumbering {
 public:
  explicit Renumbering(const std::vector<int32_t>& codes) {
    for (size_t k = 1; k < codes.size(); ++k) {
      const auto index = static_cast<int32_t>(k);
      if (codes[k] == index) continue;
      auto at = std::find_if(pairs.begin(), pairs.end(),
                             [&](const auto& p) { return p.first == codes[k]; });
      if (at != pairs.end())
        at->second = index;
      else
        pairs.emplace_back(codes[k], index);
    }
    std::sort(pairs.begin(), pairs.end());
  }
  // The value of a cell that held value as read.
  float Apply(float value) const {
    int32_t code = 0;
    if (!CodeOfValue(value, code)) return value;
    const auto at = std::lower_bound(pairs.begin(), pairs.end(), std::make_pair(code, INT32_MIN));
    return at != pairs.end() && at->first == code ? static_cast<float>(at->second) : value;
  }
  bool Empty() const { return pairs.empty(); }

 private:
  std::vector<std::pair<int32_t, int32_t>> pairs;  // code -> index, sorted by code
};

}  // namespace codegrids
