#include "ModellApplication.h"

#include <omp.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <iomanip>
#include <iostream>
#include <new>
#include <sstream>

#include "RunProgress.h"
#include "core/CarriedState.h"
#include "core/GridNames.h"
#include "core/ParallelRows.h"
#include "core/Signals.h"
#include "core/StateGridList.h"
#include "core/StringHelpers.h"
#include "core/zonalstatistic.h"
#include "meteo/meteointerpol.h"
#include "meteo/precicorrclass.h"
#include "radiation_et_snow/expokorrklasse.h"
#include "radiation_et_snow/schneemodellklasse.h"
#include "radiation_et_snow/verdunstungsmodellklasse.h"
#include "routing/abflussmodellklasse.h"
#include "settings/defaultini.h"
#include "settings/tracer_ini_class.h"
#include "soil/infiltrationsmodellklasse.h"
#include "soil/interzeptionsmodellklasse.h"

ModellApplication::ModellApplication(std::ostream& stream, int argc, char** argv, int index,
                                     InterpolatorFactory factory)
    : memory_handling(stream), makeInterpolator(std::move(factory)) {
  objectName = "ModellApplication";
  try {
    // Without a count of the user's no loop of the run takes more threads
    // than the process may use. The start-up's row loops, too, go to a
    // team whose waiting threads soon sleep and which follows the load:
    // beside other runs, threads that spin between the loops, or more
    // threads than cores stand free, take the cores the others work on.
    team = machineload::ChooseTeam(machineload::RuntimeRequest(), machineload::ProcessRoom());
    if (!machineload::RuntimeRequest().countGiven) omp_set_num_threads(team.threads);
    StepRegion([&] { StartUp(argc, argv, index); }, team.threads, team.threads, team.followsLoad);
  } catch (const ErrorCode&) {
    *out << "exceptions in ModellApplication::init() caught!" << std::endl;
    ReleaseFailedStartUp();
    throw;
  }
}

// The failed run writes nothing more (every object gets status 0) and says
// nothing more, but frees what it built: a caller that goes on after the
// failure (the next control file, a test, a fuzzer) keeps no memory of it.
void ModellApplication::ReleaseFailedStartUp() noexcept {
  status = 0;
  const std::ios::iostate state = out->rdstate();
  out->setstate(std::ios::badbit);
  try {
    // An interpolation object that failed is gone, but its result grid's
    // entry stays named with no data: its sums are freed here.
    if (settingsObject)
      for (int32_t i = 1; i < kGridStoreLimit; ++i) {
        const gridinfo& g = gridStore[static_cast<size_t>(i)];
        if (!g.internalName.empty() && g.data == nullptr && g.layered == nullptr)
          settingsObject->ReleaseGrid(i);
      }
    ModellApplication::ClearMemory();
  } catch (...) {
    // the failure being reported is the start-up's
  }
  out->clear(state);
}

// The program ends with the failure's code, without leaving the run's
// memory to the system; a caller that goes on (a test) keeps none either.
void ModellApplication::ReleaseFailedRun() noexcept {
  status = 0;
  if (settingsObject) settingsObject->ForgetPhenologyEnd();
  storageFile = StorageContentFile();
  zonalstatistic::DropUnwrittenRows(true);
  const std::ios::iostate state = out->rdstate();
  out->setstate(std::ios::badbit);
  try {
    ModellApplication::ClearMemory();
  } catch (...) {
    // the failure being reported is the step's
  }
  out->clear(state);
  zonalstatistic::DropUnwrittenRows(false);
}

// A run that failed after its start-up is not released; the objects stay
// as the failure left them until the application goes.
ModellApplication::~ModellApplication() {
  if (status == 1 && !releaseBegun) ReleaseFailedRun();
}

