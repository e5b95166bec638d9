// The exchange with an external model ("[ExternalCoupling]"): its settings,
// the external grids read and archived, and the grids and statistics
// written for the external model.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <exception>
#include <ostream>
#include <string>
#include <vector>

#include "defaultini.h"
#include "core/StringHelpers.h"

namespace {
// Thrown by CouplingEntryError for a malformed settings entry.
constexpr int32_t kEntryError = 10;
constexpr int32_t kLookupError = 1004;
// Also thrown when the incoming semaphore file cannot be removed, not only when a grid cannot be
// read.
constexpr int32_t kReadError = 1001;
constexpr int32_t kFileError = 1002;
// Longest write code accepted, in characters; a longer one ends reading with an entry error.
constexpr size_t kMaxWriteCode = 49;
// Longest statistic key written in full to the heading of a statistic file; a longer one is cut
// there and marked with dots.
constexpr size_t kMaxKey = 100;
// Archive names tried before the rename counts as failed.
constexpr int32_t kArchiveAttempts = 1000;
constexpr std::string_view kErrorHead = "\n-----------------error------------\n";

// The caller tries another name after exists, but gives up at once after failed.
enum class RenameResult { done, exists, failed };

// Renames from to to unless to exists; never replaces a file.
RenameResult RenameWithoutReplacing(const std::string& from, const std::string& to) {
  // The test for the new name and the rename are one step in the kernel, so a file that appears in
  // between cannot be overwritten. AT_FDCWD makes relative names count from the working directory.
  if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
    return RenameResult::done;
  if (errno == EEXIST) return RenameResult::exists;
  // These three errors mean that the call or its flag is not supported here, so the link below
  // gets a try. Any other error is final.
  if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) return RenameResult::failed;
  // A file system without the flag: a new link fails on an existing name.
  if (link(from.c_str(), to.c_str()) != 0)
    return errno == EEXIST ? RenameResult::exists : RenameResult::failed;
  // Until the unlink the file carries both names. If the unlink fails, both remain and the result
  // is failed.
  return unlink(from.c_str()) == 0 ? RenameResult::done : RenameResult::failed;
}

// Appends the four numbers and the clock count to the full file name, padded with zeros: "gw.grd"
// with 1984, 3, 7, 12 and 5210 gives "gw.grd_1984_03_07_12_5210".
std::string ArchiveName(const std::string& file, int64_t a, int64_t b, int64_t c, int64_t d,
                        int64_t clockCount) {
  // Five numbers of up to 20 characters, five underscores and the closing zero need 106
  // characters, so 128 beyond the file name are enough.
  std::vector<char> name(file.size() + 128);
  std::snprintf(name.data(), name.size(), "%s_%.4ld_%.2ld_%.2ld_%.2ld_%ld", file.c_str(),
                static_cast<long>(a), static_cast<long>(b), static_cast<long>(c),
                static_cast<long>(d), static_cast<long>(clockCount));
  return name.data();
}

// Directory part of a file name, up to and including its last "/" or "\".
size_t DirectoryLength(const std::string& file) {
  const size_t slash = file.find_last_of("/\\");
  // "out/gw.grd" gives 4, so the directory part keeps its slash; a bare "gw.grd" gives 0 and an
  // empty directory part.
  return slash == std::string::npos ? 0 : slash + 1;
}

// The format must take exactly the numbers that fields selects: 3 for year, month and day, 2 for
// year and month, any other value for the year alone. The directory always comes first and the
// base name last. A format that does not match reads the wrong arguments.
std::string Formatted(const char* format, const std::string& dir, int32_t year, int32_t month,
                      int32_t day, const std::string& base, int fields) {
  std::vector<char> name(dir.size() + base.size() + 128);
  if (fields == 3)
    std::snprintf(name.data(), name.size(), format, dir.c_str(), year, month, day, base.c_str());
  else if (fields == 2)
    std::snprintf(name.data(), name.size(), format, dir.c_str(), year, month, base.c_str());
  else
    std::snprintf(name.data(), name.size(), format, dir.c_str(), year, base.c_str());
  return name.data();
}

