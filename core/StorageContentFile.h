#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "GridMemory.h"

// The storage content file: the state sections of the routing and the soil
// model at the end of a run, from which a later run goes on. Each model
// hands its section's text to the run's container; the application writes
// the container once, after both models are released, so that the file is
// replaced as a whole or not at all.
class StorageContentFile {
 public:
  // In the order of the file: the carried state and the list of the state
  // grids after the sections the older readers look for.
  enum Section { Routing, Soil, Carried, StateGrids, kSections };

  StorageContentFile() = default;
  explicit StorageContentFile(std::string fileName) : name(std::move(fileName)) {}

  // An empty name writes "storage.ftz" in the working directory.
  void SetName(std::string fileName) { name = std::move(fileName); }
  const std::string& Name() const { return name; }
  // The section's whole text, its tag line first and its empty line last;
  // or that text in pieces, written one after the other, which spares a
  // text of megabytes its joined copy.
  void SetSection(Section which, std::string text) { sections[which] = Held{std::move(text), {}}; }
  void SetSection(Section which, std::vector<GridString> pieces) {
    sections[which] = Held{{}, std::move(pieces)};
  }
  bool Has(Section which) const { return sections[which].has_value(); }
  std::string Text(Section which) const;

  // Writes the sections held, routing first, to the temporary file beside
  // the file, flushes it to the disk and renames it into place. A name
  // that is a symbolic link stays one: the file it leads to is replaced.
  // A failure is reported on out and leaves the previous file as it was
  // and no temporary file; a commit killed on its way leaves at most the
  // one temporary file, which the next commit replaces. Nothing held
  // writes nothing. 0 when the file was replaced or nothing is held, else
  // the code of the failure: 26 the file cannot be created (or is not a
  // regular file), 18 it cannot be written or flushed, 27 it cannot be
  // renamed into place.
  int32_t Commit(std::ostream& out) const;
  // The one temporary name beside the file target.
  static std::string TemporaryName(const std::string& target);

 private:
  std::string name;
  struct Held {
    std::string text;
    std::vector<GridString> pieces;
  };
  std::array<std::optional<Held>, kSections> sections;
};

// Appends printf-formatted text, as the sections are written.
void AppendFormatted(std::string& text, const char* format, ...)
    __attribute__((format(printf, 2, 3)));
