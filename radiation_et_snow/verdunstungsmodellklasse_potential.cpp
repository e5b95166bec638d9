#include <algorithm>
#include <cmath>
#include <limits>

#include "EvapotranspirationKernels.h"
#include "EvapotranspirationLanes.h"
#include "core/ParallelRows.h"
#include "core/WideVectors.h"
#include "settings/MultilayerLanduseRecord.h"
#include "verdunstungsmodellklasse.h"

// The day's radiation of cells side by side is always inlined: no call
// passes the wide vectors (see core/Lanes.h). The compiler's note on their
// calling convention comes at the end of the file, so it stays off.
#pragma GCC diagnostic ignored "-Wpsabi"

void verdunstungsmodellklasse::PrepareStep() {
  const size_t width = static_cast<size_t>(ncols + 1);
  extentRow.assign(static_cast<size_t>(nrows) + 1, 0);
  size_t at = width;
  for (int32_t r = 1; r <= nrows; ++r) {
    const RowExtent e = rowExtents[r];
    extentRow[static_cast<size_t>(r)] = at - static_cast<size_t>(e.first);
    if (e.first <= e.last) at += static_cast<size_t>(e.last - e.first) + 1;
  }
  const size_t cells = at + static_cast<size_t>(etkernel::kTopCells);
  // The radiation correction's night temperature takes the temperature
  // again over every row extent at the start of every step, before any
  // model reads it, and is never written: the step's changes of it last
  // until then without a copy to restore.
  nightRefilled = false;
  for (int32_t i = 1; i < kGridStoreLimit && inputs.nightTemperature != nullptr; ++i)
    if (gridStore[i].data == inputs.nightTemperature) {
      nightRefilled = gridStore[i].fileName == kRefilledNightTemperature;
      break;
    }
  cellZone.resize(cells);
  givenRadiation.resize(cells);
  givenDayTemperature.resize(cells);
  if (!nightRefilled) givenNightTemperature.resize(cells);
  heightFalloff.resize(cells);
  heightFalloffOf.resize(cells);
  // only the top layer's cells side by side keep their vegetation terms
  const bool keepTerms = TopLayerSideBySide();
  if (keepTerms) {
    for (auto& keys : vegetationKeys) keys.resize(cells);
    for (auto* terms : {&absorbedShares, &roughnessTerms, &canopyResistances[0],
                        &canopyResistances[1]})
      terms->resize(cells);
  }
  // the store entries of the grids the keys are taken of
  vegetationEntries.fill(0);
  if (keepTerms) {
    const auto& top = inputs.layer[1];
    const FloatMatrix keyed[4] = {top[kLeafAreaIndex], top[kCover], top[kCanopyResistance],
                                  top[kRoughness]};
    for (size_t k = 0; k < 4; ++k)
      for (int32_t i = 1; i < kGridStoreLimit && keyed[k] != nullptr; ++i)
        if (gridStore[i].data == keyed[k]) {
          vegetationEntries[k] = i;
          break;
        }
  }
  termsRenewed = false;
  // the keys' zeros stand for a vegetation all 0: its terms
  const etkernel::VegetationTerms bare =
      etkernel::TermsOfNoVegetation(etkernel::TopLayerStep{}.kExt);
  const float none = std::numeric_limits<float>::quiet_NaN();
  // the cells before the first extent and after the last one: none
  const auto fillSpan = [&](size_t from, size_t count) {
    std::fill_n(cellZone.begin() + static_cast<ptrdiff_t>(from), count, -1);
    std::fill_n(heightFalloffOf.begin() + static_cast<ptrdiff_t>(from), count, none);
    if (!keepTerms) return;
    std::fill_n(absorbedShares.begin() + static_cast<ptrdiff_t>(from), count, bare.absorbedShare);
    std::fill_n(roughnessTerms.begin() + static_cast<ptrdiff_t>(from), count, bare.roughnessTerm);
    for (size_t part = 0; part < 2; ++part)
      std::fill_n(canopyResistances[part].begin() + static_cast<ptrdiff_t>(from), count,
                  bare.canopyResistance[part]);
  };
  fillSpan(0, width);
  fillSpan(at, cells - at);
  ParallelRows(
      nrows,
      [&](int32_t r) {
        const RowExtent e = rowExtents[r];
        if (e.first > e.last) return;
        const size_t first = ExtentCell(r, e.first);
        const size_t count = static_cast<size_t>(e.last - e.first) + 1;
        fillSpan(first, count);
        int32_t* const zones = &cellZone[first];
        for (int32_t c = e.first; c <= e.last; ++c) {
          const float z = zoneGrid[r][c];
          if (z == nodata) continue;
          const int32_t code = static_cast<int32_t>(z);
          zones[c - e.first] =
              code >= 0 && code <= zoneSet.largestCode ? zoneSet.codeToIndex[code] : 0;
        }
      },
      ParallelPhase());
  FixStatisticCells();
  daysPerStep = interval > 1440 ? interval / 1440 : 1.0f;
}

// The grids the step changes in place and their copies, in one list: the
// plain row copies of all of them go in one pass over the rows.
size_t verdunstungsmodellklasse::GivenInputs(FloatMatrix (&grids)[3],
                                             ZeroedGridVector<float>* (&copies)[3]) {
  size_t n = 0;
  const auto add = [&](FloatMatrix g, ZeroedGridVector<float>& copy) {
    if (g == nullptr) return;
    grids[n] = g;
    copies[n++] = &copy;
  };
  add(inputs.radiation, givenRadiation);
  add(inputs.dayTemperature, givenDayTemperature);
  if (inputs.nightTemperature != inputs.dayTemperature && !nightRefilled)
    add(inputs.nightTemperature, givenNightTemperature);
  return n;
}

