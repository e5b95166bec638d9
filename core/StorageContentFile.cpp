#include "StorageContentFile.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "Signals.h"

namespace {

constexpr const char* kDefaultName = "storage.ftz";

}  // namespace

void AppendFormatted(std::string& text, const char* format, ...) {
  va_list args;
  va_start(args, format);
  va_list again;
  va_copy(again, args);
  const int length = std::vsnprintf(nullptr, 0, format, args);
  va_end(args);
  if (length > 0) {
    const size_t at = text.size();
    text.resize(at + static_cast<size_t>(length) + 1);
    std::vsnprintf(text.data() + at, static_cast<size_t>(length) + 1, format, again);
    text.resize(at + static_cast<size_t>(length));
  }
  va_end(again);
}

bool StorageContentFile::Commit(std::ostream& out) const {
  if (!Has(Routing) && !Has(Soil)) return true;
  const bool named = !name.empty();
  const std::string path = named ? name : std::string(kDefaultName);
  const auto cannotCreate = [&] {
    if (named)
      out << "couldn\xB4t open file \"" << path
          << "\" \n(model version doesn\xB4t support this feature or write access error)\n";
    else
      out << "couldn\xB4t open file \"storage.ftz\" \n(no filename was given or model version \n"
             "doesn\xB4t support this feature or the current user has no write access)\n";
    return false;
  };
  // The interrupt waits while the file is replaced.
  SignalIgnore();
  std::vector<char> temporary(path.begin(), path.end());
  for (const char c : std::string(".XXXXXX")) temporary.push_back(c);
  temporary.push_back('\0');
  const int fd = ::mkstemp(temporary.data());
  if (fd < 0) {
    SignalInstall();
    return cannotCreate();
  }
  // mkstemp creates the file for its owner only; the file gets the rights
  // any new file of the user gets.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  ::fchmod(fd, 0666 & ~mask);
  std::FILE* f = ::fdopen(fd, "w");
  if (f == nullptr) {
    ::close(fd);
    ::unlink(temporary.data());
    SignalInstall();
    return cannotCreate();
  }
  bool ok = true;
  for (const auto& section : sections)
    if (section && std::fwrite(section->data(), 1, section->size(), f) != section->size())
      ok = false;
  ok = std::fflush(f) == 0 && ok;
  ok = ::fsync(::fileno(f)) == 0 && ok;
  ok = std::fclose(f) == 0 && ok;
  ok = ok && std::rename(temporary.data(), path.c_str()) == 0;
  if (!ok) {
    ::unlink(temporary.data());
    out << "error writing storage content file " << path << "\n";
  }
  SignalInstall();
  return ok;
}
