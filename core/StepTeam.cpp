#include "StepTeam.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <string>

#include "LoadFollower.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace {

inline void Relax() {
#if defined(__x86_64__) || defined(__i386__)
  _mm_pause();
#endif
}

int64_t Now() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// Long enough to span the short serial stretches between a step's loops,
// short against a core another program may want.
constexpr int64_t kDefaultSpin = 200'000;
constexpr int64_t kActiveSpin = INT64_MAX / 4;

int64_t SpinFromEnvironment() {
  const char* policy = std::getenv("OMP_WAIT_POLICY");
  if (policy == nullptr) return kDefaultSpin;
  std::string p(policy);
  for (char& ch : p) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  if (p == "passive") return 0;
  if (p == "active") return kActiveSpin;
  return kDefaultSpin;
}

}  // namespace

StepTeam::StepTeam() : spinNanoseconds(SpinFromEnvironment()) {}

int32_t StepTeam::Take(uint32_t job, ChunkFunction run, void* context, int32_t chunks) {
  int32_t mine = 0;
  uint64_t t = ticket.load(std::memory_order_acquire);
  for (;;) {
    if (static_cast<uint32_t>(t >> 32) != job) break;
    const auto k = static_cast<int32_t>(static_cast<uint32_t>(t));
    if (k >= chunks) break;
    if (!ticket.compare_exchange_weak(t, t + 1, std::memory_order_acq_rel,
                                      std::memory_order_acquire))
      continue;
    run(context, k);
    ++mine;
    t = ticket.load(std::memory_order_acquire);
  }
  return mine;
}

void StepTeam::Run(int32_t chunks, ChunkFunction run, void* context) {
  if (chunks <= 0) return;
  const uint32_t job = ++lastJob;
  done.store(0, std::memory_order_relaxed);
  // The ticket first: a thread still at the last job that sees any of the
  // fields below then sees this job's ticket, and leaves its chunks alone.
  ticket.store(static_cast<uint64_t>(job) << 32, std::memory_order_seq_cst);
  runOf.store(run, std::memory_order_release);
  contextOf.store(context, std::memory_order_release);
  chunksOf.store(chunks, std::memory_order_release);
  published.store(job, std::memory_order_seq_cst);
  if (sleepers.load(std::memory_order_seq_cst) > 0) published.notify_all();
  const int32_t mine = Take(job, run, context, chunks);
  // The last chunks may still run on other threads.
  WaitForChunks(chunks - mine);
}

void StepTeam::WaitForChunks(int32_t others) {
  if (done.load(std::memory_order_acquire) == others) return;
  if (spinNanoseconds > 0) {
    const int64_t start = Now();
    for (uint64_t spins = 1;; ++spins) {
      Relax();
      if (done.load(std::memory_order_acquire) == others) return;
      if ((spins & 63) == 0 && Now() - start > spinNanoseconds) break;
    }
  }
  // A thread holding a chunk may have lost its core: the core this one
  // holds may be the one it waits for. This thread says it sleeps before
  // it looks at the count; a thread that counts looks at it after: one of
  // the two sees the other.
  bodySleeps.store(true, std::memory_order_seq_cst);
  for (int32_t d; (d = done.load(std::memory_order_seq_cst)) != others;)
    done.wait(d, std::memory_order_seq_cst);
  bodySleeps.store(false, std::memory_order_relaxed);
}

uint32_t StepTeam::WaitForJob(uint32_t seen) const {
  uint32_t job = published.load(std::memory_order_acquire);
  if (job != seen) return job;
  if (spinNanoseconds > 0) {
    const int64_t start = Now();
    for (uint64_t spins = 1;; ++spins) {
      Relax();
      job = published.load(std::memory_order_acquire);
      if (job != seen) return job;
      if ((spins & 63) == 0 && Now() - start > spinNanoseconds) break;
    }
  }
  // The body's thread looks at the sleepers after it publishes; this
  // thread looks at the job after it counts itself: one of the two sees
  // the other.
  sleepers.fetch_add(1, std::memory_order_seq_cst);
  while ((job = published.load(std::memory_order_seq_cst)) == seen)
    published.wait(seen, std::memory_order_seq_cst);
  sleepers.fetch_sub(1, std::memory_order_relaxed);
  return job;
}

void StepTeam::WaitForWidth(int32_t index) const {
  for (int32_t w; (w = width.load(std::memory_order_seq_cst)) <= index;) {
    if (closed.load(std::memory_order_acquire)) return;
    width.wait(w, std::memory_order_seq_cst);
  }
}

void StepTeam::Serve(int32_t index) {
  uint32_t seen = 0;
  for (;;) {
    // Left out of the team for now: asleep, not even woken by the loops.
    // Back in, it meets the latest loop like a thread that comes late.
    if (index >= width.load(std::memory_order_acquire)) WaitForWidth(index);
    if (closed.load(std::memory_order_acquire)) return;
    seen = WaitForJob(seen);
    if (closed.load(std::memory_order_acquire)) return;
    if (index >= width.load(std::memory_order_acquire)) continue;
    // Of this job, or of a later one whose chunks Take then leaves alone.
    const ChunkFunction run = runOf.load(std::memory_order_acquire);
    void* const context = contextOf.load(std::memory_order_acquire);
    const int32_t chunks = chunksOf.load(std::memory_order_acquire);
    const int32_t mine = Take(seen, run, context, chunks);
    if (mine > 0) {
      done.fetch_add(mine, std::memory_order_seq_cst);
      if (bodySleeps.load(std::memory_order_seq_cst)) done.notify_one();
    }
  }
}

void StepTeam::Follow() {
  if (load == nullptr) return;
  const int32_t threads = load->Look();
  if (threads != Width()) SetWidth(threads);
}

void StepTeam::SetWidth(int32_t threads) {
  threads = std::max(threads, 1);
  const int32_t before = width.exchange(threads, std::memory_order_seq_cst);
  if (threads > before) width.notify_all();
}

void StepTeam::Close() {
  closed.store(true, std::memory_order_seq_cst);
  width.store(INT32_MAX, std::memory_order_seq_cst);
  width.notify_all();
  published.store(++lastJob, std::memory_order_seq_cst);
  if (sleepers.load(std::memory_order_seq_cst) > 0) published.notify_all();
}
