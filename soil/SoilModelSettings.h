#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "core/SectionNames.h"

// A grid the soil model owns and a zone statistic, as its section names them.
using SoilGridName = SectionGridName;
using SoilStatisticName = SectionStatisticName;

// What the soil section says besides its switch and interval.
struct SoilModelSettings {
  int32_t Methode = 0;  // 2: the delayed baseflow and its statistic
  int32_t LayerCount = 1;
  // SD, SUZ, SIF, SBia, nFKia, SSP, QD, QI in this order
  SoilGridName grids[8];
  std::string peakflowFileName;  // always written once at the end (code 3)
  // QD, QI, QB, QBB, Qg, SB, SUZ, SIF, SD in this order
  SoilStatisticName statistics[9];
  int32_t StorageReadFlag = 0;
  std::string StorageFileName;
};

// The parameters of every subbasin [0..n] as held after their conversion;
// element 0 is 0 and no subbasin.
struct SoilZoneParameters {
  std::vector<float> code;
  std::vector<float> m;          // mm
  std::vector<float> Tkorr;
  std::vector<float> Kkorr;
  std::vector<float> k_ELS_QD;   // minutes
  std::vector<float> SD_QI_lim;  // mm
  std::vector<float> k_ELS_QI;   // the factor exp(-dt / k)
  std::vector<float> k_ELS_QBB;  // minutes
  std::vector<float> alpha;      // mm per step
  std::vector<float> QBBini;     // mm per step
  std::vector<float> anffuell;   // mm
  std::vector<float> anfdefi;    // share of nFK
  std::vector<float> Pgrenz;     // mm per step
  std::vector<float> rueck;
  std::vector<float> SR_Anteil;

  void Resize(int32_t n) {
    for (std::vector<float>* a : {&code, &m, &Tkorr, &Kkorr, &k_ELS_QD, &SD_QI_lim, &k_ELS_QI,
                                  &k_ELS_QBB, &alpha, &QBBini, &anffuell, &anfdefi, &Pgrenz,
                                  &rueck, &SR_Anteil})
      a->assign(static_cast<size_t>(n) + 1, 0.0f);
  }
};

// The state of every subbasin [0..n] at the start of the run.
struct SoilZoneState {
  std::vector<double> TImean;
  std::vector<float> Q0, SDmean, QB, QBB, QBBin, RechargeMean, QI, QD, QDd;
  std::vector<int32_t> GlacierFlag;  // empty without "ice_firn"

  void Resize(int32_t n) {
    TImean.assign(static_cast<size_t>(n) + 1, 0.0);
    for (std::vector<float>* a : {&Q0, &SDmean, &QB, &QBB, &QBBin, &RechargeMean, &QI, &QD, &QDd})
      a->assign(static_cast<size_t>(n) + 1, 0.0f);
  }
};
