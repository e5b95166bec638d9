#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

// The working directory of one fuzzing process: a fresh directory below the
// system's temporary directory, made once and removed at exit. The system
// writes "modell.log", compiled control files and derived grids into the
// working directory, so every input runs inside it (Scope); Clean removes
// what an input left, so that each input meets the same files.
class FuzzWorkDir {
 public:
  // Makes the directory (once per process) and silences std::cout, on which
  // a few readers print. As an input that ends the run is saved while the
  // working directory is the fuzz directory, a command line without
  // -artifact_prefix gets one naming the directory the run started in.
  static void Create(int* argc, char*** argv);
  // The working directory is the fuzz directory while a Scope lives.
  class Scope {
   public:
    Scope();
    ~Scope();
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;
  };
  // The files present now are fixtures: Clean keeps them (inside a Scope).
  static void KeepFixtures();
  // Create, then inside a Scope writeFixtures (when given) and KeepFixtures:
  // the start of every target whose inputs meet fixed files.
  static void CreateWithFixtures(int* argc, char*** argv, void (*writeFixtures)() = nullptr);
  // Removes every file and directory that is not a fixture (inside a Scope).
  static void Clean();
  // Writes the fuzz input to path (relative: inside a Scope).
  static void Write(const std::string& path, const uint8_t* data, size_t size);
};
