#pragma once
#include <cstdint>
#include <string>

// An output grid named in a sub-model section: file and write code.
struct SectionGridName {
  std::string fileName;
  int32_t writeCode = 0;
};

// A zone statistic named in a sub-model section: file and statcode.
struct SectionStatisticName {
  std::string fileName;
  int32_t statcode = 0;
};
