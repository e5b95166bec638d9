#include "CarriedState.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <cstring>
#include <type_traits>
#include <cmath>
#include <map>
#include <new>
#include <sstream>
#include <vector>

#include "ErrorCode.h"
#include "GridMemory.h"
#include "ParallelRows.h"
#include "StorageContentFile.h"
#include "StorageSectionReader.h"

namespace {

constexpr int32_t kStorageContent = 71;

}  // namespace

void CarriedState::AddGrid(const std::string& name, FloatMatrix grid, int32_t rows, int32_t cols,
                           float nodata, double low, double high, bool* restored) {
  if (grid == nullptr || rows < 1 || cols < 1) return;
  const auto width = static_cast<size_t>(cols);
  Entry e;
  e.name = name;
  e.count = static_cast<size_t>(rows) * width;
  e.perLine = width;
  e.get = [grid, width](size_t i) {
    return static_cast<double>(grid[i / width + 1][i % width + 1]);
  };
  e.set = [grid, width, restored](size_t i, double v) {
    grid[i / width + 1][i % width + 1] = static_cast<float>(v);
    if (restored != nullptr) *restored = true;
  };
  e.gridRows = grid;
  e.low = low;
  e.high = high;
  e.nodataAllowed = true;
  e.nodata = nodata;
  Add(std::move(e));
}

void CarriedState::AddLayers(const std::string& name, FloatMatrix3D grid, int32_t rows,
                             int32_t cols, int32_t top, float nodata, double low, double high) {
  if (grid == nullptr || rows < 1 || cols < 1 || top < 0) return;
  const auto depth = static_cast<size_t>(top) + 1;
  const size_t width = static_cast<size_t>(cols) * depth;
  Entry e;
  e.name = name;
  e.count = static_cast<size_t>(rows) * width;
  e.perLine = width;
  const auto at = [grid, width, depth](size_t i) -> float& {
    return grid[i / width + 1][i % width / depth + 1][i % depth];
  };
  e.get = [at](size_t i) { return static_cast<double>(at(i)); };
  e.set = [at](size_t i, double v) { at(i) = static_cast<float>(v); };
  e.layerRows = grid;
  e.depth = depth;
  e.low = low;
  e.high = high;
  e.nodataAllowed = true;
  e.nodata = nodata;
  Add(std::move(e));
}

void CarriedState::AddFloats(const std::string& name, float* values, size_t count, double low,
                             double high) {
  if (values == nullptr || count == 0) return;
  Entry e;
  e.name = name;
  e.count = count;
  e.get = [values](size_t i) { return static_cast<double>(values[i]); };
  e.set = [values](size_t i, double v) { values[i] = static_cast<float>(v); };
  e.floats = values;
  e.low = low;
  e.high = high;
  Add(std::move(e));
}

void CarriedState::AddDoubles(const std::string& name, double* values, size_t count, double low,
                              double high) {
  if (values == nullptr || count == 0) return;
  Entry e;
  e.name = name;
  e.kind = Kind::Double;
  e.count = count;
  e.get = [values](size_t i) { return values[i]; };
  e.set = [values](size_t i, double v) { values[i] = v; };
  e.low = low;
  e.high = high;
  Add(std::move(e));
}

void CarriedState::AddInt(const std::string& name, int32_t* value, int32_t low, int32_t high) {
  if (value == nullptr) return;
  Entry e;
  e.name = name;
  e.kind = Kind::Int;
  e.count = 1;
  e.get = [value](size_t) { return static_cast<double>(*value); };
  e.set = [value](size_t, double v) { *value = static_cast<int32_t>(v); };
  e.low = low;
  e.high = high;
  Add(std::move(e));
}

