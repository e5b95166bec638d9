#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/Matrix.h"
#include "core/StatisticTypes.h"

// What a write code of "[ExternalCoupling]" does with its grid or statistic.
enum class CouplingWrite {
  current,   // the latest values
  mean,      // "Mean": the mean since the last write
  sum,       // "Sum": the sum since the last write
  sumTotal,  // "SumTotal...": the sum since the start of the run
};

// The write code decoded once, so that the per-step work compares no text.
struct CouplingWriteCode {
  CouplingWrite kind = CouplingWrite::current;
  // SumTotal codes: also dated files at the end of a day, month or year.
  bool dayFile = false;
  bool monthFile = false;
  bool yearFile = false;

  static CouplingWriteCode Decode(std::string_view code) {
    CouplingWriteCode c;
    if (code == "Mean") c.kind = CouplingWrite::mean;
    if (code == "Sum") c.kind = CouplingWrite::sum;
    if (code.starts_with("SumTotal")) {
      c.kind = CouplingWrite::sumTotal;
      c.dayFile = code.starts_with("SumTotal_D");
      c.monthFile = code.starts_with("SumTotal_M") || code.starts_with("SumTotal_DM");
      c.yearFile = code == "SumTotal_Y" || code == "SumTotal_MY" || code == "SumTotal_DMY";
    }
    return c;
  }
  bool Accumulates() const { return kind != CouplingWrite::current; }
};

// A grid the external model writes, read into a grid-store entry.
struct CouplingReadGrid {
  std::string fileName;
  std::string internalName;
  int32_t fillcode = 0;
  int32_t renameCode = 0;  // 1 archive under a dated name, 0 delete, else keep
  FloatMatrix data = nullptr;  // the grid-store entry's, once resolved
};

// A grid written for the external model.
struct CouplingWriteGrid {
  std::string fileName;
  std::string internalName;
  std::string writeCode;  // at most 49 characters
  CouplingWriteCode code;
  FloatMatrix accumulation = nullptr;  // owned; for the accumulating codes
  FloatMatrix source = nullptr;        // the grid-store entry's, once resolved
};

// A zone statistic written for the external model.
struct CouplingStatistic {
  std::string fileName;
  std::string internalName;
  std::string writeCode;
  CouplingWriteCode code;
  StatisticRecord* record = nullptr;  // in the statistic registry, once resolved
};

// The settings of "[ExternalCoupling]" and the state of the exchange.
struct ExternalCoupling {
  int32_t mode = 0;  // 0 no coupling; 1 coupling on
  std::string semaphoreIn;
  int64_t waitInterval = 100;
  char gridMode = 'I';  // I, H, D, M or Y
  int32_t externalTimeStep = 0;  // minutes
  std::vector<CouplingReadGrid> readGrids;
  std::vector<CouplingWriteGrid> writeGrids;
  std::vector<CouplingStatistic> statistics;
  std::string semaphoreOut;
  std::string semaphoreContent;
  StatisticRecord* registry = nullptr;
  int32_t capacity = 0;
  bool resolved = false;
  int32_t stepCount = 0;  // steps accumulated since the last write
};