SubmodelArgs ModellApplication::CommonArgs(const std::string& section) {
  SubmodelArgs a;
  a.registry = statistics.data();
  a.registryCapacity = capacity;
  a.sectionName = section;
  a.latitude = settings.latitude;
  a.longitude = settings.longitude;
  a.referenceMeridian = settings.referenceMeridian;
  a.minToIntEnd = settings.minToIntEnd;
  a.xllcorner = settings.xllcorner;
  a.yllcorner = settings.yllcorner;
  a.cellsize = settings.cellsize;
  a.nodata = settings.nodata;
  a.controlFileName = settings.controlFileName;
  a.progressInterval = settings.progressInterval;
  a.outputListCount = settings.outputListCount > 0 ? settings.outputListCount : 0;
  a.outputList = settings.outputList.empty() ? nullptr : settings.outputList.data();
  a.gridStore = gridStore.data();
  a.zones = settings.zones;
  a.rowExtents = settings.rowExtents;
  a.ncols = settings.ncols;
  a.nrows = settings.nrows;
  a.date = settings.end;
  a.timeShift = settings.timeShift;
  a.landuseTable = settings.landuseTable;
  a.soilTable = settings.soilTable;
  a.multilayerTable = settings.multilayerTable;
  return a;
}

void ModellApplication::StartUp(int argc, char** argv, int index) {
  *out << "file " << "modappli" << ", compiled at " << __DATE__ << ", " << __TIME__ << "\n";
  interruptFlag = 0;
  endOfData = 0;
  if (argc < 2) {
    *out << "\nusage: talvorun <1.cntrl-file> [<2.cntrl-file> ... [n.cntrl-file]]\n";
    throw ErrorCode(errcode::NoControlFile);
  }
  controlFileName = argv[index];
  if (controlFileName.size() > kMaxFileName) {
    *out << "the name of control file " << index << " is longer than " << kMaxFileName
         << " characters\n";
    throw ErrorCode(28);
  }
  if (const int32_t locked = runLock.Take(controlFileName, *out); locked != 0)
    throw ErrorCode(locked);
  try {
    gridStore.assign(kGridStoreEntries, gridinfo{});
  } catch (const std::bad_alloc&) {
    *out << "kein Speicher mehr fuer memory-grids (1) \n";
    throw ErrorCode(errcode::Memory);
  }
  try {
    statistics.assign(static_cast<size_t>(capacity) + 1, StatisticRecord{});
  } catch (const std::bad_alloc&) {
    *out << "no memory for the statistic registry (" << capacity << " statistics)\n";
    throw ErrorCode(errcode::Memory);
  }

  int32_t error = 0;
  settingsObject = std::make_unique<defaultini>(error, *out, controlFileName, 1, gridStore.data());
  Check(error, settingsObject);
  for (bool done = false; !done;) settingsObject->InitStep(done);
  settingsObject->GetSettings(settings);
  // The list's owner keeps its count in element 0; the sub-models only read it.
  if (!settings.outputList.empty()) settings.outputList[0] = settings.outputListCount;
  settingsObject->SetStatus(1);

  const int32_t n = settings.meteoCount;
  interpolators.clear();
  interpolators.resize(static_cast<size_t>(n) + 1);
  interpolatorPointers.assign(static_cast<size_t>(n) + 1, nullptr);
  for (int32_t i = 1; i <= n; ++i) {
    int32_t free = 0;
    for (int32_t k = 1; k < kGridStoreLimit && free == 0; ++k)
      if (gridStore[static_cast<size_t>(k)].internalName.empty()) free = k;
    if (free == 0) {
      *out << "no more free grids in memeory, (max. " << kGridStoreLimit << ")!\n";
      throw ErrorCode(errcode::GridStoreFull);
    }
    auto& m = interpolators[static_cast<size_t>(i)];
    if (makeInterpolator) {
      m = makeInterpolator(*this, i, free);
    } else {
      const RegionSet* regions = settings.regions.count > 0 ? &settings.regions : nullptr;
      m = std::make_unique<meteointerpol>(error, *out, CommonArgs(""),
                                          settings.meteoNames[static_cast<size_t>(i)], free,
                                          regions, settings.start);
    }
    m->SetReportFlag(settings.reportSwitch);
    m->SetHourShift(settings.minToIntEnd / 60.0f);
    m->DeferStatistic();
    m->OutputWithRows();
    m->SetStatus(1);
    interpolatorPointers[static_cast<size_t>(i)] = m.get();
  }

  tracerSettings = std::make_unique<tracer_ini_class>(error, *out, settings.controlFileName,
                                                      tracerCount, tracerTable);
  Check(error, tracerSettings);
  tracerCount = 0;  // no sub-model sets up a tracer
  tracerSettings->SetStatus(1);

  precipitationCorrection = std::make_unique<precicorrclass>(
      error, *out, interpolatorPointers.data(), settings.meteoNames, settings.controlFileName, n,
      settings.regions.count, settings.landuseTable, settings.multilayerTable);
  Check(error, precipitationCorrection);
  precipitationCorrection->SetMaxElevation(settingsObject->GetMaxElevation());
  precipitationCorrection->SetStatus(1);

  radiation = std::make_unique<expokorrklasse>(error, *out, CommonArgs("radiation_correction"));
  Check(error, radiation);
  radiation->SetStatus(1);

  evapotranspiration =
      std::make_unique<verdunstungsmodellklasse>(error, *out, CommonArgs("evapotranspiration"));
  Check(error, evapotranspiration);
  evapotranspiration->LinkSoilStorage();
  evapotranspiration->SetRadiationCorrection(radiation->GetRadiationCorrection());

  snow = std::make_unique<schneemodellklasse>(error, *out, CommonArgs("snow_model"));
  Check(error, snow);
  snow->SetRadiationCorrection(radiation->GetRadiationCorrection());
  evapotranspiration->SetSnowStorageGrid(snow->GetSnowStorageGrid());
  evapotranspiration->SetStatus(1);

  interception =
      std::make_unique<interzeptionsmodellklasse>(error, *out, CommonArgs("interception_model"));
  Check(error, interception);

  soil = std::make_unique<infiltrationsmodellklasse>(error, *out,
                                                     CommonArgs("infiltration_model"));
  Check(error, soil);
  CheckStateGrids();
  if (!snow->IsOn() || !snow->GlacierMode()) soil->WithoutGlacierStorages();
  LinkSoilGrids();
  // The settings object's carried state first: the start from stored state
  // makes the last day-end update again from the capacity it carries. The
  // others as the last step left them, after the vegetation of that day is
  // set.
  std::vector<modelobject*> carrying = CarryingModels(false);
  RestoreCarriedState({carrying.front()});
  if (soil->IsOn())
    settingsObject->StartFromStoredState(
        soil->GetStorageReadControl(),
        evapotranspiration->GetModuleSwitch() != 0 ? evapotranspiration->GetTimeInterval()
                                                   : soil->GetTimeInterval(),
        soilStorageOld, saturatedSoilPartition, inaktiveFieldCapacity, inaktiveSoilMoisture);
  carrying.erase(carrying.begin());
  RestoreCarriedState(carrying);

  snow->InitTracers(error, tracerCount, tracerTable, statistics.data(), capacity);
  Check(error, snow);
  interception->InitTracers(error, tracerCount, tracerTable, statistics.data(), capacity);
  Check(error, interception);
  interception->SetStatus(1);
  soil->InitTracers(error, tracerCount, tracerTable, statistics.data(), capacity);
  Check(error, soil);
  soil->SetStatus(1);

  evapotranspiration->ReadLakeModel("[lake_model]");
  snow->ReadLakeModel("[lake_model]");

  SubmodelArgs routingArgs = CommonArgs("routing_model");
  routingArgs.zones = soil->Subbasins();
  routingArgs.date = settings.start;
  routing = std::make_unique<abflussmodellklasse>(error, *out, routingArgs, 0, nullptr);
  Check(error, routing);
  routing->SetRunoffMatrix(soil->GetRunoffMatrix(), soil->GetTimeInterval());
  routing->InitRouting();
  routing->SetRiverflowTable(nullptr);
  routing->ReadStorageFile(soil->GetStorageFileName(), soil->GetStorageReadControl());
  RestoreCarriedState({routing.get()});
  const std::string* storageName = soil->GetStorageFileName();
  storageFile = StorageContentFile(storageName != nullptr ? *storageName : std::string());
  routing->SetStorageContentFile(&storageFile);
  soil->SetStorageContentFile(&storageFile);
  routing->SetStatus(1);

  snow->SetRunoffMatrix(soil->GetRunoffMatrix(), soil->Subbasins());
  RestoreGlacierStorages();
  snow->SetStatus(1);
  status = 1;
}

