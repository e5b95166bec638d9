#include "expokorrklasse.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstring>
#include <ostream>
#include <string>

#include "core/CarriedState.h"
#include "core/GridNames.h"
#include "core/GridOutputName.h"
#include "core/ParallelRows.h"
#include "core/WideVectors.h"

namespace rk = radiationkernel;

expokorrklasse::expokorrklasse(int32_t& error, std::ostream& stream, const SubmodelArgs& args)
    : teilmodellklasse(error, stream, args) {
  if (error != 0 || zoneSet.codeToIndex == nullptr) return;
  try {
    if (IsOn()) {
      *out << "file " << "expokorr" << ", compiled at " << __DATE__ << ", " << __TIME__ << "\n";
      ReadSection();
      LinkGrids();
    }
    if (const int32_t t = FindGrid(gridname::Temperature); t != 0) {
      temperature = gridStore[t].data;
      temperatureIndex = t;
    }
    if (IsOn()) {
      radiationIndex = TakeFreeEntry("");
      radiationCorrection = NewOwnGrid();
      RegisterGrid(radiationIndex, exkorrName, radiationCorrection, nullptr, 1,
                   gridname::RadiationCorrection, exkorrCode);
      // The store fills from entry 1 without gaps, so the next one is free.
      shadow = NewOwnGrid();
      RegisterGrid(radiationIndex + 1, shapeName, shadow, nullptr, 1, gridname::Shadow, shapeCode);
      shadowIndex = radiationIndex + 1;
      stepCounter = recomputeInterval;
      PrepareTerrain();
      if ((method == 2 || method == 4) && temperature != nullptr) {
        corrTemperatureIndex = TakeFreeEntry(" fuer Tkorr");
        corrTemperature = NewOwnGrid();
        RegisterGrid(corrTemperatureIndex, tkorrName, corrTemperature, nullptr, 1,
                     gridname::CorrTemperature, tkorrCode);
      }
    }
    // A daily or longer step keeps its own night temperature, a copy of the
    // temperature made at the start of every step.
    if (interval > 720 && temperature != nullptr) {
      temperatureNightIndex = TakeFreeEntry(" fuer Tnacht");
      temperatureNight = NewMatrix(1, nrows, 1, ncols);
      RegisterGrid(temperatureNightIndex, "$$temperature_night$$", temperatureNight, nullptr, 1,
                   gridname::TemperatureNight, 0);
      for (int32_t r = 1; r <= nrows; ++r)
        for (int32_t c = 1; c <= ncols; ++c)
          temperatureNight[r][c] = gridStore[1].data[r][c] != nodata ? temperature[r][c] : nodata;
    }
  } catch (const ErrorCode& e) {
    error = e.value;
  } catch (...) {
    error = errcode::OtherException;
  }
}

void expokorrklasse::ReadSection() {
  std::FILE* f = controlFile;
  ReadValue(f, method, "methode of correction for ", line1);
  ReadValue(f, tkorrName, "name of the TKORR-Grid for", line1);
  ReadWritegrid(f, tkorrCode, "Writegrid EXKORR for ", line1, tkorrName);
  ReadValue(f, spread, "spreizfaktor for Tkorr for ", line1);
  ReadValue(f, exkorrName, "name of the EXKORR-Grids for", line1);
  ReadWritegrid(f, exkorrCode, "Writegrid EXKORR for ", line1, exkorrName);
  ReadValue(f, shapeName, "name of the SHAPE-Grid for", line1);
  ReadWritegrid(f, shapeCode, "Writegrid SHAPE for ", line1, shapeName);
  ReadValue(f, recomputeInterval, "number if timesteps for ", line1);
  ReadValue(f, substeps, "number of splittings for ", line1);
  if (method < 1 || method > 4) method = 2;
  const int rc = std::fclose(controlFile);
  controlFile = nullptr;
  if (rc != 0) {
    *out << "error closing control file " << controlFileName << "\n";
    throw ErrorCode(11);
  }
  // Each computing step is divided into this many sub-steps: none would
  // divide by zero.
  if (substeps < 1) {
    *out << "number of splittings for " << objectName << " is " << substeps
         << ", but must be at least 1\n";
    throw ErrorCode(10);
  }
  // A sub-step shorter than a minute means nothing, and every sub-step
  // costs a shadow tracing and may write a grid.
  if (static_cast<double>(substeps) > std::floor(static_cast<double>(interval)))
    ValueRangeError("number of splittings for ", substeps,
                    "at most the " + std::to_string(static_cast<int64_t>(interval)) +
                        " minutes of the step");
}

void expokorrklasse::LinkGrids() {
  elevation = gridStore[GetGridIndex(gridname::ElevationModel)].data;
  slopeAspect = gridStore[GetGridIndex(gridname::SlopeAspect)].data;
  slopeAngle = gridStore[GetGridIndex(gridname::SlopeAngle)].data;
  if (const int32_t s = FindGrid(gridname::SunshineDuration); s != 0) sunshine = gridStore[s].data;
}

int32_t expokorrklasse::TakeFreeEntry(std::string_view what) {
  const int32_t i = FirstFreeGridIndex();
  if (i >= kGridStoreLimit) {
    *out << "kein freies Grid mehr" << what << ", gridmaxanzahl hoeher als " << kGridStoreLimit
         << " setzen!\n";
    throw ErrorCode(errcode::GridStoreFull);
  }
  return i;
}

FloatMatrix expokorrklasse::NewOwnGrid() {
  FloatMatrix m = NewMatrix(1, nrows, 1, ncols);
  for (int32_t r = 1; r <= nrows; ++r)
    for (int32_t c = 1; c <= ncols; ++c) m[r][c] = zoneGrid[r][c] == nodata ? nodata : 0.0f;
  return m;
}