// ---- per-cell kernels over rows 1..nrows, columns 1..ncols --------------------------
// Domain: a zone value that differs from nodata; other cells get nodata.

void AddGrid(FloatMatrix sum, FloatMatrix source, FloatMatrix zones, float nodata, int32_t nrows,
             int32_t ncols) {
  for (int32_t r = 1; r <= nrows; ++r)
    for (int32_t c = 1; c <= ncols; ++c)
      sum[r][c] = zones[r][c] != nodata ? sum[r][c] + source[r][c] : nodata;
}

// Adds the current step and divides in place, so afterwards sum holds the mean and must be cleared
// before the next interval. With 2 and 4 accumulated and 6 in source, steps is 3 and the cell
// becomes (6 + 6) / 3 = 4.
void MeanGrid(FloatMatrix sum, FloatMatrix source, float steps, FloatMatrix zones, float nodata,
              int32_t nrows, int32_t ncols) {
  for (int32_t r = 1; r <= nrows; ++r)
    for (int32_t c = 1; c <= ncols; ++c)
      sum[r][c] = zones[r][c] != nodata ? (sum[r][c] + source[r][c]) / steps : nodata;
}

// Starts a new interval: zones go back to 0, while cells outside them keep nodata and so stay
// marked in the next grid written.
void ClearGrid(FloatMatrix sum, FloatMatrix zones, float nodata, int32_t nrows, int32_t ncols) {
  for (int32_t r = 1; r <= nrows; ++r)
    for (int32_t c = 1; c <= ncols; ++c) sum[r][c] = zones[r][c] != nodata ? 0.0f : nodata;
}

// The second values add the latest, elements 1..count-1.
void AddLatest(StatisticRecord& s) {
  for (int64_t k = 1; k < s.valueCount; ++k) s.second[k] += s.latest[k];
}
}  // namespace

// ---- reading the section ----------------------------------------------------------

void defaultini::CouplingEntryError(std::string_view text) {
  *out << kErrorHead << text << objectName
       << "\npossible reason: parameter missing or a linefeed \nbefore the end of the parameter "
          "block\n";
  // Callers rely on this throw: none of them handles a return after a failed entry.
  throw ErrorCode(kEntryError);
}