namespace {

// The shortest text of v that reads back to the same bits, as
// std::to_chars gives it. A whole number below 100,000 in size is its
// digits, which no exponent form undercuts (ties go to the plain form);
// most carried values are such (nodata, 0, class values), and the integer
// conversion costs a fraction of the search for the shortest digits. -0
// keeps its sign through to_chars.
template <typename T>
char* Shortest(char* first, char* last, T v) {
  const T bound = 100000;
  if (v > -bound && v < bound) {
    const auto whole = static_cast<int32_t>(v);
    if (static_cast<T>(whole) == v && (whole != 0 || !std::signbit(v)))
      return std::to_chars(first, last, whole).ptr;
  }
  return std::to_chars(first, last, v).ptr;
}

// Room for a value's text and the space or line end after it.
constexpr size_t kMostValueChars = 33;

// Texts of values by their bits: the one before, and a few dozen others
// kept by their bits. A list of a grid repeats few values (nodata, 0, a
// class's value) in long runs and comes back to them, and copying a text
// costs a fraction of the search for the shortest digits.
template <typename T>
class LastText {
 public:
  // The shortest text of v at out, which has room for kMostValueChars; the
  // end of the text.
  char* Write(char* out, T v) {
    Bits bits{};
    std::memcpy(&bits, &v, sizeof v);
    if (bits != lastBits || lastLength == 0) {
      // Mixes the bits that tell values apart into the place's bits.
      Known& k = known[(static_cast<uint64_t>(bits) * 0x9e3779b97f4a7c15ull) >> (64 - kPlaceBits)];
      if (bits != k.bits || k.length == 0) {
        k.length = static_cast<size_t>(Shortest(out, out + kMostValueChars - 1, v) - out);
        std::memcpy(k.text, out, k.length);
        k.bits = bits;
      }
      lastBits = bits;
      lastLength = k.length;
      lastText = k.text;
    }
    std::memcpy(out, lastText, kMostValueChars - 1);
    return out + lastLength;
  }

 private:
  using Bits = std::conditional_t<sizeof(T) == 4, uint32_t, uint64_t>;
  static constexpr int kPlaceBits = 8;
  struct Known {
    Bits bits{};
    size_t length = 0;  // none yet
    char text[kMostValueChars - 1] = {};
  };
  Bits lastBits{};
  size_t lastLength = 0;  // none yet
  const char* lastText = nullptr;
  Known known[size_t{1} << kPlaceBits];
};

// The values from..to-1 of a list of count, as value(i) gives them, each
// the shortest text that reads back to the same bits (printf would make
// the release's slowest part of a grid section of some million numbers),
// perLine to a line, from out on, which has room for kMostValueChars a
// value; the end of the text. last holds the text before from.
template <typename T, typename Value>
char* WriteValues(char* out, size_t from, size_t to, size_t perLine, size_t count,
                  LastText<T>& last, Value&& value) {
  using Bits = std::conditional_t<sizeof(T) == 4, uint32_t, uint64_t>;
  const auto bitsOf = [](T v) {
    Bits b{};
    std::memcpy(&b, &v, sizeof v);
    return b;
  };
  // A line ends after each perLine-th value and after the list's last.
  size_t lineEnd = std::min(count, (from / perLine + 1) * perLine);
  for (size_t i = from; i < to;) {
    const T v = value(i);
    char* const text = out;
    out = last.Write(out, v);
    *out++ = ' ';
    // The values of the same bits after it on its line, as a run: their
    // text and space are copied from those before them, twice as many at
    // a time each time (nodata and zeros run for hundreds of cells).
    const size_t runEnd = std::min(to, lineEnd);
    size_t j = i + 1;
    const Bits bits = bitsOf(v);
    while (j < runEnd && bitsOf(value(j)) == bits) ++j;
    if (j > i + 1) {
      const auto each = static_cast<size_t>(out - text);
      char* const end = out + (j - i - 1) * each;
      while (out < end) {
        const auto n = std::min(static_cast<size_t>(out - text), static_cast<size_t>(end - out));
        std::memcpy(out, text, n);
        out += n;
      }
    }
    i = j;
    if (i == lineEnd) {
      out[-1] = '\n';
      lineEnd = std::min(count, lineEnd + perLine);
    }
  }
  return out;
}

char* WriteValues(char* out, const CarriedState::Entry& e, size_t from, size_t to,
                  size_t perLine) {
  switch (e.kind) {
    case CarriedState::Kind::Float: {
      LastText<float> last;
      if (e.floats != nullptr)
        return WriteValues(out, from, to, perLine, e.count, last,
                           [&](size_t i) { return e.floats[i]; });
      // A piece is whole lines, a line a row of the grid: rows are taken
      // one after the other, and the cells of each, without a division.
      if ((e.gridRows != nullptr || e.layerRows != nullptr) && e.perLine == perLine) {
        const size_t depth = e.layerRows != nullptr ? e.depth : 1;
        for (size_t line = from / perLine; line * perLine < to; ++line) {
          const size_t first = line * perLine;
          const size_t end = std::min(to, first + perLine);
          if (e.gridRows != nullptr) {
            const float* const row = e.gridRows[line + 1];
            out = WriteValues(out, first, end, perLine, e.count, last,
                              [&](size_t i) { return row[i - first + 1]; });
          } else {
            const float* const* const row = e.layerRows[line + 1];
            out = WriteValues(out, first, end, perLine, e.count, last, [&](size_t i) {
              const size_t k = i - first;
              return row[k / depth + 1][k % depth];
            });
          }
        }
        return out;
      }
      return WriteValues(out, from, to, perLine, e.count, last,
                         [&](size_t i) { return static_cast<float>(e.get(i)); });
    }
    case CarriedState::Kind::Double: {
      LastText<double> last;
      return WriteValues(out, from, to, perLine, e.count, last,
                         [&](size_t i) { return e.get(i); });
    }
    case CarriedState::Kind::Int:
      break;
  }
  for (size_t i = from; i < to; ++i) {
    out = std::to_chars(out, out + kMostValueChars - 1, static_cast<int64_t>(e.get(i))).ptr;
    *out++ = (i + 1) % perLine == 0 || i + 1 == e.count ? '\n' : ' ';
  }
  return out;
}

// The values are formatted in pieces of whole lines of about this many
// values, the pieces of every list side by side once the lists pay for a
// team, and joined in order: the same text at any thread count. A task and
// a text per line cost more than the line; a grid is a few pieces.
constexpr size_t kValuesPerPiece = 16384;
// Formatting a value is about a quarter of the work of a cell of an
// ordinary kernel.
constexpr double kValueWork = 0.25;

}  // namespace