void ModellApplication::CheckStateGrids() {
  if (!soil->IsOn() || soil->GetStorageReadControl() == 0) return;
  const std::string* name = soil->GetStorageFileName();
  if (name == nullptr) return;
  if (const int32_t code = StateGridList::Check(gridStore.data(), *name, *out); code != 0)
    throw ErrorCode(code);
}

void ModellApplication::LinkSoilGrids() {
  soilStorageOld = saturatedSoilPartition = inaktiveFieldCapacity = inaktiveSoilMoisture = nullptr;
  if (!soil->IsOn()) return;
  const auto grid = [&](std::string_view name) -> FloatMatrix {
    const int32_t k = soil->FindGrid(name);
    return k != 0 ? gridStore[static_cast<size_t>(k)].data : nullptr;
  };
  soilStorageOld = grid(gridname::SoilStorageOld);
  saturatedSoilPartition = grid(gridname::SaturatedSoilPartition);
  inaktiveFieldCapacity = grid(gridname::InaktiveFieldCapacity);
  inaktiveSoilMoisture = grid(gridname::InaktiveSoilMoisture);
}

std::vector<modelobject*> ModellApplication::CarryingModels(bool withRouting) const {
  std::vector<modelobject*> models{settingsObject.get()};  // first
  for (size_t i = 1; i < interpolators.size(); ++i) models.push_back(interpolators[i].get());
  for (modelobject* o : {static_cast<modelobject*>(precipitationCorrection.get()),
                         static_cast<modelobject*>(radiation.get()),
                         static_cast<modelobject*>(evapotranspiration.get()),
                         static_cast<modelobject*>(snow.get()),
                         static_cast<modelobject*>(interception.get()),
                         static_cast<modelobject*>(soil.get())})
    models.push_back(o);
  if (withRouting) models.push_back(routing.get());
  return models;
}

