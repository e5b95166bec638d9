#pragma once
#include <atomic>
#include <climits>
#include <cstdint>

// The threads of a step region between the row loops of its body. One
// thread runs the body; the others serve: they wait for the next loop the
// body hands out and take its chunks as they come, the body's thread
// among them. A chunk is claimed with one compare-and-swap on a counter
// that also names its loop, so a thread that comes late to a loop can
// never take a chunk of the next one; each thread reports its chunks done
// once per loop. This replaces a task per chunk: queueing tasks under the
// runtime's one lock cost about 90 microseconds a loop on eight threads,
// more than most loops' own work.
//
// A waiting thread spins for a while, then sleeps until the next loop or
// the end; with OMP_WAIT_POLICY=passive it sleeps at once, with active it
// keeps spinning. The body's thread, waiting for the last chunks of a loop,
// does the same.
//
// Of the team, only the first Width() threads take chunks (the body's
// thread always among them); the others sleep until the width takes them
// in again. Which rows form a chunk does not depend on the width, only
// which thread runs them, so the width may change between any two loops.
class LoadFollower;

class StepTeam {
 public:
  using ChunkFunction = void (*)(void* context, int32_t chunk);

  StepTeam();
  StepTeam(const StepTeam&) = delete;
  StepTeam& operator=(const StepTeam&) = delete;

  // On the body's thread: runs run(context, k) for k = 0..chunks-1 on the
  // serving threads and this one, each chunk once, and returns when all
  // are done. run must not throw.
  void Run(int32_t chunks, ChunkFunction run, void* context);

  // On every other thread of the region, index its thread number (1 to
  // the team's threads - 1): serves the loops until Close.
  void Serve(int32_t index);

  // On the body's thread, between loops: the threads that take chunks from
  // the next loop on (at least 1).
  void SetWidth(int32_t threads);
  int32_t Width() const { return width.load(std::memory_order_relaxed); }
  // On the body's thread: the width follows follower's looks from now on
  // (nullptr: no more), each taken before a loop.
  void FollowLoad(LoadFollower* follower) { load = follower; }
  // Before a loop on the body's thread: the follower's look, if any.
  void Follow();

  // On the body's thread, after its last loop: ends Serve.
  void Close();

 private:
  // The thread's part of the loop job: the chunks it ran.
  int32_t Take(uint32_t job, ChunkFunction run, void* context, int32_t chunks);
  // Waits for a job other than seen; returns the one published.
  uint32_t WaitForJob(uint32_t seen) const;
  // Waits until the width takes thread index in, or the team closes.
  void WaitForWidth(int32_t index) const;
  // The body's thread: waits until the serving threads did others chunks.
  void WaitForChunks(int32_t others);

  int64_t spinNanoseconds;
  uint32_t lastJob = 0;  // the body's thread only
  LoadFollower* load = nullptr;  // the body's thread only

  // job << 32 | the next chunk to claim
  alignas(64) std::atomic<uint64_t> ticket{0};
  // the latest job handed out; its loop's fields below
  alignas(64) mutable std::atomic<uint32_t> published{0};
  std::atomic<ChunkFunction> runOf{nullptr};
  std::atomic<void*> contextOf{nullptr};
  std::atomic<int32_t> chunksOf{0};
  std::atomic<bool> closed{false};
  mutable std::atomic<int32_t> sleepers{0};
  // the threads that take chunks
  alignas(64) mutable std::atomic<int32_t> width{INT32_MAX};
  // the chunks of the current job done by the serving threads
  alignas(64) std::atomic<int32_t> done{0};
  std::atomic<bool> bodySleeps{false};
};