// Only the cells of the row's extent: the step changes no other.
void verdunstungsmodellklasse::KeepGivenRow(int32_t r, const FloatMatrix (&grids)[3],
                                            ZeroedGridVector<float>* const (&copies)[3], size_t n) {
  const RowExtent e = rowExtents[r];
  if (e.first > e.last) return;
  const ptrdiff_t first = static_cast<ptrdiff_t>(ExtentCell(r, e.first));
  for (size_t k = 0; k < n; ++k)
    std::copy(grids[k][r] + e.first, grids[k][r] + e.last + 1, copies[k]->begin() + first);
}

// The in-place changes hold for one step only: a grid its producer does not
// refill (a standard grid, a cell the interpolation leaves) would otherwise
// be corrected again at every step.
void verdunstungsmodellklasse::RestoreGivenRow(int32_t r, const FloatMatrix (&grids)[3],
                                               ZeroedGridVector<float>* const (&copies)[3], size_t n) {
  const RowExtent e = rowExtents[r];
  if (e.first > e.last) return;
  const ptrdiff_t first = static_cast<ptrdiff_t>(ExtentCell(r, e.first));
  const ptrdiff_t count = e.last - e.first + 1;
  for (size_t k = 0; k < n; ++k) {
    const auto from = copies[k]->cbegin() + first;
    std::copy(from, from + count, grids[k][r] + e.first);
  }
}

void verdunstungsmodellklasse::PotentialEvapotranspiration(int64_t hour, int64_t day,
                                                           int64_t month, int64_t year) {
  if (moduleSwitch == 0) return;
  if (cellZone.empty()) PrepareStep();
  const EvapotranspirationSettings& s = settings;
  currentDate = StepDate{hour, day, month, year};
  ProgressLine("pot. evaptranspir.");
  currentDate.hour = static_cast<int64_t>(static_cast<float>(hour) + timeShift);
  float d = 0;
  for (int64_t m = 1; m < month; ++m) d += static_cast<float>(daysPerMonth[static_cast<size_t>(m)]);
  d += static_cast<float>(day);

  for (auto& layer : layerStatistic) {
    layer[kPotTranspiration].statistic->BeginStep();
    layer[kInterceptionEvap].statistic->BeginStep();
  }
  singleStatistic[0].statistic->BeginStep();
  singleStatistic[3].statistic->BeginStep();

  DaylightFraction();
  nightFlag = daylight.nightFlag;
  const int32_t bits = s.EvapAvailability;
  const bool radiationAndSunshine =
      (bits & evapinput::Radiation) != 0 && (bits & evapinput::Sunshine) != 0;
  subSteps = 0;
  rgMax = 0;
  if (s.method == 2 || s.method == 4) {
    nightFlag = 1;
  } else if (nightFlag == 0 && !radiationAndSunshine) {
    // Above a day the sun is placed over the daylight of the step's last day.
    const float stepHours = interval > 1440 ? 24.0f : interval / 60;
    const float dh = stepHours * daylight.dayFraction;
    subSteps = static_cast<int32_t>(std::ceil(dh - 0.001));
    if (subSteps > 24) subSteps = 24;
    if (subSteps < 1) subSteps = 1;
    subStepHours = dh / static_cast<float>(subSteps);
    for (int32_t i = 1; i <= subSteps; ++i) {
      const double t = static_cast<double>(currentDate.hour) + hourShift - stepHours +
                       daylight.nightBefore + (i - 0.5) * subStepHours;
      SunPosition(static_cast<int>(day), static_cast<int>(month), sunAzimuth, sunElevation,
                  solar.latitude, solar.longitude, t);
      sunZenith = pi / 2 - sunElevation;
      cosZ[static_cast<size_t>(i)] = static_cast<float>(std::cos(sunZenith));
    }
    transmissivity = etkernel::Transmissivity(s.tau0, s.tau1, day, month);
    // the same for every cell: hoisted out of the cell loop
    if (cosZ[static_cast<size_t>(subSteps / 2 + 1)] > 0.017f) {
      double sum = 0;
      for (int32_t i = 1; i <= subSteps; ++i)
        sum += etkernel::ClearSkySubStep(cosZ[static_cast<size_t>(i)], subStepHours, transmissivity);
      rgMax = static_cast<float>(sum * daysPerStep);
    }
  }

  if (interval < 720 && !sunshineMemory.empty()) {
    const double rel = sunshineMemory.size() > 1 ? sunshineMemory[1].rel : 0;
    for (size_t z = 1; z < sunshineMemory.size(); ++z) {
      ZoneRecord& m = sunshineMemory[z];
      if (daylight.dayFraction > 0.05f && rel == 0) {
        m = ZoneRecord{0, 0, 0, 1, 0};
      } else if (daylight.dayFraction <= 0.05f && rel == 1) {
        m.zonenwert = m.RelCellSum > 0 ? m.sx / m.RelCellSum : 0;
        m.rel = 0;
      }
    }
  }

  if (s.method == 1 && interval > 720) {
    const size_t mo = static_cast<size_t>(month);
    if (day <= 15)
      currentAmplitude = static_cast<float>(LinearInterpolation(
          -15.5, s.TempAmplitude[mo - 1], 15, s.TempAmplitude[mo], static_cast<double>(day)));
    else
      currentAmplitude = static_cast<float>(LinearInterpolation(
          16, s.TempAmplitude[mo], daysPerMonth[mo] + 15, s.TempAmplitude[mo + 1],
          static_cast<double>(day)));
    amplitudeShift = static_cast<float>(s.dtj * std::cos(d / 365 * 2 * 3.14159265359));
  }

  // Each row keeps its given inputs before it changes them, and gives its
  // output sums once it is done.
  FloatMatrix given[3];
  ZeroedGridVector<float>* copies[3];
  const size_t givenCount = GivenInputs(given, copies);
  inputsChanged = true;
  PotentialOutputGroup();
  BeginOutputs(outputGroup);
  // The statistics and the sunshine memory follow the rows as they are
  // done, each sum in cell order.
  PotentialStatistics();
  const zonalstatistic::FixedRows sums(statisticCells, potentialStatistics.data(),
                                       potentialSources.data(),
                                       static_cast<int32_t>(potentialStatistics.size()));
  const int32_t groups = sums.Groups();
  const int32_t memory = sunshineMemory.empty() ? 0 : 1;
  // Every row of a step whose top layer goes side by side renews its
  // vegetation terms, unless no write of the grids was counted since.
  const bool renewing = TopLayerStepSideBySide();
  termsCurrent = renewing && KeptTermsCurrent();
  ParallelRowsFollowed(
      nrows,
      [&](int32_t row) {
        KeepGivenRow(row, given, copies, givenCount);
        PotentialEvapotranspirationRows(row);
        OutputRow(row);
      },
      groups + memory,
      [&](int32_t group, int32_t first, int32_t last) {
        if (group < groups)
          sums(group, first, last);
        else
          AddSunshineMemory(first, last);
      });
  if (renewing) NoteTermsRenewed();
  currentDate.hour = hour;
  OutputStep(hour, day, month, year);
}