void ModellApplication::RestoreCarriedState(const std::vector<modelobject*>& models) {
  // Only a run that reads the state grids goes on from the moment they
  // were written; the carried state belongs to that moment.
  if (!soil || !soil->IsOn() || soil->GetStorageReadControl() != 1) return;
  const std::string* name = soil->GetStorageFileName();
  if (name == nullptr) return;
  CarriedState state;
  for (modelobject* o : models)
    if (o != nullptr) o->NameCarriedState(state);
  if (!state.Empty()) state.Restore(*name, *out);
}

void ModellApplication::RestoreGlacierStorages() {
  if (!snow->IsOn() || !snow->GlacierMode()) return;
  for (int32_t j = 1; j < static_cast<int32_t>(snow->GlacierZones().size()); ++j)
    if (const auto q = soil->StoredGlacierOutflows(snow->GlacierSubbasin(j)))
      snow->RestoreStorages(j, {(*q)[0], (*q)[1], (*q)[2]});
}

void ModellApplication::HandOverGlacierStorages() {
  if (!snow || !soil || !snow->IsOn() || !snow->GlacierMode()) return;
  const std::vector<int32_t>& zones = snow->GlacierZones();
  for (int32_t j = 1; j < static_cast<int32_t>(zones.size()); ++j) {
    if (zones[static_cast<size_t>(j)] == 0) continue;
    const schneemodellklasse::GlacierStorages q = snow->StoragesOf(j);
    soil->SetGlacierOutflows(snow->GlacierSubbasin(j), {q.ice, q.firn, q.snow});
  }
}