// Cosines and sines of slope and aspect once per cell; a cell without slope,
// aspect or elevation counts as flat and starts no ray.
void expokorrklasse::PrepareTerrain() {
  const size_t cells = static_cast<size_t>(nrows) * static_cast<size_t>(ncols);
  // flat: cos 1, sin 0
  terrain.cosSlope.assign(cells, 1);
  terrain.sinSlope.assign(cells, 0);
  terrain.cosAspect.assign(cells, 1);
  terrain.sinAspect.assign(cells, 0);
  startsRay.assign(cells, 0);
  // Each row its own cells, side by side; the highest elevation is found
  // per row, then over the rows (a maximum is the same in any order).
  std::vector<float> rowHighest(static_cast<size_t>(nrows) + 1, -1e10f);
  ParallelRows(
      nrows,
      [&](int32_t r) {
        float highest = -1e10f;
        for (int32_t c = 1; c <= ncols; ++c) {
          const float z = elevation[r][c];
          if (z != nodata && z > highest) highest = z;
          const float slope = slopeAngle[r][c];
          const float aspect = slopeAspect[r][c];
          if (zoneGrid[r][c] == nodata || z == nodata || slope == nodata || aspect == nodata)
            continue;
          const size_t k =
              static_cast<size_t>(r - 1) * static_cast<size_t>(ncols) + static_cast<size_t>(c - 1);
          const float slopeRadians = static_cast<float>(slope * pi / 180);
          const float aspectRadians = static_cast<float>(aspect * pi / 180);
          terrain.cosSlope[k] = std::cos(static_cast<double>(slopeRadians));
          terrain.sinSlope[k] = std::sin(static_cast<double>(slopeRadians));
          terrain.cosAspect[k] = std::cos(static_cast<double>(aspectRadians));
          terrain.sinAspect[k] = std::sin(static_cast<double>(aspectRadians));
          startsRay[k] = 1;
        }
        rowHighest[static_cast<size_t>(r)] = highest;
      },
      Parallel());
  float highest = -1e10f;
  for (int32_t r = 1; r <= nrows; ++r)
    if (rowHighest[static_cast<size_t>(r)] > highest) highest = rowHighest[static_cast<size_t>(r)];
  terrainShadow = TerrainShadow{elevation, zoneGrid, &startsRay, nrows, ncols,
                                cellsize,  highest,  nodata,     {},    {}, {}};
  terrainShadow.FindHighs();
  // Sets for two batches as long as they fit the bytes.
  const size_t setBytes = cells * sizeof(int32_t) + terrainShadow.FlatCells();
  rayBatchSize = std::clamp<size_t>(kRayBufferBytes / (2 * setBytes), 1, kMostBatch);
  rays.clear();
  rays.resize(2 * rayBatchSize);
  HaveRayBuffers(0);
  domainBefore.assign(static_cast<size_t>(nrows) + 2, 0);
  for (int32_t r = 1; r <= nrows; ++r) {
    int64_t n = 0;
    const RowExtent e = Extent(r);
    for (int32_t c = e.first; c <= e.last; ++c) n += zoneGrid[r][c] != nodata;
    domainBefore[static_cast<size_t>(r) + 1] = domainBefore[static_cast<size_t>(r)] + n;
  }
  plan.assign(static_cast<size_t>(substeps), SubStep{});
  daySteps.reserve(static_cast<size_t>(substeps));
  planes = std::min(substeps, kMostPlanes);
  shadeBitsRow = terrainShadow.BitsBytes();
  shadeBits.assign(static_cast<size_t>(planes) * (static_cast<size_t>(nrows) + 1) * shadeBitsRow,
                   0);
  // clearing, per sub-step three pieces at most, and the division
  rowWork.reserve(3 * static_cast<size_t>(substeps) + 2);
  waitingWork.reserve(rowWork.capacity());
}

FloatMatrix expokorrklasse::GetRadiationCorrection() const {
  return moduleSwitch == 1 ? radiationCorrection : nullptr;
}

// The domain cells of a row lie within its extent; without extents, the
// whole row.
RowExtent expokorrklasse::Extent(int32_t row) const {
  return rowExtents != nullptr ? rowExtents[row] : RowExtent{1, ncols};
}

bool expokorrklasse::Parallel() const {
  return parallelrows::WorthATeam(static_cast<double>(nrows) * ncols);
}

void expokorrklasse::TimeStep(int64_t hour, int64_t day, int64_t month, int64_t year) {
  if (temperatureNight != nullptr)
    ParallelRows(nrows, [&](int32_t row) { CopyNightTemperatureRow(row); }, Parallel());
  if (!IsOn()) return;
  if (stepCounter < recomputeInterval) {
    // The factor waits for the recompute interval; the temperature follows
    // this step's weather, and the grids are output with this step's date.
    ++stepCounter;
    currentDate = StepDate{hour, day, month, year};
    progress.Note(currentDate);  // a step all the same, for the progress interval
  } else {
    stepCounter = 1;
    teilmodellklasse::TimeStep(hour, day, month, year);
    ComputeFactors(hour, day, month);
  }
  CorrectTemperature();
  OutputGrids();
}

