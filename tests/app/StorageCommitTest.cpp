#include <gtest/gtest.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "ProgramRun.h"
#include "ImmutableFile.h"
#include "TempDirTest.h"
#include "ValleyExample.h"

namespace {

using Clock = std::chrono::steady_clock;

// The valley with the soil and routing models on, run for a few days: the
// run ends with the commit of its storage content file.
class StorageCommit : public TempDirTest {
 protected:
  void SetUp() override {
    TempDirTest::SetUp();
    // the sub-models before the soil off: a short run
    ValleyWith(TALVORUN_EXAMPLE_DIR, {{"[radiation_correction]", "0"},
                                      {"[evapotranspiration]", "0"},
                                      {"[snow_model]", "0"},
                                      {"[interception_model]", "0"},
                                      {"[soil_model]", "1"},
                                      {"[infiltration_model]", "1"}});
    base = ReadFile("valley.cntrl");
  }
  // The control file for 1 to lastDay January 1995 with the storage
  // content file name.
  void Write(int32_t lastDay, const std::string& storageName = "storage.ste") {
    std::string s = base;
    const size_t at = s.find("[model_time]");
    s.replace(at, s.find("\n\n", at) - at,
              "[model_time]\n24\n1\n1\n1995\n24\n" + std::to_string(lastDay) + "\n1\n1995\n");
    const std::string name = "storage.ste   # storage content file";
    s.replace(s.find(name), 11, storageName);
    std::ofstream("valley.cntrl") << s;
  }
  static void Put(const std::string& file, const std::string& bytes) {
    std::ofstream(file, std::ios::binary) << bytes;
  }
  // The names in the folder that begin with the file's name, the file aside.
  static std::vector<std::string> Beside(const std::string& folder, const std::string& file) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(folder)) {
      const std::string n = e.path().filename().string();
      if (n != file && n.rfind(file, 0) == 0) names.push_back(n);
    }
    return names;
  }
  // The state of a run of days 1..3 ("old") and of days 1..4 ("new").
  void States() {
    Write(4);
    const Outcome o = RunProgram({"valley.cntrl"});
    ASSERT_TRUE(o.exited && o.status == 0) << o.output;
    newState = ReadFile("storage.ste");
    Write(3);
    const Outcome p = RunProgram({"valley.cntrl"});
    ASSERT_TRUE(p.exited && p.status == 0) << p.output;
    oldState = ReadFile("storage.ste");
    ASSERT_NE(oldState, newState);
    ASSERT_NE(oldState.find("[soil_model]"), std::string::npos);
  }

  std::string base, oldState, newState;
};

// A run whose state cannot be committed goes through its whole release,
// then ends with the failure's code, so that a script chaining runs stops;
// the state of the run before stays. Root is kept out by a folder under the
// temporary name and by an immutable file, not by a folder's rights.
TEST_F(StorageCommit, AFailedCommitEndsTheRunWithItsCodeAndKeepsTheOldFile) {
  struct Case {
    const char* what;
    std::function<bool()> setUp;  // false: cannot be made here
    int32_t code;
    const char* message;
  };
  const char* const folder = "couldn\xB4t open file \"state/storage.ste\": Is a directory";
  const char* const locked = "couldn\xB4t open file \"state/storage.ste\": Permission denied";
  const std::vector<Case> cases = {
      {"a folder under the temporary name",
       [] {
         std::filesystem::create_directories("state/storage.ste.tmp/x");
         return true;
       },
       26, folder},
      {"a folder without write access (not for root)",
       [] {
         ::chmod("state", 0500);
         return ::access("state", W_OK) != 0;
       },
       26, locked},
      {"a file that cannot be renamed over",
       [] { return SetImmutable("state/storage.ste", true); }, 27,
       "error writing storage content file state/storage.ste: Operation not permitted\n"},
  };
  States();
  Write(4, "state/storage.ste");
  for (const Case& c : cases) {
    std::filesystem::create_directory("state");
    Put("state/storage.ste", oldState);
    if (!c.setUp()) {
      std::cout << "not made here, so not tested: " << c.what << "\n";
    } else {
      const Outcome o = RunProgram({"valley.cntrl"});
      SetImmutable("state/storage.ste", false);
      ::chmod("state", 0700);
      ASSERT_TRUE(o.exited) << c.what;
      EXPECT_EQ(o.status, c.code) << c.what << "\n" << o.output;
      const size_t message = o.output.find(c.message);
      const size_t end = o.output.find("the end.\n");
      const size_t abort = o.output.find("Execption " + std::to_string(c.code) +
                                         " caught at top level!\nProgram aborted with exit code " +
                                         std::to_string(c.code) + "\n");
      EXPECT_NE(message, std::string::npos) << c.what << "\n" << o.output;
      EXPECT_NE(end, std::string::npos) << c.what;
      EXPECT_NE(abort, std::string::npos) << c.what;
      EXPECT_TRUE(message < end && end < abort) << c.what;
      EXPECT_EQ(o.output.find("exitcode "), std::string::npos) << c.what;
      EXPECT_TRUE(ReadFile("state/storage.ste") == oldState) << c.what;
      for (const std::string& n : Beside("state", "storage.ste"))
        EXPECT_EQ(n, "storage.ste.tmp") << c.what;  // the folder of the first case alone
    }
    ::chmod("state", 0700);
    std::filesystem::remove_all("state");
  }
}