// ---- time loop ---------------------------------------------------------------

int32_t ModellApplication::run() {
  try {
    // The whole time loop in one parallel region: the modules' row loops
    // hand their rows to its threads, and no step waits for a thread to
    // start or to arrive, which on a busy machine may take a time slice.
    // Without a thread count of the user's its team starts with the cores
    // that stood idle over the start-up and follows the load from then on.
    const int32_t first = team.followsLoad && team.threads > 1
                              ? machineload::TeamForIdleCores(team.threads, startUpLook.IdleCores())
                              : team.threads;
    StepRegion([&] { RunSteps(); }, team.threads, first, team.followsLoad);
    if (interruptFlag != 99) NoteEarlyEnd();
    // The release's loops take the team the load left the time loop.
    if (team.followsLoad && !machineload::RuntimeRequest().countGiven)
      omp_set_num_threads(lastTeam);
    return interruptFlag;
  } catch (const ErrorCode&) {
    *out << "Exception in Modellapplication::run() caught!" << std::endl;
    throw;
  }
}

// One line in "modell.log" for the threads that take the time loop's rows
// from the step dated at on, out of those of its region.
void ModellApplication::LogTeam(int32_t threads, int32_t of, const StepDate& at) const {
  std::FILE* log = std::fopen("modell.log", "a");
  if (log == nullptr) {
    const int reason = errno;
    *out << "error opening log file modell.log for the threads of the time loop"
         << SystemReason(reason) << "\n";
    throw ErrorCode(errcode::LogFile);
  }
  std::fprintf(log, "time loop threads: %d of %d from %lld.%lld.%lld %lld h\n", threads, of,
               static_cast<long long>(at.day), static_cast<long long>(at.month),
               static_cast<long long>(at.year), static_cast<long long>(at.hour));
  std::fclose(log);
}