TALVO_WIDE_CLONES void verdunstungsmodellklasse::PotentialEvapotranspirationRows(int32_t row) {
  const EvapotranspirationSettings& s = settings;
  const Inputs& in = inputs;
  const int32_t bits = s.EvapAvailability;
  const bool hasRadiation = (bits & evapinput::Radiation) != 0 && in.radiation != nullptr;
  const bool hasSunshine = (bits & evapinput::Sunshine) != 0 && in.sunshine != nullptr;
  const float radiationLimit = interval * 1260 / 60 * daylight.dayFraction;
  const int64_t month = currentDate.month;
  const int64_t day = currentDate.day;
  // The real phase writes every real rate of a cell with a zone, and the
  // snow evaporation phase, where it runs, every snow evaporation: the
  // step leaves them to those phases.
  float* potEvap = singleGrid[kPotentialEvaporation][row];
  float* const snowEvap =
      inputs.snowStorage == nullptr ? singleGrid[kSnowEvaporation][row] : nullptr;
  float* corrected = singleGrid[kCorrectedRadiation][row];
  float* ssd = singleGrid[kSSDTemp][row];
  // The row's inputs and the step's values in locals: the cell loop's
  // stores could otherwise alias them and make every cell load them again.
  const auto rowOf = [row](FloatMatrix g) { return g != nullptr ? g[row] : nullptr; };
  const float* const zones = zoneGrid[row];
  float* const tDayRow = in.dayTemperature[row];
  const float* const tNightRow = in.nightTemperature[row];
  float* const radiation = rowOf(in.radiation);
  const float* const sunshine = rowOf(in.sunshine);
  const float* const albedoRow = rowOf(in.albedo);
  const float* const wind = rowOf(in.windSpeed);
  const float* const vapour = rowOf(in.vaporPressure);
  const float* const humidity = rowOf(in.airHumidity);
  const float* const factor = rowOf(in.radiationCorrection);
  const float none = nodata;
  const int32_t night = nightFlag;
  const int32_t method = s.method;
  const float stepRgMax = rgMax;
  const float threshold = s.SSDThreshold;
  const float* const coeff = s.RGcoeff.data();
  const float* const sunshineCoeff = s.CS.data();
  etkernel::DayRadiationStep sunStep;
  sunStep.sunshineGiven = hasSunshine;
  sunStep.radiationGiven = hasRadiation;
  sunStep.factorGiven = factor != nullptr;
  sunStep.rgMax = stepRgMax;
  sunStep.threshold = threshold;
  sunStep.limit = radiationLimit;
  sunStep.c = coeff;
  sunStep.cs = sunshineCoeff;
  const float* const lakeRow =
      lakeCodes != nullptr && ponding != nullptr ? lakeCodes[row] : nullptr;
  const float* const pondingRow = lakeRow != nullptr ? ponding[row] : nullptr;
  // The albedo of a cell (float) or of cells side by side from column c
  // on (lanes::Floats), and their day's radiation, stored into the row's
  // grids.
  const auto albedoOf = [&]<class F>(int32_t c) __attribute__((always_inline)) {
    const auto at = [c](const float* p) __attribute__((always_inline)) {
      return lanes::Load<F>(p + c);
    };
    F albedo{};
    if (albedoRow != nullptr) {
      albedo = at(albedoRow);
      // open water where a lake cell holds water
      if (lakeRow != nullptr)
        albedo = lanes::Select(
            at(lakeRow) > 0,
            lanes::Select(at(pondingRow) > 0, lanes::Broadcast<F>(albedoOpenWater), albedo),
            albedo);
    }
    return albedo;
  };
  const auto dayCells = [&]<class F>(int32_t c, const F& albedo) __attribute__((always_inline)) {
    const auto at = [c](const float* p) __attribute__((always_inline)) {
      return p != nullptr ? lanes::Load<F>(p + c) : F{};
    };
    const etkernel::DayRadiationOf<F> d =
        etkernel::DayRadiationOfCells(sunStep, at(sunshine), at(radiation), at(factor), albedo);
    if (hasRadiation && factor != nullptr) lanes::Store(radiation + c, d.radiation);
    lanes::Store(ssd + c, d.s);
    lanes::Store(corrected + c, d.corrected);
    const F zero{};
    lanes::Store(potEvap + c, zero);
    if (snowEvap != nullptr) lanes::Store(snowEvap + c, zero);
    return d;
  };
  TopLayerRow top = BeginTopLayerRow(row);
  // Day cells of the top layer side by side, where a run of them all have
  // their values: the cells one by one below take the same kernel.
  constexpr int32_t n = lanes::kWidth;
  const bool together = top.cells && night == 0 && method == 1 && lanes::SideBySide();
  using lanes::Floats;
  using Mask = lanes::MaskOf<Floats>;
  const auto missing = [none](const float* p, int32_t c) __attribute__((always_inline)) {
    return p != nullptr ? lanes::Load<Floats>(p + c) == none : Mask{};
  };
  const float* const usable = vapour != nullptr ? vapour : humidity;
  for (int32_t c = rowExtents[row].first; c <= rowExtents[row].last; ++c) {
    if (together && c + n - 1 <= rowExtents[row].last) {
      Mask off = missing(zones, c) | missing(tDayRow, c) | missing(tNightRow, c) |
                 missing(hasRadiation ? radiation : nullptr, c) |
                 missing(hasSunshine ? sunshine : nullptr, c) | missing(albedoRow, c) |
                 missing(wind, c) | missing(vapour, c) | missing(humidity, c);
      if (usable != nullptr) off |= lanes::Not(lanes::Load<Floats>(usable + c) >= 0);
      if ((off[0] | off[1] | off[2] | off[3]) == 0) {
        const etkernel::DayRadiationOf<Floats> d =
            dayCells(c, albedoOf.template operator()<Floats>(c));
        // taken up below, side by side with its neighbours where it can be
        std::fill_n(top.pending + c, n, uint8_t{1});
        lanes::Store(top.r + c, d.r);
        lanes::Store(top.s + c, d.s);
        lanes::Store(top.rns + c, d.rns);
        c += n - 1;
        continue;
      }
    }
    if (zones[c] == none) {
      for (int32_t k = 0; k <= layers; ++k) {
        layerGrid[static_cast<size_t>(k)][kPotTranspiration][row][c] = none;
        layerGrid[static_cast<size_t>(k)][kInterceptionEvap][row][c] = none;
      }
      continue;
    }
    const auto zeroRates = [&] {
      for (int32_t k = 0; k <= layers; ++k) {
        layerGrid[static_cast<size_t>(k)][kPotTranspiration][row][c] = 0;
        layerGrid[static_cast<size_t>(k)][kInterceptionEvap][row][c] = 0;
      }
      potEvap[c] = 0;
      if (snowEvap != nullptr) snowEvap[c] = 0;
      corrected[c] = 0;
      ssd[c] = none;
    };
    const float tDay = tDayRow[c];
    // a cell without a value yet: no rates and no change of its inputs
    if (tDay == none || tNightRow[c] == none || (hasRadiation && radiation[c] == none) ||
        (hasSunshine && sunshine[c] == none) || (albedoRow != nullptr && albedoRow[c] == none) ||
        (wind != nullptr && wind[c] == none) || (vapour != nullptr && vapour[c] == none) ||
        (humidity != nullptr && humidity[c] == none) ||
        !etkernel::InputsUsable(method, tDay, usable != nullptr ? usable[c] : 0.0f)) {
      zeroRates();
      continue;
    }
    float R = 0, S = 0, r = 0, rns = 0;
    const float albedo = albedoOf.template operator()<float>(c);
    if (night == 1) {
      const int32_t z = cellZone[ExtentCell(row, c)];
      S = z > 0 ? static_cast<float>(sunshineMemory[static_cast<size_t>(z)].zonenwert) : 0.0f;
      ssd[c] = none;
      corrected[c] = R;
      rns = (1 - albedo) * R;
      potEvap[c] = 0;
      if (snowEvap != nullptr) snowEvap[c] = 0;
    } else {
      const etkernel::DayRadiationOf<float> d = dayCells(c, albedo);
      r = d.r;
      S = d.s;
      R = d.corrected;
      rns = d.rns;
    }
    if (method == 1) {
      if (top.cells) {
        // taken up below, side by side with its neighbours where it can be
        top.pending[static_cast<size_t>(c)] = 1;
        top.r[static_cast<size_t>(c)] = r;
        top.s[static_cast<size_t>(c)] = S;
        top.rns[static_cast<size_t>(c)] = rns;
      } else {
        PenmanMonteithCell(row, c, r, S, rns);
      }
      continue;
    }
    float etp = 0;
    const size_t mo = static_cast<size_t>(month);
    const float dm = static_cast<float>(daysPerMonth[mo]);
    if (method == 2) {
      const float p = static_cast<float>(
          day <= 15 ? LinearInterpolation(1, s.PEC[mo - 1], dm, s.PEC[mo], static_cast<double>(day + 15))
                    : LinearInterpolation(1, s.PEC[mo], dm, s.PEC[mo + 1],
                                          static_cast<double>(day - 15)));
      etp = etkernel::Hamon(p, daylight.dayFraction, etkernel::SaturationVaporPressure(tDay), tDay,
                            daysPerStep);
    } else if (method == 3) {
      etp = etkernel::Wendling(R, albedo, s.fk, tDay, daysPerStep);
    } else if (method == 4) {
      const float es = etkernel::HaudeSaturation(tDay);
      float deficit = 0;
      if (humidity != nullptr)
        deficit = 1 - humidity[c];
      else if (vapour != nullptr)
        deficit = etkernel::HaudeDeficit(vapour[c], es);
      etp = etkernel::Haude(s.fh[mo], es, deficit, daysPerStep);
    }
    if (etp < 0) etp = 0;
    for (int32_t k = 0; k <= 1; ++k) {
      layerGrid[static_cast<size_t>(k)][kPotTranspiration][row][c] = etp;
      layerGrid[static_cast<size_t>(k)][kInterceptionEvap][row][c] = etp;
    }
  }
  if (top.cells) PenmanMonteithTopLayerRow(row, top);
}