std::string CarriedState::Section() const {
  const std::vector<GridString> pieces = Pieces();
  size_t total = 0;
  for (const GridString& piece : pieces) total += piece.size();
  std::string t;
  t.reserve(total);
  for (const GridString& piece : pieces) t += piece;
  return t;
}

// The pieces in pool memory, never joined on the way to the file: the text
// of a large state is megabytes, and each of its fresh pages of 4 KiB would
// cost a page fault of some microseconds.
std::vector<GridString> CarriedState::Pieces() const {
  // A piece of text: a list's head, or values from..to-1 of a list.
  struct Piece {
    const Entry* entry = nullptr;
    size_t from = 0, to = 0, perLine = 0;
  };
  std::vector<GridString> pieces;
  std::vector<Piece> values;
  pieces.emplace_back(kTag);
  pieces.back() += '\n';
  values.emplace_back();
  size_t total = 0;
  for (const Entry& e : entries) {
    std::string head;
    AppendFormatted(head, "%s %zu\n", e.name.c_str(), e.count);
    pieces.emplace_back(head.begin(), head.end());
    values.emplace_back();
    const size_t perLine = e.perLine > 0 ? e.perLine : 10;
    const size_t step = std::max<size_t>(1, kValuesPerPiece / perLine) * perLine;
    for (size_t from = 0; from < e.count; from += step) {
      pieces.emplace_back();
      values.push_back(Piece{&e, from, std::min(from + step, e.count), perLine});
    }
    total += e.count;
  }
  // Each piece is formatted into its thread's scratch text and copied once:
  // a piece grown in place would take a new block of pool memory, zeroed
  // under the pool's lock, each time it doubled.
  const auto format = [&](size_t k) {
    const Piece& p = values[k];
    if (p.entry == nullptr) return;
    // In pool memory, unzeroed: after the last step it takes pages that
    // others gave back, where a vector would fault in fresh ones and zero
    // them first.
    thread_local gridmemory::ScratchBlock scratch;
    thread_local size_t scratchRoom = 0;
    const size_t room = (p.to - p.from) * kMostValueChars;
    if (scratchRoom < room) {
      scratch = gridmemory::ScratchBlock(room);
      if (scratch.data() == nullptr) {
        scratchRoom = 0;
        throw std::bad_alloc();
      }
      scratchRoom = room;
    }
    const char* const end = WriteValues(scratch.data(), *p.entry, p.from, p.to, p.perLine);
    pieces[k].assign(scratch.data(), static_cast<size_t>(end - scratch.data()));
  };
  if (pieces.size() > static_cast<size_t>(INT32_MAX)) {
    for (size_t k = 0; k < pieces.size(); ++k) format(k);
  } else {
    ParallelRows(
        static_cast<int32_t>(pieces.size()),
        [&](int32_t k) { format(static_cast<size_t>(k) - 1); },
        parallelrows::WorthATeam(static_cast<double>(total) * kValueWork));
  }
  pieces.emplace_back("\n");
  return pieces;
}