void expokorrklasse::NameCarriedState(CarriedState& carried) {
  if (!IsOn() || recomputeInterval <= 1) return;
  carried.AddGrid(std::string(gridname::RadiationCorrection), radiationCorrection, nrows, ncols,
                  nodata, 0, CarriedState::kAny);
  carried.AddInt("radiation_correction_steps", &stepCounter, 1, recomputeInterval);
  carried.AddFloats("radiation_correction_flat_sum", &flatSum, 1, 0, CarriedState::kAny);
  carried.AddFloats("radiation_correction_weight", &temperatureWeight, 1, 0, 1);
}

void expokorrklasse::CopyNightTemperatureRow(int32_t r) {
  for (int32_t c = rowExtents[r].first; c <= rowExtents[r].last; ++c)
    temperatureNight[r][c] = temperature[r][c];
}

void expokorrklasse::ComputeFactors(int64_t hour, int64_t day, int64_t month) {
  const int d0 = static_cast<int>(day), m0 = static_cast<int>(month);
  const float reciprocal = 1.0f / static_cast<float>(substeps);
  flatSum = 0;
  double sunrise = 0, sunset = 0;
  SunriseSunset(d0, m0, sunrise, sunset, solar.latitude, solar.longitude);

  const gridinfo& shadowEntry = gridStore[shadowIndex];
  const bool writeShadow = shadowEntry.writeMode == 1 || shadowEntry.writeMode == 2;

  // The sun of every sub-step first: it does not depend on the cells.
  const float stepEnd = static_cast<float>(hour) + minToIntEnd / 60 + timeShift;
  const float stepLength = interval / 60;
  const float length = stepLength / static_cast<float>(substeps);
  float centre = rk::FirstCentre(stepEnd, stepLength, substeps);
  // Exactly the configured number of sub-steps, however short they are.
  for (int32_t k = 0; k < substeps; ++k) {
    sunrise = std::fmod(24 + sunrise, 24);
    sunset = std::fmod(24 + sunset, 24);
    const rk::SubStepDaylight light = rk::Daylight(centre, length, sunrise, sunset);
    daylight.nightBefore = light.nightBefore;
    daylight.nightAfter = light.nightAfter;
    daylight.nightFraction = light.nightFraction;
    daylight.dayFraction = light.dayFraction;
    daylight.nightFlag = light.nightFlag;
    SubStep& step = plan[static_cast<size_t>(k)];
    step.sky = rk::SubStepSky{};
    step.traced = false;
    step.plane = -1;
    step.gridShadow = writeShadow || k + 1 == substeps;
    step.aim = TerrainShadow::Aim{};
    rk::SubStepSky& sky = step.sky;
    if (light.nightFlag == 0) {
      SunPosition(d0, m0, sunAzimuth, sunElevation, solar.latitude, solar.longitude,
                  light.sunHour);
      sunZenith = pi / 2 - sunElevation;
      sky.cosZenith = std::cos(sunZenith);
      sky.sinZenith = std::sin(sunZenith);
      sky.cosAzimuth = std::cos(sunAzimuth);
      sky.sinAzimuth = std::sin(sunAzimuth);
      sky.radiation =
          rk::ClearSkyRadiation(length, light.dayFraction, sunElevation, sky.cosZenith);
      sky.nightFlag = 0;
      step.azimuth = sunAzimuth;
      step.elevation = sunElevation;
      // A sun too low to give radiation adds 0 to every cell, shaded or
      // not, and the sub-steps after it set the whole shadow again: its
      // long rays are walked only where its shadow is written or is the
      // step's last.
      const bool seen = sky.radiation != 0 || writeShadow || k + 1 == substeps;
      if ((method == 1 || method == 2) && seen) {
        step.traced = true;
        step.aim = terrainShadow.AimAt(sunAzimuth, sunElevation, &step.moves);
      }
    }
    flatSum = static_cast<float>(flatSum + sky.radiation * sky.cosZenith);
    centre = rk::NextCentre(centre, reciprocal, stepLength);
  }
  temperatureWeight = flatSum > 0 ? 1.0f : 0.0f;

  // Then the cells, sub-step after sub-step in each cell, unless they were
  // kept from the same sun.
  const bool keeps = sunshine == nullptr && !writeShadow;
  const int64_t key = (month * 100 + day) * 100 + hour;
  if (keeps) {
    SunOfPlan();
    if (TakeKept(key)) return;
  }
  // Every traced sub-step walks all rows below, so its recall may take
  // this step's rays.
  for (SubStep& step : plan)
    if (step.traced) terrainShadow.Remember(step.aim, step.recall);
  // The rays of a batch of low-sun sub-steps are walked in one row loop
  // beside the rest of the row work, and their paths are marked following
  // its rows. The work of the batch's first sub-step and of those after it
  // waits for the marks, and goes in the row loop of the next batch, or in
  // one of its own. Within each row the work keeps the order of the
  // sub-steps, so each cell adds the same terms in the same order.
  rowWork.clear();
  waitingWork.clear();
  rayBatch.clear();
  daySteps.clear();
  // With radiation in any sub-step, the first AddDays clears the sums
  // and, where it is the last and the flat surface has a sum, divides them:
  // the factor rows are read once for all of it.
  bool anyDay = false;
  for (const SubStep& step : plan)
    anyDay = anyDay || (step.sky.nightFlag == 0 && step.sky.radiation != 0);
  if (!anyDay) rowWork.push_back(RowWork{RowWork::Clear, 0, 0});
  int32_t firstDay = 0;  // the first day sub-step whose radiation is not added yet
  const auto addDays = [&](bool last) {
    const int32_t n = static_cast<int32_t>(daySteps.size()) - firstDay;
    if (n == 0) return false;
    const bool divides = last && flatSum > 0;
    const uint8_t ends = static_cast<uint8_t>((firstDay == 0 ? RowWork::kClears : 0) |
                                              (divides ? RowWork::kDivides : 0));
    (rayBatch.empty() ? rowWork : waitingWork)
        .push_back(RowWork{RowWork::AddDays, firstDay, n, ends});
    firstDay += n;
    return divides;
  };
  size_t firstSet = 0;
  // Beyond the threads a batch only takes memory: its paths follow the rows
  // on the threads that finish chunks.
  const int32_t threads = parallelrows::LoopThreads();
  const size_t batchSize = Parallel() ? std::clamp<size_t>(static_cast<size_t>(threads), 1,
                                                             rayBatchSize)
                                      : 1;
  const auto release = [&] {
    if (rayBatch.empty()) return;
    FlushRowWorkMarking(firstSet);
    rayBatch.clear();
    rowWork.swap(waitingWork);
    firstSet = rayBatchSize - firstSet;
  };
  for (int32_t k = 0; k < substeps; ++k) {
    SubStep& step = plan[static_cast<size_t>(k)];
    // A day sub-step without radiation adds +0 or -0 to sums that are +0
    // or above: none of its bits count.
    if (step.sky.nightFlag == 0 && step.sky.radiation != 0) {
      if (static_cast<int32_t>(daySteps.size()) - firstDay == planes) addDays(false);
      step.plane = static_cast<int32_t>(daySteps.size()) - firstDay;
      daySteps.push_back(k);
    }
    if (step.traced && step.aim.lowSun) {
      if (rayBatch.size() == batchSize ||
          (!rayBatch.empty() &&
           plan[static_cast<size_t>(rayBatch[0])].aim.rowStep != step.aim.rowStep))
        release();
      const size_t set = firstSet + rayBatch.size();
      HaveRayBuffers(set);
      rowWork.push_back(RowWork{RowWork::Trace, k, static_cast<int32_t>(set)});
      rayBatch.push_back(k);
      waitingWork.push_back(RowWork{RowWork::Add, k, static_cast<int32_t>(set)});
    } else {
      (rayBatch.empty() ? rowWork : waitingWork).push_back(RowWork{RowWork::SubStepAll, k, 0});
    }
    if (writeShadow) {
      release();
      FlushRowWork();
      WriteSubStepShadow(k);
    }
  }
  if (!addDays(true))
    (rayBatch.empty() ? rowWork : waitingWork).push_back(RowWork{RowWork::Divide, 0, 0});
  release();
  FlushRowWork();
  if (keeps) Keep(key);
}

