/*
 * Runs the same module once per thread team and reports the first difference from the first team's
 * outputs as text. FirstDifference calls RunWith for each team, which copies the grids after every
 * step and reads the files after finish, then restores the folder and the OpenMP settings for the
 * next run. The copies are then compared by bytes, grids first and files second. Every run must
 * therefore start from the same state, which build has to provide.
 */
#include "TeamCompare.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>

#include "core/ParallelRows.h"

namespace teamcompare {

namespace fs = std::filesystem;

namespace {

// The files below a folder by their path in it, and their bytes.
using Files = std::map<std::string, std::string>;

// An empty or absent folder gives an empty map, so a run without files needs no special case.
// Binary mode keeps line ends as written, and directories themselves are not recorded.
Files ReadFolder(const fs::path& folder) {
  Files files;
  if (folder.empty() || !fs::exists(folder)) return files;
  for (const fs::directory_entry& e : fs::recursive_directory_iterator(folder)) {
    if (!e.is_regular_file()) continue;
    std::ifstream in(e.path(), std::ios::binary);
    files[fs::relative(e.path(), folder).generic_string()] =
        std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  return files;
}

// Puts the folder back as before: what the run made goes, what it changed
// gets its bytes back.
void RestoreFolder(const fs::path& folder, const Files& before, const Files& after) {
  for (const auto& [name, bytes] : after) {
    const auto was = before.find(name);
    if (was == before.end()) {
      fs::remove(folder / name);
    } else if (was->second != bytes) {
      // The temporary stream closes at the end of the statement, so the old bytes are on disk
      // before the next file is handled.
      std::ofstream(folder / name, std::ios::binary | std::ios::trunc) << was->second;
    }
  }
}

struct Outputs {
  std::vector<NamedGrid> grids;
  Files files;
  std::string teamFault;  // set where the team did not have its threads
};

// Gives for example "a team of 8 (dynamic, 1)"; any schedule other than plain static is shown as
// dynamic.
std::string TeamName(const Team& team) {
  std::ostringstream s;
  s << "a team of " << team.threads
    << (team.schedule == omp_sched_static ? " (static" : " (dynamic") << ", " << team.chunk
    << ")";
  return s.str();
}

// The order matters: the folder is read before build, and the team is set before build so that
// construction runs under it too. The previous thread count and schedule are put back at the end,
// as they would otherwise carry over into later tests.
Outputs RunWith(const Run& run, const Team& team) {
  const int threadsBefore = omp_get_max_threads();
  omp_sched_t scheduleBefore;
  int chunkBefore = 0;
  omp_get_schedule(&scheduleBefore, &chunkBefore);
  const Files before = ReadFolder(run.folder);
  omp_set_num_threads(team.threads);
  omp_set_schedule(team.schedule, team.chunk);
  Outputs out;
  run.build();
  const auto steps = [&] {
    // Checked where the steps run, because a team of the wrong width would make the comparison
    // meaningless. The run still goes on to its end, so the folder and settings are restored
    // before FirstDifference returns the fault.
    if (TeamWidth() != team.threads)
      out.teamFault = TeamName(team) + " took its rows with " + std::to_string(TeamWidth()) +
                      " threads";
    for (int32_t k = 1; k <= run.steps; ++k) {
      run.step(k);
      if (!run.grids) continue;
      for (NamedGrid& g : run.grids()) {
        // The step becomes part of the name, as in "step 2, grid albedo", so a later message tells
        // when the grids parted.
        g.name = "step " + std::to_string(k) + ", grid " + g.name;
        out.grids.push_back(std::move(g));
      }
    }
  };
  if (run.stepRegion)
    StepRegion(steps);
  else
    steps();
  // Must come before the files are read, since ending the module may write its last ones.
  if (run.finish) run.finish();
  out.files = ReadFolder(run.folder);
  RestoreFolder(run.folder, before, out.files);
  omp_set_num_threads(threadsBefore);
  omp_set_schedule(scheduleBefore, chunkBefore);
  return out;
}

// Nine significant digits tell any two different finite floats apart, and the bits show what the
// decimal text may hide: 1 gives "1 (0x3f800000)", and NaNs with different payloads differ only
// there.
std::string Value(float v) {
  uint32_t bits = 0;
  std::memcpy(&bits, &v, sizeof bits);
  std::ostringstream s;
  s.precision(9);
  s << v << " (0x" << std::hex << bits << ")";
  return s.str();
}

// Here a is the first team's grid and b the other's, and messages give b before a. Sizes are
// compared first, so the loop can index both value lists alike.
std::string GridDifference(const NamedGrid& a, const NamedGrid& b) {
  if (a.rows != b.rows || a.cols != b.cols || a.values.size() != b.values.size())
    return a.name + " is " + std::to_string(b.rows) + " x " + std::to_string(b.cols) +
           " cells, not " + std::to_string(a.rows) + " x " + std::to_string(a.cols);
  // byte for byte: a NaN is the NaN it was, and -0 is not 0
  for (size_t k = 0; k < a.values.size(); ++k) {
    if (std::memcmp(&a.values[k], &b.values[k], sizeof(float)) == 0) continue;
    // With 4 columns, k = 6 is row 6 / 4 + 1 = 2 and column 6 % 4 + 1 = 3. The lower bound of 1
    // keeps the division defined.
    const size_t cols = static_cast<size_t>(std::max(a.cols, 1));
    return a.name + " differs at row " + std::to_string(k / cols + 1) + ", column " +
           std::to_string(k % cols + 1) + ": " + Value(b.values[k]) + " against " +
           Value(a.values[k]);
  }
  return "";
}

// The word of text around position at (nothing where at is past its end).
std::string WordAt(const std::string& text, size_t at) {
  if (at >= text.size()) return "(end of file)";
  const auto space = [](char c) { return c == ' ' || c == '\n' || c == '\t' || c == '\r'; };
  // Widens from the position to the white space on both sides, at most 32 characters each way, so
  // a file without spaces cannot flood the message. In "12.5 13.75", position 7 gives "13.75". On
  // a white-space character it gives the word just before.
  size_t first = at, last = at;
  while (first > 0 && !space(text[first - 1]) && at - first < 32) --first;
  while (last < text.size() && !space(text[last]) && last - at < 32) ++last;
  return "\"" + text.substr(first, last - first) + "\"";
}

std::string FileDifference(const std::string& name, const std::string& a, const std::string& b) {
  // The form with both ends stops at the shorter text, so a file that is a prefix of the other
  // differs at its end, where WordAt gives "(end of file)".
  const auto [left, right] = std::mismatch(a.begin(), a.end(), b.begin(), b.end());
  if (left == a.end() && right == b.end()) return "";
  const auto at = static_cast<size_t>(left - a.begin());
  const auto line = std::count(a.begin(), left, '\n') + 1;
  // The search starts one byte before the difference, so a newline at that byte still counts to
  // the row it ends. For "ab\ncd" against "ab\ncx" the byte is 4, the newline is at 2, and the
  // result is row 2, column 4 - 2 = 2. Byte 0 has nothing before it and is always column 1.
  const size_t lineStart = a.rfind('\n', at == 0 ? 0 : at - 1);
  const size_t column = lineStart == std::string::npos || at == 0 ? at + 1 : at - lineStart;
  return "file " + name + " differs at byte " + std::to_string(at) + " (row " +
         std::to_string(line) + ", column " + std::to_string(column) + "): " + WordAt(b, at) +
         " against " + WordAt(a, at);
}

}  // namespace

// Copies the cells, so later steps can overwrite the matrix without changing the result. A null
// matrix keeps its given size but has no values, which FirstDifference reports.
NamedGrid GridOf(std::string name, FloatMatrix m, int32_t rows, int32_t cols) {
  NamedGrid g{std::move(name), rows, cols, {}};
  if (m == nullptr) return g;
  g.values.reserve(static_cast<size_t>(rows) * static_cast<size_t>(cols));
  for (int32_t i = 1; i <= rows; ++i) g.values.insert(g.values.end(), &m[i][1], &m[i][1] + cols);
  return g;
}

NamedGrid StoreGrid(const std::vector<gridinfo>& store, std::string_view name, int32_t rows,
                    int32_t cols) {
  // The first entry with data and this name wins. Without a match the grid is 0 x 0, which
  // FirstDifference turns into a message instead of comparing nothing with nothing.
  for (const gridinfo& g : store)
    if (g.data != nullptr && g.internalName == name)
      return GridOf(g.internalName, g.data, rows, cols);
  return NamedGrid{std::string(name), 0, 0, {}};
}

std::string FirstDifference(const Run& run, const std::vector<Team>& teams) {
  if (teams.empty()) return "no team to run";
  const Outputs first = RunWith(run, teams[0]);
  if (!first.teamFault.empty()) return first.teamFault;
  for (const NamedGrid& g : first.grids)
    if (g.values.empty()) return g.name + " has no cells: no such grid";
  // One grid above the threshold is enough, and the count must exceed it, not just equal it. The
  // product is taken in 64 bits so that large sizes do not overflow. A run that hands on no grids
  // ends here with the message below.
  const bool above = std::any_of(first.grids.begin(), first.grids.end(), [](const NamedGrid& g) {
    return static_cast<int64_t>(g.rows) * g.cols > parallelrows::kParallelThreshold;
  });
  if (!above)
    return "no grid compared has more than " + std::to_string(parallelrows::kParallelThreshold) +
           " cells: its loops would run on one thread at any team";
  for (size_t t = 1; t < teams.size(); ++t) {
    const Outputs other = RunWith(run, teams[t]);
    const std::string with = TeamName(teams[t]) + " against " + TeamName(teams[0]) + ": ";
    if (!other.teamFault.empty()) return other.teamFault;
    if (other.grids.size() != first.grids.size())
      return with + std::to_string(other.grids.size()) + " grids, not " +
             std::to_string(first.grids.size());
    // Grids are matched by position, so the names are checked before the cells; otherwise two
    // different grids could be compared.
    for (size_t k = 0; k < first.grids.size(); ++k) {
      if (other.grids[k].name != first.grids[k].name)
        return with + other.grids[k].name + " where " + first.grids[k].name + " was";
      const std::string d = GridDifference(first.grids[k], other.grids[k]);
      if (!d.empty()) return with + d;
    }
    // This pass finds missing and changed files; the one after it finds files that only the other
    // team wrote.
    for (const auto& [name, bytes] : first.files) {
      const auto same = other.files.find(name);
      if (same == other.files.end()) return with + "file " + name + " is missing";
      const std::string d = FileDifference(name, bytes, same->second);
      if (!d.empty()) return with + d;
    }
    for (const auto& [name, bytes] : other.files)
      if (first.files.count(name) == 0) return with + "file " + name + " is new";
  }
  return "";
}

}  // namespace teamcompare
