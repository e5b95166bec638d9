#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <sys/syscall.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <functional>
#include <iostream>
#include <optional>

#include <cmath>
#include <cstring>
#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "ImmutableFile.h"
#include "TempDirTest.h"
#include "core/StorageContentFile.h"
#include "core/ErrorCode.h"
#include "core/StorageSectionReader.h"
#include "core/StateGridList.h"
#include "core/gridinfo.h"

// A flush the file system refuses cannot be made on a plain file system:
// while failingFlush holds an error number, the test program's own fsync
// stands in front of the C library's and fails with it.
namespace {
std::atomic<int> failingFlush{0};
}  // namespace

extern "C" int fsync(int fd) {
  if (const int e = failingFlush.load()) {
    errno = e;
    return -1;
  }
  return static_cast<int>(::syscall(SYS_fsync, fd));
}

namespace {

class StorageFile : public TempDirTest {
 protected:
  // The names in the working directory, the file itself aside.
  static std::vector<std::string> Others(const std::string& except) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator("."))
      if (e.path().filename() != except && e.path().filename() != "modell.log")
        names.push_back(e.path().filename().string());
    return names;
  }
  std::ostringstream out;
};

TEST_F(StorageFile, TheRoutingSectionComesFirstAndTheFileIsReplacedWhole) {
  WriteFile("state.ste", "an old file with more text than the new one holds\n\n\n\n\n\n");
  StorageContentFile f("state.ste");
  f.SetSection(StorageContentFile::Soil, "[soil_model]\nsoil\n\n");
  f.SetSection(StorageContentFile::Routing, "[routing_model]\nrouting\n\n");
  EXPECT_EQ(f.Commit(out), 0);
  EXPECT_EQ(ReadFile("state.ste"), "[routing_model]\nrouting\n\n[soil_model]\nsoil\n\n");
  EXPECT_EQ(out.str(), "");
  EXPECT_TRUE(Others("state.ste").empty());

  // one section alone replaces both of the file before
  StorageContentFile soilOnly("state.ste");
  soilOnly.SetSection(StorageContentFile::Soil, "[soil_model]\nagain\n\n");
  EXPECT_EQ(soilOnly.Commit(out), 0);
  EXPECT_EQ(ReadFile("state.ste"), "[soil_model]\nagain\n\n");

  // nothing held: nothing written
  EXPECT_EQ(StorageContentFile("none.ste").Commit(out), 0);
  EXPECT_FALSE(std::filesystem::exists("none.ste"));

  // no name: "storage.ftz"
  StorageContentFile unnamed;
  unnamed.SetSection(StorageContentFile::Routing, "[routing_model]\n\n");
  EXPECT_EQ(unnamed.Commit(out), 0);
  EXPECT_EQ(ReadFile("storage.ftz"), "[routing_model]\n\n");
}

TEST_F(StorageFile, ASectionInPiecesIsWrittenAsItsJoinedText) {
  StorageContentFile f("state.ste");
  f.SetSection(StorageContentFile::Soil, "[soil_model]\nsoil\n\n");
  // a piece of pool size among small and empty ones
  const GridString large(size_t{1} << 17, '7');
  f.SetSection(StorageContentFile::Carried,
               std::vector<GridString>{GridString("[carried_state]\n"), GridString(), large,
                                       GridString("\n\n")});
  const std::string carried =
      "[carried_state]\n" + std::string(large.begin(), large.end()) + "\n\n";
  EXPECT_EQ(f.Text(StorageContentFile::Carried), carried);
  EXPECT_EQ(f.Commit(out), 0);
  EXPECT_EQ(ReadFile("state.ste"), "[soil_model]\nsoil\n\n" + carried);
  EXPECT_EQ(out.str(), "");
}

