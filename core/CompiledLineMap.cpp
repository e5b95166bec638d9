#include "CompiledLineMap.h"

#include <filesystem>
#include <map>
#include <mutex>
#include <system_error>
#include <utility>

namespace {

struct Entry {
  std::string source;
  std::vector<int64_t> lines;
  std::uintmax_t size = 0;  // of the copy when it was recorded
};

// The copies are few (one per compile of a run); the map lives with the
// process, as the copies outlive the objects that read them.
std::mutex& Lock() {
  static std::mutex m;
  return m;
}
std::map<std::string, Entry>& Maps() {
  static std::map<std::string, Entry> maps;
  return maps;
}

// One key for a copy however its name is written ("run.$$$", "./run.$$$").
std::string Key(const std::string& path) {
  std::error_code ec;
  const std::filesystem::path absolute = std::filesystem::absolute(path, ec);
  return ec ? path : absolute.lexically_normal().string();
}

std::uintmax_t SizeOf(const std::string& path, bool& ok) {
  std::error_code ec;
  const std::uintmax_t size = std::filesystem::file_size(path, ec);
  ok = !ec;
  return size;
}

}  // namespace

void CompiledLineMap::Record(const std::string& copyPath, const std::string& sourcePath,
                             std::vector<int64_t> sourceLines) {
  bool ok = false;
  const std::uintmax_t size = SizeOf(copyPath, ok);
  const std::lock_guard<std::mutex> hold(Lock());
  if (!ok) {
    Maps().erase(Key(copyPath));
    return;
  }
  Maps()[Key(copyPath)] = Entry{sourcePath, std::move(sourceLines), size};
}

void CompiledLineMap::Forget(const std::string& copyPath) {
  const std::lock_guard<std::mutex> hold(Lock());
  Maps().erase(Key(copyPath));
}

bool CompiledLineMap::Find(const std::string& copyPath, int64_t line, Source& source) {
  if (line < 1) return false;
  bool ok = false;
  const std::uintmax_t size = SizeOf(copyPath, ok);
  const std::lock_guard<std::mutex> hold(Lock());
  const auto at = Maps().find(Key(copyPath));
  if (!ok || at == Maps().end() || at->second.size != size) return false;
  const Entry& e = at->second;
  source.file = e.source;
  source.end = static_cast<size_t>(line) > e.lines.size();
  source.line = source.end ? 0 : e.lines[static_cast<size_t>(line - 1)];
  return true;
}