void ModellApplication::RunSteps() {
  // The runtime may give the region fewer threads than asked (OMP_DYNAMIC).
  const int32_t regionThreads = omp_get_num_threads();
  int32_t loggedTeam = 0;
  if (partTimes != nullptr) partTimes->threads = TeamWidth();
  const int32_t n = settings.meteoCount;
  StepDate previousStep = settings.start;
  int64_t h = 0, d = 0, m = 0, y = 0;  // the step's date
  // The sub-models of a step in their order, each timed as its part of it.
  struct TimedPart {
    StepPartTimes::Part part;
    std::function<void()> run;
  };
  const TimedPart subModels[] = {
      {StepPartTimes::kRadiation, [&] { radiation->TimeStep(h, d, m, y); }},
      {StepPartTimes::kPotentialEt,
       [&] { evapotranspiration->PotentialEvapotranspiration(h, d, m, y); }},
      {StepPartTimes::kSnow, [&] { snow->TimeStep(h, d, m, y); }},
      {StepPartTimes::kSnowEvaporation,
       [&] {
         evapotranspiration->SnowEvaporation(h, d, m, y);
         snow->SolidStorageOutput();
       }},
      {StepPartTimes::kInterception, [&] { interception->TimeStep(h, d, m, y); }},
      {StepPartTimes::kSoil, [&] { soil->TimeStep(h, d, m, y); }},
      {StepPartTimes::kRealEt, [&] { evapotranspiration->RealEvapotranspiration(h, d, m, y); }},
      {StepPartTimes::kRouting, [&] { routing->TimeStep(h, d, m, y); }},
  };
  int64_t stepMinutes = ModuleStepMinutes();
  // Without a module that runs, the total counts days.
  RunProgress progress(settings.start, settings.end,
                       static_cast<int32_t>(stepMinutes > 0 ? stepMinutes : 1440),
                       settings.progressInterval);
  while (endOfData == 0) {
    if (interruptFlag == 1) Menu();
    if (partTimes != nullptr) partTimes->Start();
    if (n > 0)
      interpolators[1]->GetDate(date.hour, date.day, date.month, date.year);
    else
      date = StepDate{kNoDate, kNoDate, kNoDate, kNoDate};
    h = date.hour;
    d = date.day;
    m = date.month;
    y = date.year;
    if (const int32_t threads = TeamWidth(); threads != loggedTeam) {
      LogTeam(threads, regionThreads, date);
      loggedTeam = threads;
    }
    lastTeam = TeamWidth();

    precipitationCorrection->Correct();
    Lap(StepPartTimes::kCorrection);
    // Each variable's zone sums are one chain in cell order, too long for
    // the other threads to wait for one after the other: with a team they
    // run side by side once every variable is interpolated, their rows
    // following in order. On one thread the variables on the same cells go
    // through them together, so that their chains fill each other's waits.
    const bool sideBySide = TeamWidth() > 1;
    for (int32_t i = 1; i <= n; ++i) {
      meteointerpol& meteo = *interpolators[static_cast<size_t>(i)];
      meteo.Interpolate(h, d, m, y);
      Lap(StepPartTimes::kInterpolation);
      meteo.OutputResultGrid();
      Lap(StepPartTimes::kGridOutput);
    }
    if (sideBySide)
      ParallelRows(n, [&](int32_t i) { interpolators[static_cast<size_t>(i)]->SumDueStatistic(); });
    else if (n > 0)
      meteointerpol::SumDueStatistics(interpolatorPointers.data() + 1, n);
    for (int32_t i = 1; i <= n; ++i) interpolators[static_cast<size_t>(i)]->EndDueStatistic();
    Lap(StepPartTimes::kInterpolation);
    for (const TimedPart& sub : subModels) {
      sub.run();
      Lap(sub.part);
    }

    // The daily mean temperature needs the real step length; without the
    // evapotranspiration model it comes from the step dates.
    const int64_t gap = MinutesBetween(previousStep, date);
    const int32_t interval = evapotranspiration->GetModuleSwitch() != 0
                                 ? evapotranspiration->GetTimeInterval()
                             : gap > 0 && gap <= 1440 ? static_cast<int32_t>(gap)
                                                      : 1440;
    previousStep = date;
    settingsObject->UpdateVegetationParams(h, d, m, y, interval, soilStorageOld,
                                           saturatedSoilPartition, inaktiveFieldCapacity,
                                           inaktiveSoilMoisture);
    settingsObject->EndOfStep(h, d, m, y);
    for (int32_t i = 1; i <= n; ++i) interpolators[static_cast<size_t>(i)]->NextStep();
    Lap(StepPartTimes::kEndOfStep);
    if (progress.StepDone()) *out << progress.Line(date) << std::flush;

    // The run ends with the step at which the first variable's data end:
    // the others would go on with a date of their own.
    int32_t ended = 0;
    for (int32_t i = n; i >= 1; --i)
      if (interpolators[static_cast<size_t>(i)]->IsEndOfData()) ended = i;
    endOfData = n == 0 || ended != 0 ? 1 : 0;
    bool allEnded = true;
    for (int32_t i = 1; i <= n; ++i)
      if (!interpolators[static_cast<size_t>(i)]->IsEndOfData()) allEnded = false;
    if (ended != 0 && !allEnded)
      *out << "\nthe data of the meteorological variable "
           << settings.meteoNames[static_cast<size_t>(ended)] << " end at " << d << "." << m
           << "." << y << " " << h << " h; the run ends with this step\n";
    if (endOfData == 0) {
      StepDate next;
      interpolators[1]->GetDate(next.hour, next.day, next.month, next.year);
      WarnOfGap(date, next, stepMinutes);
    }
  }
}

int64_t ModellApplication::ModuleStepMinutes() const {
  int64_t shortest = 0;
  for (const teilmodellklasse* sub :
       {static_cast<const teilmodellklasse*>(radiation.get()),
        static_cast<const teilmodellklasse*>(evapotranspiration.get()),
        static_cast<const teilmodellklasse*>(snow.get()),
        static_cast<const teilmodellklasse*>(interception.get()),
        static_cast<const teilmodellklasse*>(soil.get()),
        static_cast<const teilmodellklasse*>(routing.get())}) {
    if (sub == nullptr || sub->GetModuleSwitch() == 0) continue;
    const int64_t interval = sub->GetTimeInterval();
    if (interval > 0 && (shortest == 0 || interval < shortest)) shortest = interval;
  }
  return shortest;
}

