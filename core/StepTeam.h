#pragma once
#include <atomic>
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
// keeps spinning.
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

  // On every other thread of the region: serves the loops until Close.
  void Serve();

  // On the body's thread, after its last loop: ends Serve.
  void Close();

 private:
  // The thread's part of the loop job: the chunks it ran.
  int32_t Take(uint32_t job, ChunkFunction run, void* context, int32_t chunks);
  // Waits for a job other than seen; returns the one published.
  uint32_t WaitForJob(uint32_t seen) const;

  int64_t spinNanoseconds;
  uint32_t lastJob = 0;  // the body's thread only

  // job << 32 | the next chunk to claim
  alignas(64) std::atomic<uint64_t> ticket{0};
  // the latest job handed out; its loop's fields below
  alignas(64) mutable std::atomic<uint32_t> published{0};
  std::atomic<ChunkFunction> runOf{nullptr};
  std::atomic<void*> contextOf{nullptr};
  std::atomic<int32_t> chunksOf{0};
  std::atomic<bool> closed{false};
  mutable std::atomic<int32_t> sleepers{0};
  // the chunks of the current job done by the serving threads
  alignas(64) std::atomic<int32_t> done{0};
};