void defaultini::ReadExternalCoupling() {
  // Frees the accumulation grids of an earlier reading first, so the section can be read again
  // without leaking them or appending to old lists.
  ReleaseCoupling();
  ExternalCoupling& c = coupling;
  OpenCompiledCopy("error opening ", 21);
  std::FILE* f = controlFile;
  if (!FindSection("[ExternalCoupling]", false)) return;
  ReadValue(f, c.mode, "Coupling mode ", line1);
  // Mode 0 leaves the rest of the section unread and the lists empty. Any other mode has it read,
  // though IsCouplingOn reports only mode 1 as on.
  if (c.mode == 0) return;
  ReadValue(f, c.semaphoreIn, "name of the semaphore file ", line1);
  ReadValue(f, c.waitInterval, "wait interval for scanning for external grids ", line1);
  // Takes exactly one character, without skipping blanks, so the letter must stand first. The end
  // of the file matches no letter and is an error too; that is why the result stays an int until
  // it has been checked.
  const int mode = std::getc(f);
  if (mode != 'D' && mode != 'H' && mode != 'I' && mode != 'M' && mode != 'Y')
    CouplingEntryError("error reading Coupling Mode (I, H, D, M or Y) for external gw table grid ");
  c.gridMode = static_cast<char>(mode);
  ReadRestOfLine(f, line1);
  ReadValue(f, c.externalTimeStep, "the external model's timestep in minutes ", line1);

  // The list entries are appended as they are read: a mistyped count ends
  // at the end of the file, not in one huge allocation.
  int32_t count = 0;
  ReadValue(f, count, "number external grids (to read)", line1);
  for (int32_t k = 0; k < count; ++k) {
    CouplingReadGrid g;
    if (ReadItem(f, g.fileName) != 1 || ReadItem(f, g.internalName) != 1 ||
        ReadItem(f, g.fillcode) != 1 || ReadItem(f, g.renameCode) != 1)
      CouplingEntryError("error reading external (read) grid name/entity/fill code/rename code ");
    c.readGrids.push_back(std::move(g));
  }
  // The items leave the remainder of their last line unread. With a count of 0 no item was read,
  // and skipping here would swallow the line of the next setting.
  if (count > 0) ReadRestOfLine(f, line1);

  // A write grid or statistic: file name, internal name and write code.
  const auto readWriteEntry = [&](auto& entry, std::string_view message) {
    if (ReadItem(f, entry.fileName) != 1 || ReadItem(f, entry.internalName) != 1 ||
        ReadItem(f, entry.writeCode) != 1 || entry.writeCode.size() > kMaxWriteCode)
      CouplingEntryError(message);
    // The code is decoded once here; accumulating and writing later look only at the decoded form.
    entry.code = CouplingWriteCode::Decode(entry.writeCode);
  };
  ReadValue(f, count, "number external grids (to write)", line1);
  for (int32_t k = 0; k < count; ++k) {
    // The reference holds only until the next emplace_back, so the entry is completed within this
    // pass.
    CouplingWriteGrid& g = c.writeGrids.emplace_back();
    readWriteEntry(g, "error reading external (write) grid name/entity/Writecode");
    // Sum, total and mean grids need this memory in WriteSumGrids; a grid of current values is
    // written straight from its source. Accumulates() must therefore hold for each kind that uses
    // accumulation there.
    if (g.code.Accumulates()) g.accumulation = NewMatrix(1, nrows, 1, ncols);
  }
  if (count > 0) ReadRestOfLine(f, line1);

  ReadValue(f, count, "number external Stats (to write)", line1);
  for (int32_t k = 0; k < count; ++k)
    readWriteEntry(c.statistics.emplace_back(),
                   "error reading external (write) Statfile name/entity/writecode");
  if (count > 0) ReadRestOfLine(f, line1);

  ReadValue(f, c.semaphoreOut, "semaphore file name for informing the external model ", line1);
  ReadValue(f, c.semaphoreContent, "semaphore Content for informing the external model ", line1);
}

// Must run while nrows and ncols still have the values the accumulation grids were allocated with,
// because FreeMatrix is given the same bounds. The assignment then drops the lists, the resolved
// pointers and the step count together.
void defaultini::ReleaseCoupling() {
  for (CouplingWriteGrid& g : coupling.writeGrids)
    if (g.accumulation != nullptr) FreeMatrix(g.accumulation, 1, nrows, 1, ncols);
  coupling = ExternalCoupling{};
}

// ---- accessors ----------------------------------------------------------------------

int32_t defaultini::IsCouplingOn() const { return coupling.mode == 1 ? 1 : 0; }
// The references are bound to members of coupling, so reading the section again changes the text
// behind them; copy it to keep it.
const std::string& defaultini::GetSemaphoreInFile() const { return coupling.semaphoreIn; }
const std::string& defaultini::GetSemaphoreOutFile() const { return coupling.semaphoreOut; }
const std::string& defaultini::GetSemaphoreContent() const { return coupling.semaphoreContent; }
int64_t defaultini::GetCouplingWaitInterval() const { return coupling.waitInterval; }
char defaultini::GetGridCouplingMode() const { return coupling.gridMode; }
int32_t defaultini::GetExternalTimeStep() const { return coupling.externalTimeStep; }

// Compares the internal names as read, so it can be asked before the grids are resolved. The match
// is exact and case sensitive.
int32_t defaultini::HasExternalGWTable() const {
  for (const CouplingReadGrid& g : coupling.readGrids)
    if (g.internalName == "GWTableExtern") return 1;
  return 0;
}

