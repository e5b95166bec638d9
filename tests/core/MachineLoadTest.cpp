#include "core/MachineLoad.h"

#include <gtest/gtest.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <string>
#include <thread>

namespace {

using machineload::IdleCoresBetween;
using machineload::ParseCpuTimes;
using machineload::TeamForIdleCores;

std::string Stat(uint64_t user, uint64_t idle, uint64_t iowait, int32_t cpus) {
  std::string t = "cpu  " + std::to_string(user) + " 0 0 " + std::to_string(idle) + " " +
                  std::to_string(iowait) + " 0 0 0 0 0\n";
  for (int32_t k = 0; k < cpus; ++k) t += "cpu" + std::to_string(k) + " 1 0 0 1 0 0 0 0 0 0\n";
  return t + "intr 12 3 4\nctxt 99\n";
}

TEST(MachineLoad, TheCountersOfTheFirstLineAndTheCpuLinesAreRead) {
  const auto t = ParseCpuTimes(Stat(100, 700, 50, 8));
  ASSERT_TRUE(t.has_value());
  EXPECT_EQ(t->idle, 750u);
  EXPECT_EQ(t->total, 850u);
  EXPECT_EQ(t->cpus, 8);
  // An older kernel's line of four counters.
  const auto old = ParseCpuTimes("cpu 10 0 5 85\ncpu0 10 0 5 85\n");
  ASSERT_TRUE(old.has_value());
  EXPECT_EQ(old->idle, 85u);
  EXPECT_EQ(old->total, 100u);
  for (const char* broken : {"", "intr 1 2\n", "cpu  x 0 0 0\n", "cpu  1 2 3 4\n"})
    EXPECT_FALSE(ParseCpuTimes(broken).has_value()) << broken;
}

TEST(MachineLoad, TheTeamIsTheIdleCoresAtMostTheThreadsAsked) {
  struct Case {
    uint64_t busy, idle;  // ticks between the two looks, over 8 CPUs
    int32_t asked, team;
  };
  for (const Case& c : {Case{0, 400, 8, 8},     // a quiet machine
                        Case{400, 0, 8, 1},     // every core taken by others
                        Case{200, 200, 8, 4},   // half of them
                        Case{170, 230, 8, 5},   // 4.6 idle cores
                        Case{0, 400, 2, 2},     // fewer threads asked than cores idle
                        Case{0, 400, 0, 1}}) {  // nothing asked is one thread
    const auto before = ParseCpuTimes(Stat(1000, 5000, 0, 8));
    const auto after = ParseCpuTimes(Stat(1000 + c.busy, 5000 + c.idle, 0, 8));
    ASSERT_TRUE(before && after);
    EXPECT_EQ(TeamForIdleCores(c.asked, IdleCoresBetween(*before, *after)), c.team)
        << c.busy << " " << c.idle << " " << c.asked;
  }
  // Counters that did not move, or ran backwards, say nothing: all the
  // threads asked for.
  const auto t = ParseCpuTimes(Stat(1000, 5000, 0, 8));
  EXPECT_LT(IdleCoresBetween(*t, *t), 0);
  EXPECT_EQ(TeamForIdleCores(6, IdleCoresBetween(*t, *t)), 6);
}

// What this process kept busy itself counts as idle: a start-up that took
// one of 8 cores on an otherwise quiet machine leaves all 8 to its loop.
TEST(MachineLoad, TheProcesssOwnBusyCoresCountAsIdle) {
  struct Case {
    uint64_t busy, idle;  // ticks between the two readings, over 8 CPUs
    double own;           // cores this process kept busy meanwhile
    double cores;
  };
  for (const Case& c : {Case{50, 350, 1.0, 8.0},  // its own start-up alone
                        Case{400, 0, 1.0, 1.0},   // others took the other seven
                        Case{200, 200, 0.0, 4.0},
                        Case{0, 400, 2.0, 8.0},   // never more than the CPUs
                        Case{400, 0, -1.0, 0.0}}) {
    const auto before = ParseCpuTimes(Stat(1000, 5000, 0, 8));
    const auto after = ParseCpuTimes(Stat(1000 + c.busy, 5000 + c.idle, 0, 8));
    ASSERT_TRUE(before && after);
    EXPECT_DOUBLE_EQ(machineload::IdleCoresCountingOwn(*before, *after, c.own), c.cores)
        << c.busy << " " << c.idle << " " << c.own;
  }
  const auto t = ParseCpuTimes(Stat(1000, 5000, 0, 8));
  EXPECT_LT(machineload::IdleCoresCountingOwn(*t, *t, 1.0), 0);
}

// Of a parallel start-up's own cores, the looking thread's count as idle,
// the other threads' only as far as cores stood idle beside them: on a
// quiet machine all eight are the loop's, on one that others keep busy the
// cores the start-up's threads took were the others'.
TEST(MachineLoad, TheOtherThreadsOwnCoresCountOnlyBesideIdleOnes) {
  struct Case {
    uint64_t busy, idle;  // ticks between the two readings, over 8 CPUs
    double own, lead;     // cores this process and the looking thread kept busy
    double cores;
  };
  for (const Case& c : {Case{100, 300, 2.0, 1.0, 8.0},     // quiet: a parallel start-up
                        Case{400, 0, 3.0, 0.5, 0.5},       // busy: its threads took others' cores
                        Case{350, 50, 3.0, 0.5, 2.5},      // one core idle beside them
                        Case{400, 0, 1.0, 1.0, 1.0},       // one thread, as before
                        Case{100, 300, 2.0, 5.0, 8.0}}) {  // a lead above own is own
    const auto before = ParseCpuTimes(Stat(1000, 5000, 0, 8));
    const auto after = ParseCpuTimes(Stat(1000 + c.busy, 5000 + c.idle, 0, 8));
    ASSERT_TRUE(before && after);
    EXPECT_DOUBLE_EQ(machineload::IdleCoresCountingOwn(*before, *after, c.own, c.lead), c.cores)
        << c.busy << " " << c.idle << " " << c.own << " " << c.lead;
  }
}

// The other threads' own cores less the time they waited for a core count
// as idle where that is more than the idle cores beside them: threads that
// never waited took no one's core.
TEST(MachineLoad, TheOtherThreadsOwnCoresThatNeverWaitedCountAsIdle) {
  struct Case {
    uint64_t busy, idle;       // ticks between the two readings, over 8 CPUs
    double own, lead, waited;  // cores: this process, the looking thread, the others' waits
    double cores;
  };
  for (const Case& c :
       {Case{300, 100, 6.0, 0.8, 0.1, 7.9},    // quiet: threads spinning between loops
        Case{400, 0, 3.3, 0.5, 2.9, 0.5},      // busy: they waited as long as they ran
        Case{350, 50, 4.0, 0.7, 1.5, 3.5},     // between: what ran without waiting
        Case{350, 50, 4.0, 0.7, 3.9, 2.7},     // never below the idle cores beside them
        Case{300, 100, 6.0, 0.8, -1.0, 4.8},   // waits not known: beside the idle ones
        Case{300, 100, 7.0, 1.0, 0.0, 8.0}}) {  // never more than the CPUs
    const auto before = ParseCpuTimes(Stat(1000, 5000, 0, 8));
    const auto after = ParseCpuTimes(Stat(1000 + c.busy, 5000 + c.idle, 0, 8));
    ASSERT_TRUE(before && after);
    EXPECT_NEAR(machineload::IdleCoresCountingOwn(*before, *after, c.own, c.lead, c.waited),
                c.cores, 1e-12)
        << c.busy << " " << c.idle << " " << c.own << " " << c.lead << " " << c.waited;
  }
  const auto t = ParseCpuTimes(Stat(1000, 5000, 0, 8));
  EXPECT_LT(machineload::IdleCoresCountingOwn(*t, *t, 1.0, 1.0, 0.0), 0);
}

// A thread's wait is the second counter of its schedstat line; the waits
// since a first reading add each thread's own, a new thread's from 0.
TEST(MachineLoad, TheThreadsWaitsAreReadAndAddedPerThread) {
  EXPECT_EQ(machineload::ParseRunDelay("6329382 15409 2\n"), 15409u);
  for (const char* broken : {"", "12", "12 x 3", "-"})
    EXPECT_FALSE(machineload::ParseRunDelay(broken).has_value()) << broken;

  machineload::ThreadWaits before{{{5, 100}, {7, 50}}, true};
  const machineload::ThreadWaits now{{{5, 150}, {7, 40}, {9, 30}}, true};
  EXPECT_DOUBLE_EQ(machineload::WaitedSince(before, now), 80);  // 50, none, 30 since it began
  before.known = false;
  EXPECT_LT(machineload::WaitedSince(before, now), 0);

  // The process's other threads, not the calling one.
  std::atomic<bool> stop{false};
  std::thread other([&] {
    while (!stop.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  });
  const machineload::ThreadWaits waits = machineload::OtherThreadsWaits();
  stop = true;
  other.join();
  ASSERT_TRUE(waits.known);
  const auto self = static_cast<int64_t>(syscall(SYS_gettid));
  EXPECT_FALSE(waits.waits.empty());
  for (const auto& [id, wait] : waits.waits) EXPECT_NE(id, self);
  EXPECT_TRUE(std::is_sorted(waits.waits.begin(), waits.waits.end()));
}

TEST(MachineLoad, TheMachineNowGivesIdleCoresWithinItsCpus) {
  const double now = machineload::IdleCoresNow();
  EXPECT_GE(now, 0);
  EXPECT_LE(now, 4096);
  // A look begun just now waits out the shortest stretch (20 ms).
  const machineload::MachineLook look;
  const auto start = std::chrono::steady_clock::now();
  const double soon = look.IdleCores();
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(15));
  EXPECT_GE(soon, 0);
  EXPECT_LE(soon, 4096);
}

}  // namespace
