#pragma once
#include <cstdint>
#include <string>
#include <vector>

// One entry of the irrigation table: a type code with its schedule of
// irrigation dates (month, day) and amounts (mm per day).
struct IrrigationRecord {
  int32_t code = 0;  // record 0: the number of entries
  std::string name;  // at most 50 characters
  int32_t method = 0;  // 1 date list, 2 sentences, otherwise no schedule
  int32_t origin = 0;
  double psiDry = 0;
  double psiWet = 0;
  int32_t count = 0;  // schedule rows
  // [1..count], element 0 unused
  std::vector<int64_t> month{0};
  std::vector<int64_t> day{0};
  std::vector<double> amount{0};

  void AddRow(int64_t m, int64_t d, double a) {
    month.push_back(m);
    day.push_back(d);
    amount.push_back(a);
    count = static_cast<int32_t>(month.size()) - 1;
  }
};