bool CarriedState::Restore(const std::string& fileName, std::ostream& out) const {
  StorageSectionReader file(out);
  if (!file.Open(fileName) || !file.FindLine(kTag, true)) return false;
  std::map<std::string, const Entry*, std::less<>> known;
  for (const Entry& e : entries) known.emplace(e.name, &e);
  const auto failAt = [&](int64_t line, const std::string& what, const std::string& detail) {
    out << "error in storage file content reading " << what << " in " << fileName << ", line "
        << line << ": " << detail << "\nTalvo throws...\n";
    throw ErrorCode(kStorageContent);
  };
  const auto fail = [&](const std::string& what, const std::string& detail) {
    failAt(file.LineNumber(), what, detail);
  };
  std::vector<std::pair<const Entry*, std::vector<double>>> read;
  for (;;) {
    const std::string header(file.RestOfLine());
    if (header.empty()) break;  // the section's empty line, or the end of the file
    std::istringstream words(header);
    std::string name, rest;
    long long count = -1;
    if (!(words >> name >> count) || count < 0 || (words >> rest))
      fail("the carried state", "\"" + header.substr(0, 40) + "\" is no list header");
    const int64_t headerLine = file.LineNumber();
    file.SkipLine();
    const auto at = known.find(name);
    const Entry* e = at != known.end() ? at->second : nullptr;
    if (e != nullptr && static_cast<size_t>(count) != e->count)
      failAt(headerLine, name,
             std::to_string(count) + " values where the run holds " + std::to_string(e->count));
    std::vector<double> values;
    values.reserve(e != nullptr ? e->count : 0);
    for (long long i = 0; i < count; ++i) {
      double v = 0;
      bool ok = true;
      if (e == nullptr || e->kind == Kind::Double) {
        ok = file.Double(v);
      } else if (e->kind == Kind::Float) {
        float f = 0;
        ok = file.Float(f);
        v = f;
      } else {
        int32_t k = 0;
        ok = file.Int(k);
        v = k;
      }
      if (!ok)
        fail(name, "value " + std::to_string(i + 1) + " is no number (\"" +
                       std::string(file.RestOfLine().substr(0, 40)) + "\")");
      if (e == nullptr) continue;
      const bool nodata = e->nodataAllowed && v == e->nodata;
      if (nodata ? e->get(static_cast<size_t>(i)) != e->nodata : !(v >= e->low && v <= e->high)) {
        std::ostringstream range;
        range << "value " << (i + 1) << ", " << v;
        if (nodata)
          range << " (nodata), stands where the run has a value";
        else
          range << ", is outside [" << e->low << ", " << e->high << "]";
        fail(name, range.str());
      }
      values.push_back(v);
    }
    file.SkipLine();
    if (e != nullptr) read.emplace_back(e, std::move(values));
  }
  for (const auto& [e, values] : read)
    for (size_t i = 0; i < values.size(); ++i) e->set(i, values[i]);
  return true;
}