void expokorrklasse::SunOfPlan() {
  sunKey.clear();
  for (const SubStep& step : plan) {
    const rk::SubStepSky& s = step.sky;
    sunKey.insert(sunKey.end(), {s.cosZenith, s.sinZenith, s.cosAzimuth, s.sinAzimuth,
                                 static_cast<double>(s.radiation),
                                 static_cast<double>(s.nightFlag), step.azimuth, step.elevation,
                                 step.traced ? 1.0 : 0.0});
  }
  sunKey.push_back(static_cast<double>(flatSum));
}

bool expokorrklasse::TakeKept(int64_t key) {
  const auto found = keptSteps.find(key);
  if (found == keptSteps.end()) return false;
  const KeptStep& kept = found->second;
  // bit for bit, so that any difference of the sun counts
  if (kept.sun.size() != sunKey.size() ||
      std::memcmp(kept.sun.data(), sunKey.data(), sunKey.size() * sizeof(double)) != 0)
    return false;
  ParallelRows(
      nrows,
      [&](int32_t row) {
        const RowExtent e = Extent(row);
        const float* zone = zoneGrid[row];
        float* factor = radiationCorrection[row];
        float* shade = shadow[row];
        size_t k = static_cast<size_t>(domainBefore[static_cast<size_t>(row)]);
        for (int32_t c = e.first; c <= e.last; ++c) {
          if (zone[c] == nodata) continue;
          factor[c] = kept.factor[k];
          const bool shaded = !kept.shaded.empty() && ((kept.shaded[k / 8] >> (k % 8)) & 1) != 0;
          shade[c] = shaded ? 1.0f : 0.0f;
          ++k;
        }
      },
      Parallel());
  return true;
}

void expokorrklasse::Keep(int64_t key) {
  // Nothing to gain on a step without daylight; and only a day and hour the
  // run meets again.
  bool day = false;
  for (const SubStep& step : plan) day = day || step.sky.nightFlag == 0;
  if (!day) return;
  const StepDate& d = currentDate;
  const auto later = [](int64_t y, const StepDate& a, const StepDate& b) {
    if (y != b.year) return y > b.year;
    if (a.month != b.month) return a.month > b.month;
    if (a.day != b.day) return a.day > b.day;
    return a.hour > b.hour;
  };
  if (later(d.year + 1, d, endDate)) return;
  if (keptSteps.size() >= kKeptSteps && keptSteps.count(key) == 0) return;
  KeptStep kept;
  kept.sun = sunKey;
  const size_t cells = static_cast<size_t>(domainBefore[static_cast<size_t>(nrows) + 1]);
  kept.factor.resize(cells);
  keptShade.resize(cells);
  // Row by row side by side, each row at its own place: domainBefore gives
  // where its domain cells start.
  std::atomic<bool> holds{true};
  ParallelRows(
      nrows,
      [&](int32_t r) {
        const RowExtent e = Extent(r);
        size_t k = static_cast<size_t>(domainBefore[static_cast<size_t>(r)]);
        for (int32_t c = e.first; c <= e.last; ++c) {
          if (zoneGrid[r][c] == nodata) continue;
          const float s = shadow[r][c];
          if (s != 0 && s != 1) holds.store(false, std::memory_order_relaxed);
          keptShade[k] = s == 1 ? 1 : 0;
          kept.factor[k] = radiationCorrection[r][c];
          ++k;
        }
      },
      Parallel());
  if (!holds.load()) return;  // a Shadow the bits cannot hold
  std::vector<uint8_t> shaded((cells + 7) / 8, 0);
  bool anyShaded = false;
  for (size_t k = 0; k < cells; ++k) {
    shaded[k / 8] = static_cast<uint8_t>(shaded[k / 8] | (keptShade[k] << (k % 8)));
    anyShaded = anyShaded || keptShade[k] != 0;
  }
  if (anyShaded) kept.shaded = std::move(shaded);
  keptSteps[key] = std::move(kept);
}