// std::clock counts processor time used by the program, not the time of day, so a later run can
// produce the same number again. ArchiveExternalGrid allows for that.
int64_t defaultini::ClockCount() const { return static_cast<int64_t>(std::clock()); }

// ---- resolving --------------------------------------------------------------------

void defaultini::ResolveCouplingGrids(StatisticRecord* registry, int32_t capacity) {
  ExternalCoupling& c = coupling;
  // Stored before the look-ups, so that EnsureCouplingResolved can repeat them with the same
  // registry.
  c.registry = registry;
  c.capacity = capacity;
  const auto lookUp = [&](const std::string& name, std::string_view text, const std::string& file,
                          std::string_view beforeName) {
    // Index 0 means not found; usable grids start at 1.
    const int32_t i = FindGrid(name);
    if (i == 0) {
      *out << kErrorHead << text << file << beforeName << name
           << "\"\npossible reason: internal name of the grid is wrong (case sensitive!)\n";
      throw ErrorCode(kLookupError);
    }
    // The entry keeps this data pointer. If a grid is given other storage later, the coupling must
    // be resolved again.
    return gridStore[i].data;
  };
  for (CouplingReadGrid& g : c.readGrids)
    g.data = lookUp(g.internalName, "error looking for internal grid to read from ", g.fileName,
                    ", with internal name \"");
  for (CouplingWriteGrid& g : c.writeGrids)
    g.source = lookUp(g.internalName, "error looking for internal grid to write to ", g.fileName,
                      " with internal name \"");
  // Each statistic keeps its own record: the registry is left as it is.
  for (CouplingStatistic& s : c.statistics) {
    s.record = nullptr;
    // The registry ends at capacity or at the first record without latest values, whichever comes
    // first. Without a registry the loop does not run, and each configured statistic ends in the
    // error below.
    for (int32_t k = 0; k < capacity && registry != nullptr && registry[k].latest != nullptr;
         ++k) {
      // A std::string must not be built from a null pointer; such a record is passed over without
      // ending the search.
      if (registry[k].key == nullptr) continue;
      std::string key = registry[k].key;
      // Blanks in the key count as underscores, so the internal name "snow_melt" finds a key
      // containing "snow melt".
      for (char& ch : key)
        if (ch == ' ') ch = '_';
      // Part of the key is enough and the first match wins, so a short name may pick an earlier
      // record than a longer one would. The order of the registry matters.
      if (key.find(s.internalName) != std::string::npos) {
        s.record = &registry[k];
        break;
      }
    }
    if (s.record == nullptr) {
      *out << kErrorHead << "error looking for zozanl statistic with internal name \""
           << s.internalName
           << "\"\npossible reason: name of the statistic entity is wrong (case sensitive!)\n";
      throw ErrorCode(kLookupError);
    }
  }
  // Set only after every look-up has succeeded; after an error the next exchange call resolves
  // again.
  c.resolved = true;
}

// Lets the exchange methods be called without an explicit resolve. The names are looked up once,
// and again only after the section has been read anew or a look-up has failed.
void defaultini::EnsureCouplingResolved() {
  if (!coupling.resolved) ResolveCouplingGrids(coupling.registry, coupling.capacity);
}

// ---- the exchange -------------------------------------------------------------------

