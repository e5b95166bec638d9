#pragma once
#include <array>
#include <optional>
#include <ostream>
#include <string>

// The storage content file: the state sections of the routing and the soil
// model at the end of a run, from which a later run goes on. Each model
// hands its section's text to the run's container; the application writes
// the container once, after both models are released, so that the file is
// replaced as a whole or not at all.
class StorageContentFile {
 public:
  enum Section { Routing, Soil, kSections };

  StorageContentFile() = default;
  explicit StorageContentFile(std::string fileName) : name(std::move(fileName)) {}

  // An empty name writes "storage.ftz" in the working directory.
  void SetName(std::string fileName) { name = std::move(fileName); }
  const std::string& Name() const { return name; }
  // The section's whole text, its tag line first and its empty line last.
  void SetSection(Section which, std::string text) { sections[which] = std::move(text); }
  bool Has(Section which) const { return sections[which].has_value(); }
  const std::string& Text(Section which) const { return *sections[which]; }

  // Writes the sections held, routing first, to a temporary file in the
  // file's folder, flushes it to the disk and renames it into place. A
  // failure is reported on out and leaves the previous file as it was and
  // no temporary file; the run still ends normally. Nothing held writes
  // nothing. True when the file was replaced.
  bool Commit(std::ostream& out) const;

 private:
  std::string name;
  std::array<std::optional<std::string>, kSections> sections;
};

// Appends printf-formatted text, as the sections are written.
void AppendFormatted(std::string& text, const char* format, ...)
    __attribute__((format(printf, 2, 3)));