// A storage content file that is a link stays the link; the file it leads
// to gets the state a run without the link writes, and a later run reads
// it through the link.
TEST_F(StorageCommit, ALinkedStateFileStaysALink) {
  States();
  std::filesystem::create_directory("kept");
  Put("kept/real.ste", "old\n");
  std::filesystem::create_symlink("kept/real.ste", "linked.ste");
  Write(4, "linked.ste");
  const Outcome o = RunProgram({"valley.cntrl"});
  ASSERT_TRUE(o.exited && o.status == 0) << o.output;
  EXPECT_TRUE(std::filesystem::is_symlink("linked.ste"));
  EXPECT_EQ(std::filesystem::read_symlink("linked.ste"), "kept/real.ste");
  EXPECT_TRUE(ReadFile("kept/real.ste") == newState);
  EXPECT_TRUE(Beside(".", "linked.ste").empty());
  EXPECT_TRUE(Beside("kept", "real.ste").empty());

  // read back through the link (read control 3: the file's sections)
  std::string s = ReadFile("valley.cntrl");
  s.replace(s.find("0        # read control for the storage"), 1, "3");
  Put("valley.cntrl", s);
  const Outcome p = RunProgram({"valley.cntrl"});
  ASSERT_TRUE(p.exited && p.status == 0) << p.output;
  for (const char* fault : {"error opening storage", "error locking", "error reading",
                            "error in storage file"})
    EXPECT_EQ(p.output.find(fault), std::string::npos) << p.output;
  EXPECT_TRUE(std::filesystem::is_symlink("linked.ste"));
}

// The opening and the renaming of one file in the working directory, as
// inotify reports them.
class FileEvents {
 public:
  explicit FileEvents(std::string fileName) : name(std::move(fileName)) {
    fd = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    if (fd >= 0 && ::inotify_add_watch(fd, ".", IN_OPEN | IN_MOVED_FROM) < 0) {
      ::close(fd);
      fd = -1;
    }
  }
  ~FileEvents() {
    if (fd >= 0) ::close(fd);
  }
  FileEvents(const FileEvents&) = delete;
  FileEvents& operator=(const FileEvents&) = delete;
  bool Ok() const { return fd >= 0; }
  // Forgets every event so far.
  void Clear() {
    Read(0);
    pending.clear();
  }
  // Waits for the next event of the file with a bit of mask, at most until
  // the deadline; false when none came.
  bool Await(uint32_t mask, Clock::time_point deadline) {
    for (;;) {
      while (!pending.empty()) {
        const uint32_t m = pending.front();
        pending.erase(pending.begin());
        if ((m & mask) != 0) return true;
      }
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      if (left <= 0) return false;
      Read(static_cast<int>(left));
    }
  }

