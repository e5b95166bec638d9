/*
 * Holds the state of one process at file scope: the fuzz directory, the start directory and the
 * fixture paths. Create must run first, since a Scope enters the one and returns to the other.
 * KeepFixtures and Clean walk the current directory, so both need a live Scope; elsewhere Clean
 * would delete whatever is not a recorded fixture.
 */
#include "FuzzWorkDir.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <set>
#include <string>
#include <system_error>
#include <vector>

#include "NullStream.h"

namespace fs = std::filesystem;

namespace {
fs::path workDir;
fs::path startDir;
std::set<fs::path> fixtures;

void RemoveWorkDir() {
  std::error_code ignored;
  // Leaves the directory before deleting it; the error_code overloads report failure without
  // throwing, as an exception must not leave an atexit handler.
  fs::current_path(startDir, ignored);
  fs::remove_all(workDir, ignored);
}

void ChangeDir(const fs::path& dir) {
  std::error_code ec;
  fs::current_path(dir, ec);
  if (ec) {
    std::fprintf(stderr, "cannot enter %s: %s\n", dir.c_str(), ec.message().c_str());
    std::abort();
  }
}
}  // namespace

void FuzzWorkDir::Create(int* argc, char*** argv) {
  if (!workDir.empty()) return;
  startDir = fs::current_path();
  std::string pattern = (fs::temp_directory_path() / "talvorun-fuzz-XXXXXX").string();
  // mkdtemp replaces the X characters in place, so pattern then holds the real name.
  if (mkdtemp(pattern.data()) == nullptr) {
    std::perror("mkdtemp");
    std::abort();
  }
  workDir = pattern;
  std::atexit(RemoveWorkDir);
  static NullStream quiet;
  std::cout.rdbuf(quiet.rdbuf());

  bool prefixGiven = false;
  for (int i = 1; i < *argc; ++i)
    if (std::strncmp((*argv)[i], "-artifact_prefix=", 17) == 0 ||
        std::strncmp((*argv)[i], "-exact_artifact_path=", 21) == 0)
      prefixGiven = true;
  if (!prefixGiven) {
    // Static, as argv points into prefix and args after the return. The empty path part adds a
    // trailing separator, because libFuzzer puts the prefix directly before the file name.
    static std::string prefix = "-artifact_prefix=" + (startDir / "").string();
    static std::vector<char*> args;
    args.assign(*argv, *argv + *argc);
    args.insert(args.begin() + 1, prefix.data());
    args.push_back(nullptr);
    *argc += 1;
    *argv = args.data();
  }
}

FuzzWorkDir::Scope::Scope() { ChangeDir(workDir); }

FuzzWorkDir::Scope::~Scope() { ChangeDir(startDir); }

void FuzzWorkDir::KeepFixtures() {
  fixtures.clear();
  // Normalising turns "./a" into "a"; Clean does the same, so the paths compare equal.
  for (const fs::directory_entry& e : fs::recursive_directory_iterator("."))
    fixtures.insert(e.path().lexically_normal());
}

void FuzzWorkDir::Clean() {
  std::vector<fs::path> strays;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(".", ec); !ec && it != fs::end(it);
       it.increment(ec)) {
    const fs::path p = it->path().lexically_normal();
    if (fixtures.count(p) == 0) {
      strays.push_back(p);
      // A stray directory is removed with its contents, so the walk need not enter it. Removal
      // waits until the walk is over, which keeps the iterator undisturbed.
      if (it->is_directory()) it.disable_recursion_pending();
    }
  }
  for (const fs::path& p : strays) fs::remove_all(p, ec);
}

void FuzzWorkDir::Write(const std::string& path, const uint8_t* data, size_t size) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  // An empty input skips fwrite and leaves an empty file.
  if (f == nullptr || (size > 0 && std::fwrite(data, 1, size, f) != size) ||
      std::fclose(f) != 0) {
    std::perror(path.c_str());
    std::abort();
  }
}

void FuzzWorkDir::CreateWithFixtures(int* argc, char*** argv, void (*writeFixtures)()) {
  Create(argc, argv);
  const Scope inside;
  if (writeFixtures != nullptr) writeFixtures();
  KeepFixtures();
}
