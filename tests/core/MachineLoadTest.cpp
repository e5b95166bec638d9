#include "core/MachineLoad.h"

#include <gtest/gtest.h>
#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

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

// The lines of the CPUs a process may use, and only those, are added up.
TEST(MachineLoad, TheCountersOfTheCpusGivenAreAddedUp) {
  const std::string stat =
      "cpu  60 0 0 340 0 0 0 0 0 0\n"
      "cpu0 10 0 0 90 0 0 0 0 0 0\n"
      "cpu1 20 0 0 80 0 0 0 0 0 0\n"
      "cpu2 30 0 0 60 10 0 0 0 0 0\n"
      "cpu3 0 0 0 100 0 0 0 0 0 0\n"
      "intr 1 2 3\n";
  const auto both = machineload::ParseCpuTimesOf(stat, {1, 2});
  ASSERT_TRUE(both.has_value());
  EXPECT_EQ(both->cpus, 2);
  EXPECT_EQ(both->idle, 150u);
  EXPECT_EQ(both->total, 200u);
  const auto all = machineload::ParseCpuTimesOf(stat, {});
  ASSERT_TRUE(all.has_value());
  EXPECT_EQ(all->cpus, 4);
  EXPECT_EQ(all->idle, 340u);
  // CPUs the text does not have say nothing
  EXPECT_FALSE(machineload::ParseCpuTimesOf(stat, {7}).has_value());
  EXPECT_FALSE(machineload::ParseCpuTimesOf("cpu  1 2 3 4\ncpu0 x\n", {0}).has_value());
}

TEST(MachineLoad, CgroupQuotasAreReadInCores) {
  struct Case {
    const char* text;
    double cores;  // below 0: no limit
  };
  for (const Case& c : {Case{"200000 100000\n", 2.0}, Case{"150000 100000", 1.5},
                        Case{"50000 100000", 0.5}, Case{"max 100000\n", -1}, Case{"", -1},
                        Case{"200000", -1}, Case{"0 100000", -1}, Case{"x 100000", -1}}) {
    const std::optional<double> q = machineload::ParseCpuMax(c.text);
    EXPECT_EQ(q.has_value(), c.cores >= 0) << c.text;
    if (q) {
      EXPECT_DOUBLE_EQ(*q, c.cores) << c.text;
    }
  }
  EXPECT_DOUBLE_EQ(machineload::ParseCfsQuota("200000\n", "100000\n").value_or(-1), 2.0);
  EXPECT_DOUBLE_EQ(machineload::ParseCfsQuota("25000", "100000").value_or(-1), 0.25);
  EXPECT_FALSE(machineload::ParseCfsQuota("-1", "100000").has_value());
  EXPECT_FALSE(machineload::ParseCfsQuota("", "").has_value());
}

// A count the user gives is the team exactly, on any room; without one the
// team is what the affinity mask, the quota and the thread limit leave.
TEST(MachineLoad, TheTeamRespectsWhatTheProcessMayUse) {
  struct Case {
    const char* what;
    machineload::ThreadRequest request;
    machineload::ThreadRoom room;
    int32_t threads;
    bool follows;
  };
  for (const Case& c : {
           Case{"nothing set, a quiet machine", {8, false, false, 0}, {8, -1}, 8, true},
           Case{"taskset -c 0-1", {2, false, false, 0}, {2, -1}, 2, true},
           Case{"a mask smaller than the runtime's count", {8, false, false, 0}, {2, -1}, 2, true},
           Case{"a quota of 2 CPUs", {8, false, false, 0}, {8, 2.0}, 2, true},
           Case{"a quota of 2.5 CPUs", {8, false, false, 0}, {8, 2.5}, 2, true},
           Case{"a quota of a quarter CPU", {8, false, false, 0}, {8, 0.25}, 1, true},
           Case{"a quota above the CPUs", {8, false, false, 0}, {8, 32.0}, 8, true},
           Case{"mask and quota", {4, false, false, 0}, {4, 3.0}, 3, true},
           Case{"OMP_THREAD_LIMIT", {8, false, false, 3}, {8, -1}, 3, true},
           Case{"room not known", {8, false, false, 0}, {0, -1}, 8, true},
           Case{"OMP_NUM_THREADS=8 on two CPUs", {8, true, false, 0}, {2, 2.0}, 8, false},
           Case{"OMP_NUM_THREADS=1", {1, true, false, 0}, {8, -1}, 1, false},
           Case{"OMP_NUM_THREADS=8 with a limit", {8, true, false, 4}, {8, -1}, 4, false},
           Case{"OMP_NUM_THREADS with OMP_DYNAMIC", {6, true, true, 0}, {8, -1}, 6, true},
           Case{"nothing asked", {0, false, false, 0}, {8, -1}, 1, true}}) {
    const machineload::TeamChoice t = machineload::ChooseTeam(c.request, c.room);
    EXPECT_EQ(t.threads, c.threads) << c.what;
    EXPECT_EQ(t.followsLoad, c.follows) << c.what;
  }
}

// The process's own mask, as the kernel keeps it for a thread fenced to one CPU.
TEST(MachineLoad, TheAffinityMaskIsTheThreadsOwn) {
  const std::vector<int32_t> all = machineload::AffinityCpus();
  ASSERT_FALSE(all.empty());
  EXPECT_TRUE(std::is_sorted(all.begin(), all.end()));
  std::vector<int32_t> fenced;
  std::thread one([&] {
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(static_cast<size_t>(all.back()), &set);
    if (sched_setaffinity(0, sizeof set, &set) == 0) fenced = machineload::AffinityCpus();
  });
  one.join();
  EXPECT_EQ(fenced, std::vector<int32_t>{all.back()});
}

// The team after each look, from the cores found free: it shrinks at once,
// grows once a core more than it has stands free, and after a growth taken
// back soon it waits longer before it grows again.
TEST(MachineLoad, TheTeamFollowsTheFreeCores) {
  struct Case {
    const char* what;
    int32_t team, ceiling;
    std::vector<double> free;
    std::vector<int32_t> teams;
  };
  for (const Case& c : {
           Case{"a quiet machine keeps its team", 8, 8, {8.0, 7.9, 7.8, 8.0}, {8, 8, 8, 8}},
           Case{"busy processes come", 8, 8, {4.0, 2.6, 1.6, 0.9}, {4, 2, 1, 1}},
           Case{"and go", 1, 8, {8.0, 8.0}, {8, 8}},
           Case{"never above the ceiling", 2, 4, {8.0}, {4}},
           Case{"never below one", 3, 8, {0.0}, {1}},
           Case{"a free core shared with others", 1, 8, {1.6, 1.5, 1.2}, {1, 1, 1}},
           Case{"counters not read", 5, 8, {-1.0, -1.0}, {5, 5}},
           // grows into a core another run takes as well, gives it back: the
           // next growth waits for two looks, then four
           Case{"a core others grow into too",
                1,
                8,
                {2.0, 1.1, 2.0, 2.0, 1.1, 2.0, 2.0, 2.0, 2.0},
                {2, 1, 1, 2, 1, 1, 1, 1, 2}},
       }) {
    machineload::TeamCourse course;
    course.team = c.team;
    course.ceiling = c.ceiling;
    std::vector<int32_t> teams;
    for (double f : c.free) teams.push_back(machineload::NextTeam(course, f));
    EXPECT_EQ(teams, c.teams) << c.what;
  }
}

}  // namespace