// ---- Penman-Monteith -------------------------------------------------------------

void verdunstungsmodellklasse::PenmanMonteithCell(int32_t row, int32_t c, float r, double S,
                                                  double rns) {
  const EvapotranspirationSettings& s = settings;
  const Inputs& in = inputs;
  const float z = in.elevation[row][c];
  ShiftDayAndNight(row, c, r);
  float& pot0 = layerGrid[0][kPotTranspiration][row][c];
  float& ei0 = layerGrid[0][kInterceptionEvap][row][c];
  float& potEvap = singleGrid[kPotentialEvaporation][row][c];
  pot0 = 0;
  ei0 = 0;
  float dayEnergy = 0, nightEnergy = 0, laiAbove = 0;
  double ra1 = 0;
  const bool lakeCell = OpenWater(row, c);
  double kExt = 0.3, laiScale = 10;
  if (layers > 1 && in.multilayerLanduse != nullptr && multilayerTable != nullptr) {
    const int32_t m = static_cast<int32_t>(in.multilayerLanduse[row][c]);
    if (m >= 1 && m <= multilayerTable[0].Code) {
      kExt = multilayerTable[m].k_extinct;
      laiScale = multilayerTable[m].LAI_scale;
    }
  }
  // The air of a part is the same for every layer: its terms are taken for
  // the first layer with land use and kept for the others.
  const double fractions[2] = {daylight.nightFraction, daylight.dayFraction};
  const float temps[2] = {in.nightTemperature[row][c], in.dayTemperature[row][c]};
  bool airTaken = false;
  double pressures[2] = {0, 0}, vapour[2] = {0, 0};
  float saturation[2] = {0, 0};
  etkernel::PartTerms airTerms[2];
  // A given vapour pressure is the same in both parts: its root is taken once.
  const double rootE =
      in.vaporPressure != nullptr ? std::sqrt(static_cast<double>(in.vaporPressure[row][c])) : -1;
  for (int32_t k = 1; k <= layers; ++k) {
    const auto& p = in.layer[static_cast<size_t>(k)];
    float& pot = layerGrid[static_cast<size_t>(k)][kPotTranspiration][row][c];
    float& ei = layerGrid[static_cast<size_t>(k)][kInterceptionEvap][row][c];
    if (p[kLanduse][row][c] == nodata) {
      pot = ei = 0;
      continue;
    }
    if (k > 1) laiAbove += in.layer[static_cast<size_t>(k - 1)][kLeafAreaIndex][row][c];
    const bool lowest =
        layers == 1 || k == layers ||
        in.layer[static_cast<size_t>(k + 1)][kLeafAreaIndex][row][c] == nodata;
    etkernel::LayerInput li;
    li.layer = k;
    li.lowest = lowest;
    li.openWater = lowest && lakeCell;
    li.netRadiation = s.UseNetRadiation == 1;
    li.u = in.windSpeed[row][c];
    li.z0 = li.openWater ? z0OpenWater : p[kRoughness][row][c];
    li.lai = li.openWater ? leafAreaIndexOpenWater : p[kLeafAreaIndex][row][c];
    li.cover = li.openWater ? coverOpenWater : p[kCover][row][c];
    li.rsc = li.openWater ? canopyResistanceOpenWater : p[kCanopyResistance][row][c];
    li.rsi = p[kIntercepResistance][row][c];
    li.res = in.soilEvaporationResistance[row][c];
    li.s = S;
    li.rns = rns;
    li.rn = in.radiation != nullptr ? in.radiation[row][c] : 0;
    li.c0 = s.RGcoeff[0];
    li.stefanHours = 5.67e-8 * (interval / 60);
    li.interval = interval;
    li.kExt = kExt;
    li.laiScale = laiScale;
    li.laiAbove = laiAbove;
    // the same for both parts: taken once
    const etkernel::LayerShares shares = etkernel::SharesOf(li);
    etkernel::LayerResult parts[2];
    if (in.vaporPressure != nullptr) li.rootE = rootE;
    float* energies[2] = {&nightEnergy, &dayEnergy};
    for (int32_t part = 0; part <= 1; ++part) {
      if (fractions[part] < 0.01) continue;
      li.day = part == 1;
      li.t = temps[part];
      li.fraction = fractions[part];
      if (!airTaken) {
        li.pressure = in.airPressure != nullptr ? in.airPressure[row][c]
                                                : etkernel::AirPressure(z, li.t);
        li.es = etkernel::SaturationVaporPressure(static_cast<float>(li.t));
        li.e = in.vaporPressure != nullptr ? in.vaporPressure[row][c]
                                           : in.airHumidity[row][c] * li.es;
        pressures[part] = li.pressure;
        saturation[part] = li.es;
        vapour[part] = li.e;
        airTerms[part] = etkernel::PartTermsOf(li);
      } else {
        li.pressure = pressures[part];
        li.es = saturation[part];
        li.e = vapour[part];
      }
      parts[part] =
          etkernel::PenmanMonteithLayer(li, shares, airTerms[part], ra1, *energies[part]);
    }
    airTaken = true;
    pot = parts[1].transpiration + parts[0].transpiration;
    ei = parts[1].interception + parts[0].interception;
    potEvap += parts[1].soil + parts[0].soil;
    if (pot < 0) pot = 0;
    if (ei < 0) ei = 0;
    if (potEvap < 0) potEvap = 0;
    pot0 += pot;
    ei0 += ei;
    pot0 += potEvap;
  }
}