int32_t defaultini::ReadExternalGrids(int64_t a, int64_t b, int64_t c, int64_t d) {
  EnsureCouplingResolved();
  // Read, archive or delete each grid, then the semaphore: the external
  // model may wait for the semaphore to go.
  for (CouplingReadGrid& g : coupling.readGrids) {
    // A failed grid stays on disk, as does the semaphore, but grids earlier in the list have
    // already been archived or deleted by then.
    try {
      ReadGrid(g.fileName, g.data, g.fillcode, false, true);
    } catch (const std::exception&) {
      *out << "Fehler beim Einlesen von externem Grid " << g.fileName << "\n";
      throw ErrorCode(kReadError);
    }
    // 1 archives the file and 0 deletes it; any other code leaves it where it is.
    if (g.renameCode == 1) {
      ArchiveExternalGrid(g.fileName, a, b, c, d);
    } else if (g.renameCode == 0 && std::remove(g.fileName.c_str()) != 0) {
      *out << "Fehler beim Löschen von externem Grid " << g.fileName << "\n";
      throw ErrorCode(kFileError);
    }
  }
  if (std::remove(coupling.semaphoreIn.c_str()) != 0) {
    *out << "Fehler beim Löschen der Semaphor-Datei " << coupling.semaphoreIn << "\n";
    throw ErrorCode(kReadError);
  }
  return 0;
}

void defaultini::ArchiveExternalGrid(const std::string& file, int64_t a, int64_t b, int64_t c,
                                     int64_t d) {
  // An archive of the same name is kept: the clock count is raised until
  // the name is free.
  const int64_t clockCount = ClockCount();
  // Declared outside the loop so that the error message can show the last name tried.
  std::string name;
  for (int32_t k = 0; k < kArchiveAttempts; ++k) {
    // If the names ending in 5210 and 5211 are taken, the third pass uses 5212.
    name = ArchiveName(file, a, b, c, d, clockCount + k);
    const RenameResult r = RenameWithoutReplacing(file, name);
    if (r == RenameResult::done) return;
    // Only a taken name is worth another number; other failures would come back with each name.
    if (r == RenameResult::failed) break;
  }
  *out << "Fehler beim Umbenennen von externem Grid " << file << " nach " << name << "\n";
  throw ErrorCode(kFileError);
}

// For a step without output. A step that writes calls WriteSumGrids instead, which adds its own
// values and counts itself; calling both for one step would count it twice.
void defaultini::AccumulateCouplingOutput() {
  EnsureCouplingResolved();
  FloatMatrix zones = gridStore[1].data;
  for (CouplingWriteGrid& g : coupling.writeGrids)
    if (g.code.Accumulates()) AddGrid(g.accumulation, g.source, zones, nodata, nrows, ncols);
  for (CouplingStatistic& s : coupling.statistics)
    if (s.code.Accumulates()) AddLatest(*s.record);
  ++coupling.stepCount;
}

void defaultini::WriteSumGrids(int32_t day, int32_t month, int32_t year, int32_t endOfDay,
                               int32_t endOfMonth, int32_t endOfYear) {
  EnsureCouplingResolved();
  ExternalCoupling& c = coupling;
  // Counts the write step before any mean is formed, so the divisor is at least 1. After two
  // accumulating steps it is 3 here.
  ++c.stepCount;
  FloatMatrix zones = gridStore[1].data;
  for (CouplingWriteGrid& g : c.writeGrids) {
    switch (g.code.kind) {
      case CouplingWrite::sum:
      case CouplingWrite::sumTotal:
        AddGrid(g.accumulation, g.source, zones, nodata, nrows, ncols);
        WriteGrid(g.fileName, g.accumulation);
        if (g.code.kind == CouplingWrite::sumTotal)
          WriteSumTotalFiles(g, day, month, year, endOfDay != 0, endOfMonth != 0, endOfYear != 0);
        break;
      case CouplingWrite::mean:
        MeanGrid(g.accumulation, g.source, static_cast<float>(c.stepCount), zones, nodata, nrows,
                 ncols);
        WriteGrid(g.fileName, g.accumulation);
        break;
      case CouplingWrite::current:
        WriteGrid(g.fileName, g.source);
        break;
    }
    // A sumTotal grid is left out and keeps growing over all later writes; a grid of current
    // values has nothing to clear.
    if (g.code.kind == CouplingWrite::sum || g.code.kind == CouplingWrite::mean)
      ClearGrid(g.accumulation, zones, nodata, nrows, ncols);
  }
  for (CouplingStatistic& s : c.statistics) WriteCouplingStatistic(s);
  // Reset only after the statistics, since their means divide by the same count as the grids.
  c.stepCount = 0;
}