void ModellApplication::WarnOfGap(const StepDate& from, const StepDate& to,
                                  int64_t& stepMinutes) const {
  const int64_t gap = MinutesBetween(from, to);
  // Without a module that runs, the first advance shows how far apart the
  // records lie.
  if (stepMinutes <= 0) {
    stepMinutes = gap;
    return;
  }
  if (gap <= stepMinutes) return;
  // The inputs agree on every step's date, so a gap here is one in all of them.
  *out << "\nwarning: the meteorological data jump from " << from.day << "." << from.month << "."
       << from.year << " " << from.hour << " h to " << to.day << "." << to.month << "." << to.year
       << " " << to.hour << " h, " << gap << " minutes where a step is " << stepMinutes
       << ": no meteorological input has a record between these dates, and the run steps "
          "over them\n";
}

void ModellApplication::NoteEarlyEnd() {
  if (settings.meteoCount <= 0 || MinutesBetween(date, settings.end) <= 0) return;
  const StepDate& e = settings.end;
  std::ostringstream note;
  note << "note: the run ends before its end date, the meteorological data having no further "
          "step up to it: the last step computed is "
       << date.day << "." << date.month << "." << date.year << " " << date.hour
       << " h, the end date in the control file " << e.day << "." << e.month << "." << e.year
       << " " << e.hour << " h";
  *out << "\n" << note.str() << "\n";
  if (settingsObject) settingsObject->WriteLogLine(0, note.str());
}

void ModellApplication::Menu() {
  interruptFlag = 0;
  *out << "\n\nCtrl-C: cancel the model? \n0 = no (continue)\n"
          "1 = cancel with next interval (writing all grids and buffers)\n"
          "2 = cancel now without saving buffers!\n"
          "3 = flush buffers and go on with simulation\n\n"
          "choose one of the above options: "
       << std::flush;
  // One word of at most 300 characters: a longer one leaves its rest to the
  // next answer, so input without blanks (a device) cannot grow the word.
  std::string word;
  if (std::cin >> std::setw(300) >> word) answer = word;
  // A decimal integer from the start of the word; no leading digits give 0.
  const long choice = std::strtol(answer.c_str(), nullptr, 10);
  const int32_t n = settings.meteoCount;
  switch (choice) {
    case 1: {
      for (int32_t i = 1; i <= n; ++i) interpolators[static_cast<size_t>(i)]->StopAtCurrentDate();
      if (n > 0) interpolators[1]->GetDate(date.hour, date.day, date.month, date.year);
      for (modelobject* o : {static_cast<modelobject*>(radiation.get()),
                             static_cast<modelobject*>(evapotranspiration.get()),
                             static_cast<modelobject*>(snow.get()),
                             static_cast<modelobject*>(interception.get()),
                             static_cast<modelobject*>(soil.get()),
                             static_cast<modelobject*>(settingsObject.get())})
        o->SetEndDate(date.year, date.month, date.day, date.hour);
      interruptFlag = 99;
      break;
    }
    case 2:
      throw ErrorCode(98);
    case 3:
      FlushAllStatistics();
      interruptFlag = 0;
      break;
    default:
      interruptFlag = 0;
      break;
  }
  SignalInstall();
}

void ModellApplication::FlushAllStatistics() {
  for (size_t i = 1; i < interpolators.size(); ++i)
    if (interpolators[i]) interpolators[i]->FlushStatistics();
  if (evapotranspiration) evapotranspiration->FlushStatistics();
  if (snow) snow->FlushStatistics();
  if (interception) interception->FlushStatistics();
  if (soil) soil->FlushStatistics();
  if (routing) routing->FlushStatistics();
}