// A day step raises the day's and lowers the night's temperature of a cell.
inline void verdunstungsmodellklasse::ShiftDayAndNight(int32_t row, int32_t c, float r) {
  if (!(interval > 720)) return;
  const EvapotranspirationSettings& s = settings;
  const Inputs& in = inputs;
  const float z = in.elevation[row][c];
  // The falloff with height is the cell's own: taken again only when its
  // elevation is not the one it was taken for.
  const size_t cell = ExtentCell(row, c);
  if (!(heightFalloffOf[cell] == z)) {
    heightFalloff[cell] = etkernel::HeightFalloff(z, s.HeightScale);
    heightFalloffOf[cell] = z;
  }
  const etkernel::TemperatureShift shift =
      etkernel::DailyShiftOfFalloff(r, currentAmplitude, heightFalloff[cell],
                                    s.Amplitude_Anteil_Tag, s.nightShare, amplitudeShift);
  in.dayTemperature[row][c] += shift.day;
  if (in.nightTemperature != in.dayTemperature) in.nightTemperature[row][c] -= shift.night;
}

// ShiftDayAndNight of the kTopCells cells from column c on, side by side,
// in the lanes of take; r their relative radiation from column c on.
// Always inlined into the row loop, whichever processor's clone it is.
inline __attribute__((always_inline)) void verdunstungsmodellklasse::ShiftDayAndNightCells(
    int32_t row, int32_t c, const float* r, const lanes::MaskOf<lanes::Floats>& take) {
  if (!(interval > 720)) return;
  constexpr int32_t n = etkernel::kTopCells;
  static_assert(n == lanes::kWidth);
  const EvapotranspirationSettings& s = settings;
  const Inputs& in = inputs;
  const float* const z = in.elevation[row] + c;
  const size_t cell = ExtentCell(row, c);
  float* const falloff = &heightFalloff[cell];
  float* const falloffOf = &heightFalloffOf[cell];
  using lanes::Floats;
  const auto stale =
      take & lanes::Not(lanes::Load<Floats>(falloffOf) == lanes::Load<Floats>(z));
  if ((stale[0] | stale[1] | stale[2] | stale[3]) != 0)
    for (int32_t j = 0; j < n; ++j)
      if (stale[j] != 0) {
        falloff[j] = etkernel::HeightFalloff(z[j], s.HeightScale);
        falloffOf[j] = z[j];
      }
  const etkernel::TemperatureShiftOf<Floats> shift = etkernel::DailyShiftOfFalloffOf(
      lanes::Load<Floats>(r), currentAmplitude, lanes::Load<Floats>(falloff),
      s.Amplitude_Anteil_Tag, s.nightShare, amplitudeShift);
  float* const day = in.dayTemperature[row] + c;
  const Floats dayGiven = lanes::Load<Floats>(day);
  lanes::Store(day, lanes::Select(take, dayGiven + shift.day, dayGiven));
  if (in.nightTemperature != in.dayTemperature) {
    float* const night = in.nightTemperature[row] + c;
    const Floats nightGiven = lanes::Load<Floats>(night);
    lanes::Store(night, lanes::Select(take, nightGiven - shift.night, nightGiven));
  }
}