void expokorrklasse::FlushRowWork() {
  if (rowWork.empty()) return;
  ParallelRows(nrows, [&](int32_t row) { RunRowWork(row); }, Parallel());
  rowWork.clear();
}

void expokorrklasse::HaveRayBuffers(size_t b) {
  RayBuffers& r = rays[b];
  if (!r.steps.empty()) return;
  r.steps.resize(static_cast<size_t>(nrows) * static_cast<size_t>(ncols));
  r.spans.assign(2 * (static_cast<size_t>(nrows) + 1), 0);
  r.blocked.assign((static_cast<size_t>(nrows) + 1) * terrainShadow.BlockedBitsRow(), 0);
  r.marks.resize(terrainShadow.FlatCells());
}

void expokorrklasse::FlushRowWorkMarking(size_t firstSet) {
  const TerrainShadow::Aim& first = plan[static_cast<size_t>(rayBatch[0])].aim;
  // The rays' blocked steps of a row are all its paths need of the tracing.
  ParallelRowsFollowed(
      nrows, [&](int32_t n) { RunRowWork(terrainShadow.RowInRayOrder(first, n)); },
      static_cast<int32_t>(rayBatch.size()),
      [&](int32_t f, int32_t from, int32_t to) {
        RayBuffers& r = rays[firstSet + static_cast<size_t>(f)];
        // Cleared by the follower, not by the rows: the paths of a row mark
        // the rows ahead of it.
        if (from == 1) std::fill(r.marks.begin(), r.marks.end(), uint8_t{0});
        terrainShadow.ShadePaths(plan[static_cast<size_t>(rayBatch[static_cast<size_t>(f)])].aim,
                                 r.steps.data(), r.marks.data(), r.spans.data(), from, to,
                                 r.blocked.data());
      },
      Parallel());
  rowWork.clear();
}

void expokorrklasse::ClearMarksRow(int32_t row, int32_t buffer) {
  uint8_t* marks =
      rays[buffer].marks.data() + static_cast<size_t>(row) * static_cast<size_t>(ncols + 2);
  std::fill(marks + 1, marks + 1 + ncols, uint8_t{0});
}

void expokorrklasse::ClearShadowRow(int32_t row) {
  const RowExtent e = Extent(row);
  const float* zone = zoneGrid[row];
  float* shade = shadow[row];
  const float none = nodata;
  for (int32_t c = e.first; c <= e.last; ++c) shade[c] = zone[c] != none ? 0.0f : shade[c];
}

TALVO_WIDE_CLONES void expokorrklasse::KeepShadeBitsRow(int32_t row, int32_t plane) {
  const RowExtent e = Extent(row);
  if (e.first > e.last) return;
  const float* shade = shadow[row];
  uint8_t* bits = ShadeBits(plane, row);
  // the bytes the extent fills in part, a cell at a time
  const auto partByte = [&](int32_t b) {
    const int32_t from = std::max(8 * b + 1, e.first), to = std::min(8 * b + 8, e.last);
    uint32_t byte = 0;
    for (int32_t c = from; c <= to; ++c)
      byte |= static_cast<uint32_t>(shade[c] >= 0.5f) << ((c - 1) % 8);
    bits[b] = static_cast<uint8_t>(byte);
  };
  const int32_t firstWhole = (e.first + 6) / 8, lastWhole = e.last / 8 - 1;
  if (firstWhole > lastWhole) {
    for (int32_t b = (e.first - 1) / 8; b <= (e.last - 1) / 8; ++b) partByte(b);
    return;
  }
  if ((e.first - 1) % 8 != 0) partByte((e.first - 1) / 8);
  // Eight cells at a time: their tests as bytes of 0 or 1, gathered into
  // the top byte by one product (the eight shifted copies do not overlap).
  using Floats8 = float __attribute__((vector_size(32)));
  using Ints8 = int32_t __attribute__((vector_size(32)));
  using Bytes8 = uint8_t __attribute__((vector_size(8)));
  for (int32_t b = firstWhole; b <= lastWhole; ++b) {
    Floats8 v;
    std::memcpy(&v, shade + 8 * b + 1, sizeof v);
    const Ints8 shaded = v >= 0.5f;
    const Bytes8 ones = __builtin_convertvector(shaded & 1, Bytes8);
    uint64_t word;
    std::memcpy(&word, &ones, sizeof word);
    bits[b] = static_cast<uint8_t>((word * 0x0102040810204080ull) >> 56);
  }
  if (e.last % 8 != 0) partByte((e.last - 1) / 8);
}