// ---- release -------------------------------------------------------------------

void ModellApplication::ClearMemory() {
  releaseBegun = true;
  try {
    *out << "end of simulation reached successfully!\n" << "free memory ...\n";
    if (status == 1) {
      FlushAllStatistics();
      // Only the steps weigh the stations: the state texts below take
      // the weights' pages instead of fresh ones.
      for (size_t i = 1; i < interpolators.size(); ++i)
        if (interpolators[i]) interpolators[i]->ReleaseStepWeights();
      HandOverGlacierStorages();
      // Beside the soil section, as the models stand after the last step.
      if (soil && soil->IsOn()) {
        CarriedState state;
        for (modelobject* o : CarryingModels(true))
          if (o != nullptr) o->NameCarriedState(state);
        if (!state.Empty()) storageFile.SetSection(StorageContentFile::Carried, state.Pieces());
        // The state grids of the last step are on the disk by now.
        std::string grids = StateGridList::Section(gridStore.data());
        if (!grids.empty())
          storageFile.SetSection(StorageContentFile::StateGrids, std::move(grids));
      }
    } else {
      for (size_t i = 1; i < interpolators.size(); ++i)
        if (interpolators[i]) interpolators[i]->SetStatus(0);
      for (modelobject* o : {static_cast<modelobject*>(evapotranspiration.get()),
                             static_cast<modelobject*>(snow.get()),
                             static_cast<modelobject*>(interception.get()),
                             static_cast<modelobject*>(soil.get()),
                             static_cast<modelobject*>(routing.get()),
                             static_cast<modelobject*>(radiation.get()),
                             static_cast<modelobject*>(precipitationCorrection.get()),
                             static_cast<modelobject*>(settingsObject.get())})
        if (o != nullptr) o->SetStatus(0);
    }
    for (size_t i = interpolators.size(); i-- > 1;)
      if (interpolators[i]) interpolators[i]->ClearMemory();
    settings.meteoNames.clear();
    *out << "meteointerpolators are freed...\n";
    if (snow) snow->FreeTracers();
    if (interception) interception->FreeTracers();
    if (soil) soil->FreeTracers();
    for (modelobject* o : {static_cast<modelobject*>(routing.get()),
                           static_cast<modelobject*>(soil.get()),
                           static_cast<modelobject*>(interception.get()),
                           static_cast<modelobject*>(snow.get()),
                           static_cast<modelobject*>(evapotranspiration.get()),
                           static_cast<modelobject*>(radiation.get()),
                           static_cast<modelobject*>(precipitationCorrection.get()),
                           static_cast<modelobject*>(tracerSettings.get()),
                           static_cast<modelobject*>(settingsObject.get())})
      if (o != nullptr) o->ClearMemory();
    // The sections the released models left, as one file. A failure to
    // write it ends the run with its code once everything is released, so
    // that a chain of runs does not go on from the state before.
    const int32_t storageFailure = storageFile.Commit(*out);
    storageFile = StorageContentFile();
    gridStore.clear();
    settings.outputList.clear();
    settings.outputListCount = 0;
    *out << "o.k.\n" << "now removing modules...";
    for (size_t i = interpolators.size(); i-- > 1;) interpolators[i].reset();
    interpolators.clear();
    interpolatorPointers.clear();
    settings.meteoCount = 0;
    tracerSettings.reset();
    routing.reset();
    soil.reset();
    interception.reset();
    snow.reset();
    evapotranspiration.reset();
    radiation.reset();
    precipitationCorrection.reset();
    settingsObject.reset();
    soilStorageOld = saturatedSoilPartition = nullptr;
    inaktiveFieldCapacity = inaktiveSoilMoisture = nullptr;
    status = 0;
    runLock.Release();
    *out << "o.k.\n\nthe end.\n";
    if (storageFailure != 0) throw ErrorCode(storageFailure);
  } catch (const ErrorCode&) {
    *out << "Exception in Modellapplication::ClearMemory() caught!" << std::endl;
    throw;
  }
}