// Cells side by side take the top layer together when the step is a plain
// one: one land-use layer, global radiation, a night and a day part. Each
// row keeps its pending cells in memory of its thread.
bool verdunstungsmodellklasse::TopLayerSideBySide() const {
  return settings.method == 1 && layers == 1 && settings.UseNetRadiation != 1;
}

bool verdunstungsmodellklasse::TopLayerStepSideBySide() const {
  const Inputs& in = inputs;
  return TopLayerSideBySide() && in.layer.size() > 1 && in.windSpeed != nullptr &&
         in.soilEvaporationResistance != nullptr &&
         (in.vaporPressure != nullptr || in.airHumidity != nullptr) &&
         daylight.nightFraction >= 0.01 && daylight.dayFraction >= 0.01;
}

// The kept terms of the top layer's vegetation are those of its grids when
// every grid counts its writes and none has been counted since the terms
// were last renewed.
bool verdunstungsmodellklasse::KeptTermsCurrent() const {
  if (!termsRenewed) return false;
  for (size_t k = 0; k < vegetationEntries.size(); ++k) {
    const int32_t i = vegetationEntries[k];
    if (i == 0 || gridStore[i].countedWrites == 0 ||
        gridStore[i].countedWrites != termsWrites[k])
      return false;
  }
  return true;
}

void verdunstungsmodellklasse::NoteTermsRenewed() {
  termsRenewed = true;
  for (size_t k = 0; k < vegetationEntries.size(); ++k) {
    const int32_t i = vegetationEntries[k];
    termsWrites[k] = i != 0 ? gridStore[i].countedWrites : 0;
  }
}

verdunstungsmodellklasse::TopLayerRow verdunstungsmodellklasse::BeginTopLayerRow(int32_t row) {
  TopLayerRow top;
  if (!TopLayerStepSideBySide()) return top;
  const RowExtent e = rowExtents[row];
  if (e.last - e.first + 1 < etkernel::kTopCells) return top;
  thread_local std::vector<uint8_t> pending;
  thread_local std::vector<float> r, sunshine, shortwave;
  const size_t width = static_cast<size_t>(ncols) + 1;
  for (auto* v : {&r, &sunshine, &shortwave}) v->resize(width);
  pending.assign(width, 0);
  top.cells = true;
  top.pending = pending.data();
  top.r = r.data();
  top.s = sunshine.data();
  top.rns = shortwave.data();
  return top;
}