 private:
  void Read(int milliseconds) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, milliseconds) <= 0) return;
    alignas(inotify_event) char buffer[8192];
    for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;)
      for (ssize_t at = 0; at < n;) {
        const auto* e = reinterpret_cast<const inotify_event*>(buffer + at);
        if (e->len > 0 && name == e->name) pending.push_back(e->mask);
        at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
      }
  }

  std::string name;
  int fd = -1;
  std::vector<uint32_t> pending;
};

// Kills the program with SIGKILL inside its commit, many times, at delays
// spread over the time a commit takes from the opening of its temporary
// file: whatever the moment, the file is the old state or the new one,
// whole, and beside it lies at most the one temporary file, which the next
// commit that ends replaces.
TEST_F(StorageCommit, AKillDuringTheCommitLeavesTheOldOrTheNewFile) {
  States();
  Write(4);
  const std::string temporary = "storage.ste.tmp";
  FileEvents events(temporary);
  ASSERT_TRUE(events.Ok());

  // How long a commit takes here: from the opening of the temporary file
  // to its renaming.
  Put("storage.ste", oldState);
  events.Clear();
  Clock::duration window{};
  RunProgram({"valley.cntrl"}, [&](pid_t) {
    const Clock::time_point deadline = Clock::now() + std::chrono::seconds(60);
    if (!events.Await(IN_OPEN, deadline)) return;
    const Clock::time_point opened = Clock::now();
    if (events.Await(IN_MOVED_FROM, deadline)) window = Clock::now() - opened;
  });
  ASSERT_TRUE(ReadFile("storage.ste") == newState);
  ASSERT_TRUE(Beside(".", "storage.ste").empty());
  // a little beyond the window: some kills come after the renaming
  const Clock::duration spread =
      std::max<Clock::duration>(window * 5 / 4, std::chrono::microseconds(500));

  // Bounded in count and in time; a busy machine gets fewer kills.
  constexpr int kKills = 40;
  const Clock::time_point stop = Clock::now() + std::chrono::seconds(90);
  int kills = 0, inside = 0, leftBehind = 0;
  for (int k = 0; k < kKills && Clock::now() < stop; ++k) {
    Put("storage.ste", oldState);
    events.Clear();
    const Clock::duration delay = spread * k / kKills;
    bool killed = false;
    const Outcome o = RunProgram({"valley.cntrl"}, [&](pid_t pid) {
      if (!events.Await(IN_OPEN, Clock::now() + std::chrono::seconds(60))) return;
      // a busy wait: a sleep would overshoot short delays
      const Clock::time_point at = Clock::now() + delay;
      while (Clock::now() < at) {
      }
      killed = ::kill(pid, SIGKILL) == 0;
    });
    const std::string state = ReadFile("storage.ste");
    const bool isOld = state == oldState, isNew = state == newState;
    EXPECT_TRUE(isOld || isNew) << "kill " << k << ": " << state.size() << " bytes";
    const std::vector<std::string> others = Beside(".", "storage.ste");
    EXPECT_LE(others.size(), 1u) << "kill " << k;
    for (const std::string& n : others) EXPECT_EQ(n, temporary) << "kill " << k;
    if (killed && !o.exited) {
      ++kills;
      inside += isOld ? 1 : 0;
      leftBehind += others.empty() ? 0 : 1;
    }
  }
  std::cout << kills << " kills over " << std::chrono::duration<double>(spread).count() * 1e3
            << " ms, " << inside << " before the renaming, " << leftBehind
            << " leaving the temporary file\n";
  EXPECT_GT(kills, 0);

  // the next commit that ends takes the temporary file away
  Put("storage.ste", oldState);
  const Outcome o = RunProgram({"valley.cntrl"});
  ASSERT_TRUE(o.exited && o.status == 0) << o.output;
  EXPECT_TRUE(ReadFile("storage.ste") == newState);
  EXPECT_TRUE(Beside(".", "storage.ste").empty());
}

}  // namespace