// Writes further copies of the running total under dated names beside the normal file. The three
// tests are independent, so the last day of a year can give three files with the same content.
void defaultini::WriteSumTotalFiles(CouplingWriteGrid& g, int32_t day, int32_t month,
                                    int32_t year, bool endOfDay, bool endOfMonth,
                                    bool endOfYear) {
  const size_t dirLength = DirectoryLength(g.fileName);
  const std::string dir = g.fileName.substr(0, dirLength);
  const std::string base = g.fileName.substr(dirLength);
  // "out/gw.grd" on 7 March 1984 gives "out/SumTotal_EndOf_Day_1984_03_07_gw.grd": the prefix goes
  // between the directory and the base name.
  if (endOfDay && g.code.dayFile)
    WriteGrid(Formatted("%sSumTotal_EndOf_Day_%.04d_%.02d_%.02d_%s", dir, year, month, day, base,
                        3),
              g.accumulation);
  if (endOfMonth && g.code.monthFile)
    WriteGrid(Formatted("%sSumTotal_EndOf_Month_%.04d_%.02d_%s", dir, year, month, day, base, 2),
              g.accumulation);
  if (endOfYear && g.code.yearFile)
    WriteGrid(Formatted("%sSumTotal_EndOf_Year_%.04d_%s", dir, year, month, day, base, 1),
              g.accumulation);
}

// Rewrites the file on each call: a heading with the key and the number of zones, then one or two
// blocks of code and value. The record must have been resolved before.
void defaultini::WriteCouplingStatistic(CouplingStatistic& s) {
  StatisticRecord& r = *s.record;
  std::FILE* f = std::fopen(s.fileName.c_str(), "w");
  if (f == nullptr) {
    // Saved at once, because the output that follows may change errno.
    const int reason = errno;
    *out << "error opening \n" << s.fileName << SystemReason(reason) << "\n";
    throw ErrorCode(15);
  }
  const std::string key = r.key != nullptr ? r.key : "";
  if (key.size() > kMaxKey)
    std::fprintf(f, "%s...; %d Gebiete\n", key.substr(0, kMaxKey).c_str(), zoneSet.count);
  else
    std::fprintf(f, "%s; %d zones\n", key.c_str(), zoneSet.count);
  // Writes elements 1 to valueCount - 1, labelled with their codes or, without codes, with their
  // index. The divisor turns sums into means: 12 gathered over 3 steps is written as 4.
  const auto block = [&](const double* values, double divisor) {
    for (int64_t k = 1; k < r.valueCount; ++k)
      std::fprintf(f, "%.0f\t%.6g\n", r.codes != nullptr ? r.codes[k] : static_cast<double>(k),
                   values[k] / divisor);
  };
  const auto clearSecond = [&] {
    for (int64_t k = 1; k < r.valueCount; ++k) r.second[k] = 0;
  };
  // The write step's values count like every accumulated step's.
  if (s.code.kind == CouplingWrite::sum) {
    AddLatest(r);
    block(r.second, 1.0);
    clearSecond();
  }
  if (s.code.kind == CouplingWrite::sumTotal) {
    AddLatest(r);
    block(r.second, 1.0);
  } else if (s.code.kind == CouplingWrite::mean) {
    AddLatest(r);
    block(r.second, static_cast<double>(coupling.stepCount));
    clearSecond();
  } else {
    // A "Sum" file, too, ends with the block of the latest values.
    block(r.latest, 1.0);
  }
  // The error flag has to be read before fclose, after which f may not be used. fclose itself
  // writes out what is still buffered, so a full disk may show only there; both results count.
  const bool failed = std::ferror(f) != 0;
  if (std::fclose(f) != 0 || failed) {
    *out << "Fehler beim Schliessen " << s.fileName << "\n";
    throw ErrorCode(16);
  }
}