TALVO_WIDE_CLONES void verdunstungsmodellklasse::PenmanMonteithTopLayerRow(int32_t row,
                                                                   const TopLayerRow& top) {
  constexpr int32_t n = etkernel::kTopCells;
  const Inputs& in = inputs;
  const auto& p = in.layer[1];
  etkernel::TopLayerStep step;
  step.fractions[0] = daylight.nightFraction;
  step.fractions[1] = daylight.dayFraction;
  step.c0 = settings.RGcoeff[0];
  step.stefanHours = 5.67e-8 * (interval / 60);
  step.interval = interval;
  step.vapourGiven = in.vaporPressure != nullptr;
  step.pressureGiven = in.airPressure != nullptr;
  const auto rowOf = [row](FloatMatrix g) { return g != nullptr ? g[row] : nullptr; };
  etkernel::TopLayerCells cells;
  cells.tNight = rowOf(in.nightTemperature);
  cells.tDay = rowOf(in.dayTemperature);
  cells.z = rowOf(in.elevation);
  cells.pressure = rowOf(in.airPressure);
  cells.vapour = rowOf(in.vaporPressure);
  cells.humidity = rowOf(in.airHumidity);
  cells.u = rowOf(in.windSpeed);
  cells.cover = rowOf(p[kCover]);
  cells.rsi = rowOf(p[kIntercepResistance]);
  cells.res = rowOf(in.soilEvaporationResistance);
  cells.s = top.s;
  cells.rns = top.rns;
  const size_t rowStart = ExtentCell(row, 0);
  etkernel::VegetationTermRows vegetation;
  vegetation.lai = p[kLeafAreaIndex][row];
  vegetation.cover = p[kCover][row];
  vegetation.rsc = p[kCanopyResistance][row];
  vegetation.z0 = p[kRoughness][row];
  for (size_t k = 0; k < 4; ++k) vegetation.keys[k] = &vegetationKeys[k][rowStart];
  vegetation.absorbedShare = &absorbedShares[rowStart];
  vegetation.roughnessTerm = &roughnessTerms[rowStart];
  for (size_t part = 0; part < 2; ++part)
    vegetation.canopyResistance[part] = &canopyResistances[part][rowStart];
  cells.absorbedShare = vegetation.absorbedShare;
  cells.roughnessTerm = vegetation.roughnessTerm;
  for (size_t part = 0; part < 2; ++part)
    cells.canopyResistance[part] = vegetation.canopyResistance[part];
  const float* const landuse = p[kLanduse][row];
  float* const pot0 = layerGrid[0][kPotTranspiration][row];
  float* const ei0 = layerGrid[0][kInterceptionEvap][row];
  float* const pot1 = layerGrid[1][kPotTranspiration][row];
  float* const ei1 = layerGrid[1][kInterceptionEvap][row];
  float* const potEvap = singleGrid[kPotentialEvaporation][row];
  const float none = nodata;
  const bool lakes = lakeCodes != nullptr && ponding != nullptr;
  const float* const lakeRow = lakes ? lakeCodes[row] : nullptr;
  const float* const pondingRow = lakes ? ponding[row] : nullptr;
  const RowExtent e = rowExtents[row];
  // the cells taken alone do not read them, but to tell them apart costs
  // more than to keep their terms too
  vegetation.first = e.first;
  vegetation.last = e.last;
  if (!termsCurrent) etkernel::RenewVegetationTerms(step.kExt, vegetation);
  const bool wide = lanes::SideBySide();
  using lanes::Floats;
  using lanes::Load;
  using lanes::Select;
  using Mask = lanes::MaskOf<Floats>;
  // The lanes of the cells from column c on that go side by side: pending,
  // with land use and no open water.
  const auto together = [&](int32_t c) __attribute__((always_inline)) {
    const uint8_t* const flags = top.pending + c;
    Mask m = (Mask{flags[0], flags[1], flags[2], flags[3]} != 0) &
             (Load<Floats>(landuse + c) != none);
    if (lakes)
      m &= lanes::Not((Load<Floats>(lakeRow + c) > 0) & (Load<Floats>(pondingRow + c) > 0));
    return m;
  };
  const auto alone = [&](int32_t c) {
    const size_t k = static_cast<size_t>(c);
    if (top.pending[k] != 0) PenmanMonteithCell(row, c, top.r[k], top.s[k], top.rns[k]);
  };
  for (int32_t c = e.first; c <= e.last;) {
    // the lanes of a group reach at most the row's last column, and take
    // only the cells that go side by side
    if (!wide || c + n - 1 > ncols) {
      alone(c);
      ++c;
      continue;
    }
    const Mask m = together(c);
    const bool some = (m[0] | m[1] | m[2] | m[3]) != 0;
    if (some) {
      ShiftDayAndNightCells(row, c, top.r + c, m);
      cells.first = c;
      etkernel::TopLayerParts parts;
      etkernel::pmlanes::TopLayerOf<lanes::Doubles>(step, cells, parts);
      // as the layer loop of PenmanMonteithCell stores its one layer, a
      // cell a lane; the other lanes keep what they hold
      const auto store = [&m](float* to, const Floats& v) __attribute__((always_inline)) {
        lanes::Store(to, Select(m, v, Load<Floats>(to)));
      };
      const Floats zero{};
      Floats pot = Load<Floats>(parts.transpiration[1]) + Load<Floats>(parts.transpiration[0]);
      Floats ei = Load<Floats>(parts.interception[1]) + Load<Floats>(parts.interception[0]);
      Floats evaporation =
          Load<Floats>(potEvap + c) + (Load<Floats>(parts.soil[1]) + Load<Floats>(parts.soil[0]));
      pot = Select(pot < 0, zero, pot);
      ei = Select(ei < 0, zero, ei);
      evaporation = Select(evaporation < 0, zero, evaporation);
      store(pot1 + c, pot);
      store(ei1 + c, ei);
      store(potEvap + c, evaporation);
      store(pot0 + c, zero + pot + evaporation);
      store(ei0 + c, zero + ei);
    }
    if (!some || (m[0] & m[1] & m[2] & m[3]) == 0)
      for (int32_t j = 0; j < n && c + j <= e.last; ++j)
        if (m[j] == 0) alone(c + j);
    c += n;
  }
}