// A file that cannot be replaced stays as it was, and no temporary file
// stays behind.
TEST_F(StorageFile, AFailedWriteLeavesTheOldFile) {
  // no folder to create the temporary file in
  StorageContentFile missing("missing/state.ste");
  missing.SetSection(StorageContentFile::Routing, "[routing_model]\n\n");
  EXPECT_EQ(missing.Commit(out), 26);
  EXPECT_EQ(out.str(), "couldn\xB4t open file \"missing/state.ste\": No such file or directory "
                       "\n(model version doesn\xB4t support this feature or write access error)\n");

  // a folder without write access (its owner, but not root, is kept out)
  std::filesystem::create_directory("locked");
  WriteFile("locked/state.ste", "old\n");
  ::chmod("locked", 0500);
  if (::access("locked", W_OK) != 0) {
    out.str("");
    StorageContentFile f("locked/state.ste");
    f.SetSection(StorageContentFile::Routing, "[routing_model]\n\n");
    EXPECT_EQ(f.Commit(out), 26);
    EXPECT_NE(out.str().find("couldn\xB4t open file \"locked/state.ste\": Permission denied"),
              std::string::npos);
    EXPECT_EQ(ReadFile("locked/state.ste"), "old\n");
    out.str("");
    StorageContentFile unnamed;
    unnamed.SetSection(StorageContentFile::Soil, "x");
    std::filesystem::current_path("locked");
    EXPECT_EQ(unnamed.Commit(out), 26);
    std::filesystem::current_path("..");
    EXPECT_EQ(out.str(), "couldn\xB4t open file \"storage.ftz\": Permission denied \n(no filename "
                         "was given or model "
                         "version \ndoesn\xB4t support this feature or the current user has no "
                         "write access)\n");
  }
  ::chmod("locked", 0700);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator("locked"),
                          std::filesystem::directory_iterator()),
            1);

  // the name is a folder: it stays one
  out.str("");
  std::filesystem::create_directory("folder.ste");
  WriteFile("folder.ste/inside", "kept\n");
  StorageContentFile g("folder.ste");
  g.SetSection(StorageContentFile::Soil, "[soil_model]\n\n");
  EXPECT_EQ(g.Commit(out), 26);
  EXPECT_EQ(out.str(), "couldn\xB4t open file \"folder.ste\": Is a directory \n(model version "
                       "doesn\xB4t support this feature or write access error)\n");
  EXPECT_EQ(ReadFile("folder.ste/inside"), "kept\n");
  for (const std::string& name : Others("folder.ste")) EXPECT_EQ(name, "locked");
}

// A commit that cannot replace the file: its code and message, the old
// file as it was and nothing left beside it. Each set-up is one that stops
// root too, except where it says otherwise.
struct FailureCase {
  const char* what;
  std::function<bool()> setUp;  // false: the case cannot be made here
  int32_t code;
  const char* message;
};

TEST_F(StorageFile, AFailedCommitKeepsTheOldFileAndGivesItsCode) {
  // the system's reason follows the name (none for a pipe, which it opens)
  const auto opening = [](const std::string& reason) {
    return "couldn\xB4t open file \"state.ste\"" + reason +
           " \n(model version doesn\xB4t support this feature or write access error)\n";
  };
  const std::string folder = opening(": Is a directory");
  const std::string link = opening(": Too many levels of symbolic links");
  const std::string pipe = opening(": No such device or address");
  const std::string locked = opening(": Permission denied");
  const std::string writing = "error writing storage content file state.ste: Operation not permitted\n";
  const std::vector<FailureCase> cases = {
      {"a folder under the temporary name",
       [] {
         WriteFile("state.ste.tmp/inside", "kept\n");
         return true;
       },
       26, folder.c_str()},
      {"a link under the temporary name",
       [] {
         WriteFile("elsewhere", "kept\n");
         std::filesystem::create_symlink("elsewhere", "state.ste.tmp");
         return true;
       },
       26, link.c_str()},
      {"a pipe under the temporary name", [] { return ::mkfifo("state.ste.tmp", 0600) == 0; }, 26,
       pipe.c_str()},
      {"a folder without write access (not for root)",
       [] {
         ::chmod(".", 0500);
         return ::access(".", W_OK) != 0;
       },
       26, locked.c_str()},
      {"a file that must not be renamed over",
       [] { return SetImmutable("state.ste", true); }, 27, writing.c_str()},
  };
  for (const FailureCase& c : cases) {
    const std::filesystem::path here = std::filesystem::current_path();
    std::filesystem::create_directory(here / "case");
    std::filesystem::current_path(here / "case");
    WriteFile("state.ste", "old\n");
    if (c.setUp()) {
      out.str("");
      StorageContentFile f("state.ste");
      f.SetSection(StorageContentFile::Routing, "[routing_model]\n\n");
      f.SetSection(StorageContentFile::Soil, "[soil_model]\n\n");
      EXPECT_EQ(f.Commit(out), c.code) << c.what;
      EXPECT_EQ(out.str(), c.message) << c.what;
      SetImmutable("state.ste", false);
      EXPECT_EQ(ReadFile("state.ste"), "old\n") << c.what;
      // what was under the temporary name stays as it was, and a commit
      // that made its file takes it away
      const auto there = std::filesystem::symlink_status("state.ste.tmp");
      if (std::filesystem::is_directory(there)) {
        EXPECT_EQ(ReadFile("state.ste.tmp/inside"), "kept\n") << c.what;
      } else if (std::filesystem::is_symlink(there)) {
        EXPECT_EQ(ReadFile("elsewhere"), "kept\n") << c.what;
      } else if (!std::filesystem::is_fifo(there)) {
        EXPECT_FALSE(std::filesystem::exists(there)) << c.what;
      }
    } else {
      std::cout << "not made here, so not tested: " << c.what << "\n";
    }
    ::chmod(".", 0700);
    std::filesystem::current_path(here);
    std::filesystem::remove_all(here / "case");
  }
}