// Each piece reads and writes only this row of the shadow and factor grids
// (the rays read the elevation model), so rows are independent.
void expokorrklasse::RunRowWork(int32_t row) {
  const RowExtent e = Extent(row);
  const float* zone = zoneGrid[row];
  float* factor = radiationCorrection[row];
  const float none = nodata, sum = flatSum;  // copies the stores cannot alias
  bool shadowClear = false;  // this row's shadow is 0 already
  for (const RowWork& work : rowWork) {
    const SubStep& step = plan[static_cast<size_t>(work.k)];
    switch (work.kind) {
      case RowWork::Clear:
        // selects, not branches: the loops run side by side
        for (int32_t c = e.first; c <= e.last; ++c) factor[c] = zone[c] != none ? 0.0f : factor[c];
        break;
      case RowWork::Trace:
        terrainShadow.BlockedRow(step.aim, row, rays[work.buffer].steps.data(),
                                 rays[work.buffer].spans.data(), rays[work.buffer].blocked.data());
        break;
      case RowWork::Add:
        // every domain cell of the row set, none needs clearing first
        if (!step.gridShadow) {
          // a day sub-step: its bits alone
          terrainShadow.MarkRowBits(rays[work.buffer].marks.data(), row,
                                    ShadeBits(step.plane, row));
          break;
        }
        terrainShadow.MarkRow(rays[work.buffer].marks.data(), row, e.first, e.last, shadow);
        shadowClear = false;
        if (step.plane >= 0) KeepShadeBitsRow(row, step.plane);
        break;
      case RowWork::SubStepAll:
        if (!step.gridShadow) {
          // the Shadow grid left as it is: only a day sub-step's bits count
          if (step.plane < 0) break;
          uint8_t* bits = ShadeBits(step.plane, row);
          if (step.traced)
            terrainShadow.ShadeRowBits(step.aim, row, bits);
          else
            std::memset(bits, 0, shadeBitsRow);
          break;
        }
        if (!shadowClear) ClearShadowRow(row);
        shadowClear = true;
        if (step.traced) {
          terrainShadow.ShadeRow(step.aim, row, shadow);
          shadowClear = false;
        }
        if (step.plane >= 0) KeepShadeBitsRow(row, step.plane);
        break;
      case RowWork::AddDays:
        AddDaysRow(row, work.k, work.buffer, work.ends);
        break;
      case RowWork::Divide:
        if (flatSum > 0) {
          // every cell divided and the domain's quotients kept: a choice of
          // bits the loop runs side by side
          for (int32_t c = e.first; c <= e.last; ++c)
            factor[c] = lanes::ChooseBits(zone[c] != none, factor[c] / sum, factor[c]);
        } else {
          for (int32_t c = e.first; c <= e.last; ++c)
            factor[c] = zone[c] != none ? 0.0f : factor[c];
        }
        break;
    }
  }
}

void expokorrklasse::TraceShadow(double azimuth, double elevationAngle) {
  const TerrainShadow::Aim aim = terrainShadow.AimAt(azimuth, elevationAngle, &traceMoves);
  if (!aim.lowSun) {
    ParallelRows(nrows, [&](int32_t row) { terrainShadow.ShadeRow(aim, row, shadow); }, Parallel());
    return;
  }
  ParallelRows(
      nrows,
      [&](int32_t row) {
        ClearMarksRow(row, 0);
        terrainShadow.BlockedRow(aim, row, rays[0].steps.data(), rays[0].spans.data(),
                                 rays[0].blocked.data());
      },
      Parallel());
  terrainShadow.ShadePaths(aim, rays[0].steps.data(), rays[0].marks.data(), rays[0].spans.data(),
                           1, INT32_MAX, rays[0].blocked.data());
  ParallelRows(
      nrows,
      [&](int32_t row) {
        const RowExtent e = Extent(row);
        terrainShadow.MarkRow(rays[0].marks.data(), row, e.first, e.last, shadow);
      },
      Parallel());
}

// Always inlined: no call passes the wide vectors (see core/Lanes.h). The
// compiler gives its note on their calling convention where it emits the
// wide-vector clones, at the end of the file, so it stays off from here on.
#pragma GCC diagnostic ignored "-Wpsabi"