// ---- statistics and outputs ------------------------------------------------------

void verdunstungsmodellklasse::FixStatisticCells() {
  const auto zoneRow = [this](int32_t r) { return cellZone.data() + ExtentCell(r, 0); };
  statisticCells = ZoneCells(nrows, ncols, rowExtents, zoneRow, cellWeights, zoneSet.count);
  const auto fix = [this](Statistic& s) {
    if (s.statistic) s.statistic->FixCells(statisticCells);
  };
  // The layers' potential grids count only with the first method.
  for (int32_t k = 0; k <= layers; ++k) {
    const size_t l = static_cast<size_t>(k);
    if (l >= layerStatistic.size()) break;
    if (k == 0 || settings.method == 1) {
      fix(layerStatistic[l][kPotTranspiration]);
      fix(layerStatistic[l][kInterceptionEvap]);
    }
    fix(layerStatistic[l][kRealTranspiration]);
  }
  for (Statistic& s : singleStatistic) fix(s);
}

void verdunstungsmodellklasse::PotentialStatistics() {
  potentialStatistics.clear();
  potentialSources.clear();
  const auto add = [this](Statistic& s, FloatMatrix grid, FloatMatrix mask) {
    potentialStatistics.push_back(s.statistic.get());
    potentialSources.push_back({grid, mask, nodata});
  };
  // A layer's cell without land use counts with 0.
  if (settings.method == 1)
    for (int32_t k = 1; k <= layers; ++k) {
      const size_t l = static_cast<size_t>(k);
      add(layerStatistic[l][kPotTranspiration], layerGrid[l][kPotTranspiration],
          inputs.layer[l][kLanduse]);
      add(layerStatistic[l][kInterceptionEvap], layerGrid[l][kInterceptionEvap],
          inputs.layer[l][kLanduse]);
    }
  add(layerStatistic[0][kPotTranspiration], layerGrid[0][kPotTranspiration], nullptr);
  add(layerStatistic[0][kInterceptionEvap], layerGrid[0][kInterceptionEvap], nullptr);
  add(singleStatistic[0], singleGrid[kPotentialEvaporation], nullptr);
  add(singleStatistic[3], singleGrid[kCorrectedRadiation], nullptr);
}

// The sunshine memory is a chain per zone in cell order too; the rows read
// only its zone values, which it leaves alone. A zone's sums are held in
// locals over its run of cells: added to the record itself, every cell
// would wait for the store of the cell before.
void verdunstungsmodellklasse::AddSunshineMemory(int32_t first, int32_t last) {
  ZoneRecord* const memory = sunshineMemory.data();
  const int32_t zones = static_cast<int32_t>(sunshineMemory.size());
  const float none = nodata;
  for (int32_t r = first; r <= last; ++r) {
    const int32_t* const zone = cellZone.data() + ExtentCell(r, 0);
    const float* const ssdRow = singleGrid[kSSDTemp][r];
    const float* const weights = cellWeights != nullptr ? cellWeights[r] : nullptr;
    const int32_t end = rowExtents[r].last;
    for (int32_t c = rowExtents[r].first; c <= end;) {
      const int32_t z = zone[c];
      if (!(z > 0 && z < zones)) {
        ++c;
        continue;
      }
      ZoneRecord& m = memory[static_cast<size_t>(z)];
      double n = m.n, sx = m.sx, weightSum = m.RelCellSum;
      const auto add = [&](double w, float ssd) __attribute__((always_inline)) {
        n += 1;
        sx += w * ssd;
        weightSum += w;
      };
      if (weights != nullptr) {
        for (; c <= end && zone[c] == z; ++c)
          if (ssdRow[c] != none) add(weights[c], ssdRow[c]);
      } else {
        for (; c <= end && zone[c] == z; ++c)
          if (ssdRow[c] != none) add(1.0, ssdRow[c]);
      }
      m.n = n;
      m.sx = sx;
      m.RelCellSum = weightSum;
    }
  }
}

void verdunstungsmodellklasse::PotentialOutputGroup() {
  outputGroup.clear();
  for (int32_t k = 0; k <= layers; ++k) {
    const size_t l = static_cast<size_t>(k);
    outputGroup.push_back(layerIndex[l][kPotTranspiration]);
    outputGroup.push_back(layerIndex[l][kInterceptionEvap]);
  }
  outputGroup.push_back(singleIndex[kPotentialEvaporation]);
}

void verdunstungsmodellklasse::OutputStep(int64_t hour, int64_t day, int64_t month, int64_t year) {
  for (int32_t k = 0; k <= layers; ++k) {
    const size_t l = static_cast<size_t>(k);
    layerStatistic[l][kPotTranspiration].statistic->EndStep(year, month, day, hour);
    layerStatistic[l][kInterceptionEvap].statistic->EndStep(year, month, day, hour);
  }
  singleStatistic[0].statistic->EndStep(year, month, day, hour);
  singleStatistic[3].statistic->EndStep(year, month, day, hour);
  EndOutputs();
}
