#pragma once
#include <csignal>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/MachineLoad.h"
#include "core/StatisticTypes.h"
#include "core/StorageContentFile.h"
#include "core/SubmodelArgs.h"
#include "core/gridinfo.h"
#include "core/memory_handling.h"
#include "settings/ModelSettings.h"
#include "RunLock.h"
#include "StepPartTimes.h"

class defaultini;
class modelobject;
class meteointerpol;
class tracer_ini_class;
class precicorrclass;
class expokorrklasse;
class verdunstungsmodellklasse;
class schneemodellklasse;
class interzeptionsmodellklasse;
class infiltrationsmodellklasse;
class abflussmodellklasse;
class ModellApplication;
struct TracerRecord;

// Builds the interpolation object of meteorological variable `variable`
// (1..n) in grid-store entry `storeIndex`.
using InterpolatorFactory =
    std::function<std::unique_ptr<meteointerpol>(ModellApplication& app, int32_t variable,
                                                 int32_t storeIndex)>;

// One run: one control file from start-up through the time loop to the
// release. The constructor builds every object of the run in a fixed order
// and makes every hand-over; a failure throws its ErrorCode.
class ModellApplication : public memory_handling {
 public:
  ModellApplication(std::ostream& out, int argc, char** argv, int index,
                    InterpolatorFactory interpolators = {});
  ~ModellApplication() override;

  // The time loop; returns the interrupt flag (0, 1 or 99).
  virtual int32_t run();
  // Flushes the statistics of a completed start-up, releases and deletes
  // every object in a fixed order.
  virtual void ClearMemory();

  // Set from 0 to 1 by the keyboard-interrupt handler, so it is an atomic
  // signal-safe integer.
  volatile std::sig_atomic_t interruptFlag = 0;
  // Set by a caller that wants the time of each part of the loop.
  StepPartTimes* partTimes = nullptr;

  int32_t GetStatus() const { return status; }
  const ModelSettings& Settings() const { return settings; }
  gridinfo* GridStore() { return gridStore.data(); }
  const StepDate& CurrentDate() const { return date; }
  // The standard argument bundle of the sub-models, for section name.
  SubmodelArgs CommonArgs(const std::string& section);

 private:
  void StartUp(int argc, char** argv, int index);
  void ReleaseFailedStartUp() noexcept;
  // At the end of an application whose run failed (or was cancelled at
  // once) after its start-up: every object freed, nothing written (no
  // statistic rows, state or end-of-run grid) and nothing said.
  void ReleaseFailedRun() noexcept;
  // Looks up the soil model's four grids that the daily vegetation update
  // rescales; none while the soil module is off.
  void LinkSoilGrids();
  // A run that starts from the storage content file takes only state grids
  // that the file names as its own (71 for one that is not).
  void CheckStateGrids();
  // The glacier runoff storages go through the soil model's section of the
  // storage content file: restored from it after the start-up, handed to it
  // before the release.
  void RestoreGlacierStorages();
  // The models whose carried state the storage content file holds, in the
  // order of its section; with routing the routing model last.
  std::vector<modelobject*> CarryingModels(bool withRouting) const;
  // A run that goes on from the state grids reads the carried state of the
  // models given back from the storage content file.
  void RestoreCarriedState(const std::vector<modelobject*>& models);
  void HandOverGlacierStorages();
  // The steps of the time loop until the data or an interrupt end them.
  void RunSteps();
  // The shortest interval of the modules that run, in minutes; 0 when none runs.
  int64_t ModuleStepMinutes() const;
  // Warns when the step from `from` to `to` is longer than stepMinutes
  // (records missing from every input); learns stepMinutes when it is 0.
  void WarnOfGap(const StepDate& from, const StepDate& to, int64_t& stepMinutes) const;
  // The note, on the stream and in "modell.log", of a run whose last step
  // lies before its end date.
  void NoteEarlyEnd();
  void LogTeam(int32_t threads, int32_t of, const StepDate& at) const;
  void Menu();
  void FlushAllStatistics();
  void Lap(StepPartTimes::Part part) {
    if (partTimes != nullptr) partTimes->Lap(part);
  }
  template <typename T>
  static void Check(int32_t error, const std::unique_ptr<T>&) {
    if (error != 0) throw ErrorCode(error);
  }

  int32_t status = 0;
  int32_t endOfData = 0;
  bool releaseBegun = false;  // ClearMemory has been called
  // Held from before the control file is compiled to the end of the
  // release: a second run of the same control file is refused at its start.
  RunLock runLock;
  std::string controlFileName;  // the argument, at most 1200 characters
  ModelSettings settings;       // the settings block, owned from the start-up on
  std::vector<StatisticRecord> statistics;  // [0..capacity]
  int32_t capacity = 100;
  StepDate date;
  std::vector<gridinfo> gridStore;  // [0..500]
  int32_t tracerCount = 0;
  TracerRecord* tracerTable = nullptr;
  InterpolatorFactory makeInterpolator;
  std::string answer;  // the last menu answer
  // The machine's load from the start of the start-up to the time loop,
  // which chooses the loop's first team.
  machineload::MachineLook startUpLook;
  // The threads of the start-up's and the time loop's teams, and the
  // threads that took the time loop's last step.
  machineload::TeamChoice team;
  int32_t lastTeam = 1;

  std::unique_ptr<defaultini> settingsObject;
  std::vector<std::unique_ptr<meteointerpol>> interpolators;  // [0..n], 0 empty
  std::vector<meteointerpol*> interpolatorPointers;           // the same, for the correction
  std::unique_ptr<tracer_ini_class> tracerSettings;
  std::unique_ptr<precicorrclass> precipitationCorrection;
  std::unique_ptr<expokorrklasse> radiation;
  std::unique_ptr<verdunstungsmodellklasse> evapotranspiration;
  std::unique_ptr<schneemodellklasse> snow;
  std::unique_ptr<interzeptionsmodellklasse> interception;
  std::unique_ptr<infiltrationsmodellklasse> soil;
  std::unique_ptr<abflussmodellklasse> routing;
  // The routing and soil sections of the run's end, written as one file
  // after both are released.
  StorageContentFile storageFile;
  // The soil model's grids, looked up once after it is built.
  FloatMatrix soilStorageOld = nullptr;
  FloatMatrix saturatedSoilPartition = nullptr;
  FloatMatrix inaktiveFieldCapacity = nullptr;
  FloatMatrix inaktiveSoilMoisture = nullptr;
};