namespace {

// The day contributions of the cells from c on, one lane a cell, added to
// their sums; cells outside the domain (outside: nodata in every lane) add
// 0, which leaves their nodata as it is. The float values compared in
// double are the same tests. Without a sunshine grid no cell is overcast.
template <bool kSunshine, class D>
inline __attribute__((always_inline)) void AddDayContributions(
    const rk::SkyLanes<D>& sky, int32_t c, const double* cosSlopes, const double* sinSlopes,
    const double* cosAspects, const double* sinAspects, const float* shade, const float* sun,
    const float* zone, const D& outside, float* factor) {
  using F = lanes::FloatsOf<D>;
  using lanes::Load;
  using lanes::Wide;
  const D sunshine = kSunshine ? Wide(Load<F>(sun + c)) : lanes::Broadcast<D>(1);
  const D lit = rk::DayContributionOf(sky, Load<D>(cosSlopes + c), Load<D>(sinSlopes + c),
                                      Load<D>(cosAspects + c), Load<D>(sinAspects + c),
                                      Wide(Load<F>(shade + c)),
                                      sunshine < static_cast<double>(0.1f));
  const F add = lanes::Narrow(lanes::Select(Wide(Load<F>(zone + c)) != outside, lit, D{}));
  lanes::Store(factor + c, Load<F>(factor + c) + add);
}

// The cells first..last of a row, side by side where the lanes are on.
template <bool kSunshine>
inline __attribute__((always_inline)) void AddDayContributionsRow(
    const rk::SubStepSky& s, float cap, int32_t first, int32_t last, const double* cosSlopes,
    const double* sinSlopes, const double* cosAspects, const double* sinAspects,
    const float* shade, const float* sun, const float* zone, float none, float* factor) {
  int32_t c = first;
  if (lanes::SideBySide()) {
    const rk::SkyLanes<lanes::Doubles> wide = rk::SkyLanesOf<lanes::Doubles>(s, cap);
    const lanes::Doubles outside = lanes::Broadcast<lanes::Doubles>(none);
    for (; c + lanes::kWidth - 1 <= last; c += lanes::kWidth)
      AddDayContributions<kSunshine>(wide, c, cosSlopes, sinSlopes, cosAspects, sinAspects,
                                     shade, sun, zone, outside, factor);
  }
  const rk::SkyLanes<double> one = rk::SkyLanesOf<double>(s, cap);
  for (; c <= last; ++c)
    AddDayContributions<kSunshine>(one, c, cosSlopes, sinSlopes, cosAspects, sinAspects, shade,
                                   sun, zone, static_cast<double>(none), factor);
}

// 1 in the lanes of the cells from c on whose bit is set, else 0: a
// shadow value the contribution takes as the Shadow grid's.
template <class D>
inline __attribute__((always_inline)) D ShadowOfBits(const uint8_t* bits, int32_t c) {
  if constexpr (lanes::kScalar<D>) {
    return ((bits[(c - 1) / 8] >> ((c - 1) % 8)) & 1) != 0 ? 1.0 : 0.0;
  } else {
    using Words = uint64_t __attribute__((vector_size(8 * lanes::kWidth)));
    static_assert(lanes::kWidth == 4);
    uint32_t word;
    std::memcpy(&word, bits + (c - 1) / 8, sizeof word);
    const uint64_t w = word >> ((c - 1) % 8);
    const Words lane = Words{w, w, w, w} & Words{1, 2, 4, 8};
    return lanes::Select(lane != 0, lanes::Broadcast<D>(1), D{});
  }
}

// The day contributions of the cells from c on of n day sub-steps, added to
// their sums in the sub-steps' order, as AddDayContributions of each.
template <bool kSunshine, class D>
inline __attribute__((always_inline)) void AddDaysContributions(
    const rk::SkyLanes<D>* skies, int32_t n, const uint8_t* bits, size_t planeBytes, int32_t c,
    const double* cosSlopes, const double* sinSlopes, const double* cosAspects,
    const double* sinAspects, const float* sun, const float* zone, const D& outside,
    bool clears, bool divides, float flatSum, float* factor) {
  using F = lanes::FloatsOf<D>;
  using lanes::Load;
  using lanes::Wide;
  const D sunshine = kSunshine ? Wide(Load<F>(sun + c)) : lanes::Broadcast<D>(1);
  const auto overcast = sunshine < static_cast<double>(0.1f);
  const F zones = Load<F>(zone + c);
  const auto inside = Wide(zones) != outside;
  const auto insideFloats = zones != lanes::Narrow(outside);
  const D cosSlope = Load<D>(cosSlopes + c), sinSlope = Load<D>(sinSlopes + c);
  const D cosAspect = Load<D>(cosAspects + c), sinAspect = Load<D>(sinAspects + c);
  F sum = Load<F>(factor + c);
  if (clears) sum = lanes::Select(insideFloats, F{}, sum);
  for (int32_t p = 0; p < n; ++p) {
    const D shade = ShadowOfBits<D>(bits + static_cast<size_t>(p) * planeBytes, c);
    const D lit =
        rk::DayContributionOf(skies[p], cosSlope, sinSlope, cosAspect, sinAspect, shade, overcast);
    sum = sum + lanes::Narrow(lanes::Select(inside, lit, D{}));
  }
  // the factor: the domain's sums over the flat surface's
  if (divides) sum = lanes::Select(insideFloats, sum / lanes::Broadcast<F>(flatSum), sum);
  lanes::Store(factor + c, sum);
}

template <bool kSunshine>
inline __attribute__((always_inline)) void AddDaysContributionsRow(
    const rk::SubStepSky* const* skies, int32_t n, const uint8_t* bits, size_t planeBytes,
    int32_t first, int32_t last, const double* cosSlopes, const double* sinSlopes,
    const double* cosAspects, const double* sinAspects, const float* sun, const float* zone,
    float none, bool clears, bool divides, float flatSum, float* factor) {
  std::array<rk::SkyLanes<double>, 32> one;
  for (int32_t p = 0; p < n; ++p) {
    const rk::SubStepSky& s = *skies[p];
    one[static_cast<size_t>(p)] =
        rk::SkyLanesOf<double>(s, rk::CapOf(s));
  }
  int32_t c = first;
  if (lanes::SideBySide()) {
    std::array<rk::SkyLanes<lanes::Doubles>, 32> wide;
    for (int32_t p = 0; p < n; ++p) {
      const rk::SubStepSky& s = *skies[p];
      wide[static_cast<size_t>(p)] =
          rk::SkyLanesOf<lanes::Doubles>(s, rk::CapOf(s));
    }
    const lanes::Doubles outside = lanes::Broadcast<lanes::Doubles>(none);
    for (; c + lanes::kWidth - 1 <= last; c += lanes::kWidth)
      AddDaysContributions<kSunshine>(wide.data(), n, bits, planeBytes, c, cosSlopes, sinSlopes,
                                      cosAspects, sinAspects, sun, zone, outside, clears, divides,
                                      flatSum, factor);
  }
  for (; c <= last; ++c)
    AddDaysContributions<kSunshine>(one.data(), n, bits, planeBytes, c, cosSlopes, sinSlopes,
                                    cosAspects, sinAspects, sun, zone, static_cast<double>(none),
                                    clears, divides, flatSum, factor);
}

}  // namespace