// A write the file system refuses (a file-size limit, which holds for root
// as well), in a child process so the limit stays there: the old file and
// no temporary file, code 18, for a text the limit cuts in its first write
// and for one written in several.
TEST_F(StorageFile, AWriteBeyondTheFileSizeLimitFails) {
  for (const size_t size : {size_t{100}, size_t{1} << 20}) {
    WriteFile("state.ste", "old\n");
    const pid_t pid = fork();
    if (pid == 0) {
      std::signal(SIGXFSZ, SIG_IGN);
      const struct rlimit limit = {10, 10};
      ::setrlimit(RLIMIT_FSIZE, &limit);
      StorageContentFile f("state.ste");
      f.SetSection(StorageContentFile::Soil, std::string(size, 'x'));
      std::ostringstream message;
      const int32_t code = f.Commit(message);
      _exit(code == 18 &&
                    message.str() == "error writing storage content file state.ste: File too large\n"
                ? 0
                : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << size;
    EXPECT_EQ(ReadFile("state.ste"), "old\n") << size;
    EXPECT_FALSE(std::filesystem::exists("state.ste.tmp")) << size;
  }
}

// A flush that fails (the disk full or failing under the written data)
// fails the commit as a failed write: code 18 with the system's reason, the
// old file and no temporary file.
TEST_F(StorageFile, AFailedFlushLeavesTheOldFile) {
  for (const int reason : {EIO, ENOSPC}) {
    WriteFile("state.ste", "old\n");
    StorageContentFile f("state.ste");
    f.SetSection(StorageContentFile::Soil, "[soil_model]\nnew\n\n");
    std::ostringstream message;
    failingFlush = reason;
    const int32_t code = f.Commit(message);
    failingFlush = 0;
    EXPECT_EQ(code, 18);
    EXPECT_EQ(message.str(),
              std::string("error writing storage content file state.ste: ") + std::strerror(reason) +
                  "\n");
    EXPECT_EQ(ReadFile("state.ste"), "old\n");
    EXPECT_FALSE(std::filesystem::exists("state.ste.tmp"));
    EXPECT_EQ(Others("state.ste"), std::vector<std::string>{});
  }
  // and a flush that works again replaces the file
  StorageContentFile f("state.ste");
  f.SetSection(StorageContentFile::Soil, "[soil_model]\nnew\n\n");
  std::ostringstream message;
  EXPECT_EQ(f.Commit(message), 0) << message.str();
  EXPECT_EQ(ReadFile("state.ste"), "[soil_model]\nnew\n\n");
}

// A name that is a symbolic link stays the link; the file it leads to, in
// whatever folder, gets the state, and the temporary file goes beside that
// file and away with it.
TEST_F(StorageFile, ALinkStaysALinkAndItsTargetGetsTheState) {
  struct LinkCase {
    const char* what;
    std::vector<std::pair<std::string, std::string>> links;  // name, what it holds
    const char* target;  // the file that gets the state
  };
  const std::string absolute = (std::filesystem::current_path() / "real/state.ste").string();
  const std::vector<LinkCase> cases = {
      {"a relative link", {{"state.ste", "real/state.ste"}}, "real/state.ste"},
      {"an absolute link", {{"state.ste", absolute}}, "real/state.ste"},
      {"a link from a folder", {{"run/state.ste", "../real/state.ste"}}, "real/state.ste"},
      {"a link to a link",
       {{"state.ste", "second.ste"}, {"second.ste", "real/state.ste"}},
       "real/state.ste"},
      {"a link to a file not there yet", {{"state.ste", "real/new.ste"}}, "real/new.ste"},
  };
  for (const LinkCase& c : cases) {
    std::filesystem::remove_all("real");
    std::filesystem::remove_all("run");
    std::filesystem::remove("state.ste");
    std::filesystem::remove("second.ste");
    WriteFile("real/state.ste", "old\n");
    std::filesystem::create_directories("run");
    for (const auto& [name, to] : c.links) std::filesystem::create_symlink(to, name);
    const std::string name = c.links.front().first;
    StorageContentFile f(name);
    f.SetSection(StorageContentFile::Soil, "[soil_model]\nnew\n\n");
    EXPECT_EQ(f.Commit(out), 0) << c.what;
    for (const auto& [link, to] : c.links) {
      EXPECT_TRUE(std::filesystem::is_symlink(link)) << c.what << " " << link;
      EXPECT_EQ(std::filesystem::read_symlink(link).string(), to) << c.what;
    }
    EXPECT_EQ(ReadFile(c.target), "[soil_model]\nnew\n\n") << c.what;
    EXPECT_EQ(ReadFile(name), "[soil_model]\nnew\n\n") << c.what;
    for (const char* folder : {".", "real", "run"})
      for (const auto& e : std::filesystem::directory_iterator(folder)) {
        EXPECT_NE(e.path().extension(), ".tmp") << c.what << " " << e.path();
      }
  }
  EXPECT_EQ(out.str(), "");

  // links that go round lead to no file
  std::filesystem::create_symlink("round.ste", "loop.ste");
  std::filesystem::create_symlink("loop.ste", "round.ste");
  StorageContentFile loop("loop.ste");
  loop.SetSection(StorageContentFile::Soil, "x");
  EXPECT_EQ(loop.Commit(out), 26);
  EXPECT_NE(out.str().find("couldn\xB4t open file \"loop.ste\""), std::string::npos);
}

// What a killed commit left under the temporary name is replaced by the
// next one, whatever it held and whatever its rights; the file keeps the
// rights it had.
TEST_F(StorageFile, TheNextCommitReplacesALeftTemporaryFile) {
  WriteFile("state.ste", "old\n");
  ::chmod("state.ste", 0640);
  WriteFile("state.ste.tmp", std::string(5000, 'z'));
  ::chmod("state.ste.tmp", 0400);
  StorageContentFile f("state.ste");
  f.SetSection(StorageContentFile::Soil, "[soil_model]\n\n");
  EXPECT_EQ(f.Commit(out), 0);
  EXPECT_EQ(ReadFile("state.ste"), "[soil_model]\n\n");
  EXPECT_FALSE(std::filesystem::exists("state.ste.tmp"));
  struct stat s {};
  ASSERT_EQ(::stat("state.ste", &s), 0);
  EXPECT_EQ(s.st_mode & 07777, 0640u);
  EXPECT_EQ(out.str(), "");
}

TEST_F(StorageFile, TheReaderTakesNumbersAsTheWritersLeaveThem) {
  StorageSectionReader r;
  r.OpenText("12 -3 4.5 1e-3 x 7(8 9.0\n\n  10 (label)\n");
  int32_t i = 0;
  float f = 0;
  double d = 0;
  ASSERT_TRUE(r.Int(i));
  EXPECT_EQ(i, 12);
  ASSERT_TRUE(r.Int(i));
  EXPECT_EQ(i, -3);
  EXPECT_FALSE(r.Int(i));  // 4.5 is no whole number, and stays
  ASSERT_TRUE(r.Float(f));
  EXPECT_EQ(f, 4.5f);
  ASSERT_TRUE(r.Double(d));
  EXPECT_EQ(d, 1e-3);
  EXPECT_FALSE(r.Double(d));  // x
  EXPECT_EQ(r.RestOfLine(), "x 7(8 9.0");
  r.SkipLine();
  EXPECT_TRUE(r.NumberOnLine() == false);  // an empty line
  ASSERT_TRUE(r.Int(i));  // past the empty line
  EXPECT_EQ(i, 10);
  EXPECT_FALSE(r.NumberOnLine());
  EXPECT_EQ(r.RestOfLine(), "(label)");
  r.SkipLine();
  EXPECT_TRUE(r.AtEnd());
  EXPECT_FALSE(r.Int(i));

  // no number beyond the range, nor one that is not finite
  r.OpenText("99999999999");
  EXPECT_FALSE(r.Int(i));
  for (const char* text : {"inf", "nan", "1e400", "-", ".", "+e5", "0x10", "1.5e", "2,5"}) {
    r.OpenText(text);
    EXPECT_FALSE(r.Int(i) || r.Double(d) || r.Float(f)) << text;
  }
  r.OpenText("1e39");
  EXPECT_FALSE(r.Float(f));
  EXPECT_TRUE(r.Double(d));
}

TEST_F(StorageFile, NineAndSeventeenDigitsReadBackExactly) {
  std::string text;
  std::vector<float> floats;
  std::vector<double> doubles;
  // finite values of every magnitude, from their bits
  uint64_t bits = 0x2545F4914F6CDD1DULL;
  while (floats.size() < 5000) {
    bits = bits * 6364136223846793005ULL + 1442695040888963407ULL;
    const auto b32 = static_cast<uint32_t>(bits >> 32);
    float x = 0;
    double y = 0;
    std::memcpy(&x, &b32, sizeof x);
    std::memcpy(&y, &bits, sizeof y);
    if (!std::isfinite(x) || !std::isfinite(y)) continue;
    floats.push_back(x);
    doubles.push_back(y);
    AppendFormatted(text, "%.9g %.17g\n", static_cast<double>(x), y);
  }
  StorageSectionReader r;
  r.OpenText(text);
  for (size_t k = 0; k < floats.size(); ++k) {
    float f = 0;
    double d = 0;
    ASSERT_TRUE(r.Float(f) && r.Double(d)) << k;
    EXPECT_EQ(std::memcmp(&f, &floats[k], sizeof f), 0) << k;
    EXPECT_EQ(std::memcmp(&d, &doubles[k], sizeof d), 0) << k;
  }
}

// The reader holds one line at a time and reads no further than it needs:
// a line beyond the bound is reported with the file's name and 71, a line
// at the bound is read, and what follows the section is never read, so a
// hole of gigabytes after it costs nothing.
TEST_F(StorageFile, TheReaderTakesLinesUpToTheBoundAndNoFurtherThanItNeeds) {
  const size_t bound = StorageSectionReader::kLineLimit;
  const auto withHole = [](const std::string& path, const std::string& before,
                           const std::string& after) {
    WriteFile(path, before);
    const int fd = ::open(path.c_str(), O_WRONLY);
    const off_t hole = off_t{2} << 30;
    const bool made = fd >= 0 && ::pwrite(fd, after.data(), after.size(),
                                          static_cast<off_t>(before.size()) + hole) ==
                                     static_cast<ssize_t>(after.size());
    if (fd >= 0) ::close(fd);
    return made;
  };
  struct Case {
    const char* what;
    std::string path;
    std::function<bool()> make;
    int32_t code;      // 0: the section and its number are read
    int64_t line;      // the line the message names
  };
  const std::vector<Case> cases = {
      {"a line at the bound", "a.ste",
       [&] {
         WriteFile("a.ste", std::string(bound, 'x') + "\n[soil_model]\n7 (n)\n");
         return true;
       },
       0, 0},
      {"a line beyond it before the section", "b.ste",
       [&] {
         WriteFile("b.ste", std::string(bound + 1, 'x') + "\n[soil_model]\n7 (n)\n");
         return true;
       },
       71, 1},
      {"a number line beyond it", "c.ste",
       [&] {
         WriteFile("c.ste", "[soil_model]\n7 " + std::string(bound, ' ') + "(n)\n");
         return true;
       },
       71, 2},
      {"a hole of 2 GB after the section", "d.ste",
       [&] { return withHole("d.ste", "[soil_model]\n7 (n)\n", "x"); }, 0, 0},
      {"a hole of 2 GB before the section", "e.ste",
       [&] { return withHole("e.ste", "[routing_model]\n", "\n[soil_model]\n7 (n)\n"); }, 71, 2},
      {"a device without line ends", "/dev/zero", [] { return true; }, 71, 1},
  };
  for (const Case& c : cases) {
    if (!c.make()) {
      std::cout << "not made here, so not tested: " << c.what << "\n";
      continue;
    }
    std::ostringstream messages;
    StorageSectionReader r(messages);
    ASSERT_TRUE(r.Open(c.path)) << c.what;
    int32_t n = 0;
    int32_t code = 0;
    try {
      if (r.FindLine("soil_model", false) && r.Int(n)) {
        r.NumberOnLine();
        r.SkipLine();
      }
    } catch (const ErrorCode& e) {
      code = e.value;
    }
    EXPECT_EQ(code, c.code) << c.what;
    if (c.code == 0) {
      EXPECT_EQ(n, 7) << c.what;
      EXPECT_EQ(messages.str(), "") << c.what;
    } else {
      EXPECT_EQ(messages.str(), "error reading storage content file " + c.path + ": line " +
                                    std::to_string(c.line) + " is longer than " +
                                    std::to_string(bound) + " characters\n")
          << c.what;
    }
  }
}

TEST_F(StorageFile, ASectionLineIsFoundAnywhereInALineAndToItsEnd) {
  StorageSectionReader r;
  r.OpenText(std::string(3000, 'a') + " routing_model\n5\n");
  ASSERT_TRUE(r.FindLine("routing_model", true));
  int32_t i = 0;
  ASSERT_TRUE(r.Int(i));
  EXPECT_EQ(i, 5);
  r.OpenText("x\n[routing_model]");
  EXPECT_FALSE(r.FindLine("routing_model", true));  // a last line without its end
  r.OpenText("x\n[soil_model]");
  EXPECT_TRUE(r.FindLine("soil_model", false));
  EXPECT_FALSE(r.Open("missing.ste"));
}

// The state grids' section names each grid written at the end with its
// file's checksum, whether its bytes are those of a grid before it (the
// empty storages), differ only in the last byte, are of another length,
// or cannot be read; grids not written at the end, or no state grids,
// are not named.
class StateGridSection : public TempDirTest {};

TEST_F(StateGridSection, EachGridHasItsOwnFilesChecksum) {
  WriteFile("a.grd", std::string(100000, 'a') + "end");
  WriteFile("same.grd", std::string(100000, 'a') + "end");
  WriteFile("last.grd", std::string(100000, 'a') + "enD");
  WriteFile("short.grd", std::string(100000, 'a') + "en");
  WriteFile("b.grd", "b");
  WriteFile("notatend.grd", "b");
  std::filesystem::create_directory("folder.grd");
  std::vector<gridinfo> store(kGridStoreEntries);
  std::vector<std::string> names = {"a.grd",     "same.grd",   "last.grd",     "short.grd", "b.grd",
                                    "gone.grd",  "folder.grd", "notatend.grd", "same.grd",  "a.grd"};
  // More grids of their own bytes than are hashed side by side, each of
  // another length, some ending in the same chunk of the file.
  for (int32_t c = 0; c < 11; ++c) {
    const std::string name = "c" + std::to_string(c) + ".grd";
    WriteFile(name, std::string(static_cast<size_t>(60000 + 7000 * (c % 6) + c), 'c') +
                        std::to_string(c));
    names.push_back(name);
  }
  int32_t k = 1;
  for (const std::string& name : names) {
    gridinfo& g = store[static_cast<size_t>(k++)];
    g.internalName = std::string("grid") + std::to_string(k);
    g.fileName = name;
    g.stateGrid = true;
    g.writtenAtEnd = name != "notatend.grd";
  }
  std::string expected = "[state_grids]\n";
  for (const std::string& n : names) {
    if (n == "notatend.grd") continue;
    if (const std::optional<uint64_t> sum = StateGridList::Checksum(n)) {
      char hex[17];
      std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(*sum));
      expected += std::string(hex) + " " + n + "\n";
    }
  }
  expected += "\n";
  EXPECT_EQ(StateGridList::Section(store.data()), expected);
  EXPECT_EQ(expected.find("gone.grd"), std::string::npos);
  EXPECT_EQ(expected.find("folder.grd"), std::string::npos);
  // the checksums of the grids of the same bytes are the same, the others not
  const auto sumOf = [](const char* name) { return StateGridList::Checksum(name).value_or(0); };
  EXPECT_EQ(sumOf("a.grd"), sumOf("same.grd"));
  EXPECT_NE(sumOf("a.grd"), sumOf("last.grd"));
  EXPECT_NE(sumOf("a.grd"), sumOf("short.grd"));
  for (auto& g : store) g.writtenAtEnd = false;
  EXPECT_EQ(StateGridList::Section(store.data()), "");
}

}  // namespace