TALVO_WIDE_CLONES void expokorrklasse::AddDaysRow(int32_t row, int32_t from, int32_t n,
                                                 uint8_t ends) {
  const bool clears = (ends & RowWork::kClears) != 0, divides = (ends & RowWork::kDivides) != 0;
  const float sum = flatSum;  // a copy the factor stores cannot alias
  static_assert(kMostPlanes == 32);
  // Only sub-steps with radiation have a plane: every sub-step here adds.
  std::array<const rk::SubStepSky*, kMostPlanes> skies;
  for (int32_t p = 0; p < n; ++p)
    skies[static_cast<size_t>(p)] =
        &plan[static_cast<size_t>(daySteps[static_cast<size_t>(from + p)])].sky;
  const RowExtent e = Extent(row);
  const float none = nodata;
  const float* zone = zoneGrid[row];
  float* factor = radiationCorrection[row];
  const uint8_t* bits = ShadeBits(0, row);
  const size_t planeBytes = static_cast<size_t>(nrows + 1) * shadeBitsRow;
  const TerrainColumns::Row t = terrain.RowAt(row, ncols);
  if (sunshine != nullptr)
    AddDaysContributionsRow<true>(skies.data(), n, bits, planeBytes, e.first, e.last, t.cosSlope,
                                  t.sinSlope, t.cosAspect, t.sinAspect, sunshine[row], zone, none,
                                  clears, divides, sum, factor);
  else
    AddDaysContributionsRow<false>(skies.data(), n, bits, planeBytes, e.first, e.last,
                                   t.cosSlope, t.sinSlope, t.cosAspect, t.sinAspect, nullptr, zone,
                                   none, clears, divides, sum, factor);
}

// Every cell of the extent takes a sum: no branch in the loop.
TALVO_WIDE_CLONES void expokorrklasse::TimeStepRows(int32_t row, const rk::SubStepSky& sky) {
  // At night every contribution is 0, and adding 0 leaves the sums (never
  // -0) as they are.
  if (sky.nightFlag != 0) return;
  const RowExtent e = Extent(row);
  const rk::SubStepSky s = sky;  // a copy the factor stores cannot alias
  const float cap = rk::CapOf(s);
  const float none = nodata;
  const float* zone = zoneGrid[row];
  const float* shade = shadow[row];
  float* factor = radiationCorrection[row];
  const TerrainColumns::Row t = terrain.RowAt(row, ncols);
  if (sunshine != nullptr)
    AddDayContributionsRow<true>(s, cap, e.first, e.last, t.cosSlope, t.sinSlope, t.cosAspect,
                                 t.sinAspect, shade, sunshine[row], zone, none, factor);
  else
    AddDayContributionsRow<false>(s, cap, e.first, e.last, t.cosSlope, t.sinSlope, t.cosAspect,
                                  t.sinAspect, shade, nullptr, zone, none, factor);
}

void expokorrklasse::CorrectTemperature() {
  if (corrTemperature == nullptr) return;
  ParallelRows(nrows, [&](int32_t row) { CorrectTemperatureRow(row); }, Parallel());
}

void expokorrklasse::CorrectTemperatureRow(int32_t r) {
  const bool correct = sunshine != nullptr;
  if (!correct) {
    // the temperature itself on the domain: a select the loop runs side by side
    const float* zone = zoneGrid[r];
    const float* t = temperature[r];
    float* corrected = corrTemperature[r];
    const float none = nodata;
    for (int32_t c = rowExtents[r].first; c <= rowExtents[r].last; ++c)
      corrected[c] = zone[c] != none ? t[c] : none;
    return;
  }
  for (int32_t c = rowExtents[r].first; c <= rowExtents[r].last; ++c) {
    if (zoneGrid[r][c] == nodata) {
      corrTemperature[r][c] = nodata;
      continue;
    }
    const float t = temperature[r][c];
    corrTemperature[r][c] =
        correct ? rk::CorrectedTemperature(t, sunshine[r][c], radiationCorrection[r][c], spread,
                                           temperatureWeight, nodata)
                : t;
  }
}

// Sub-step shadows are current values only: written directly, dated with
// the hour 10 * hour + k, outside every aggregation and end-of-period test.
void expokorrklasse::WriteSubStepShadow(int32_t k) {
  const gridinfo& g = gridStore[shadowIndex];
  if (g.writeMode == 1) {
    WriteGrid(g.fileName, shadow);
  } else if (g.writeMode == 2) {
    StepDate dated = currentDate;
    dated.hour = 10 * currentDate.hour + k;
    WriteGrid(GridOutputName(g.fileName).Dated(dated), shadow);
  }
}

void expokorrklasse::OutputGrids() {
  if (corrTemperature != nullptr)
    GridOutputs({radiationIndex, corrTemperatureIndex, shadowIndex});
  else
    GridOutputs({radiationIndex, shadowIndex});
}

void expokorrklasse::ClearMemory() {
  const auto release = [this](FloatMatrix& grid, int32_t index) {
    if (grid == nullptr) return;
    FreeMatrix(grid, 1, nrows, 1, ncols);
    grid = nullptr;
    ReleaseGrid(index);
  };
  release(temperatureNight, temperatureNightIndex);
  release(corrTemperature, corrTemperatureIndex);
  release(shadow, shadowIndex);
  release(radiationCorrection, radiationIndex);
  terrain = TerrainColumns{};
  startsRay.clear();
  keptSteps.clear();
  rays.clear();
  plan.clear();
  teilmodellklasse::ClearMemory();
}
