#pragma once
#include <omp.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <type_traits>

#include "ErrorCode.h"
#include "LoadFollower.h"
#include "StepTeam.h"

namespace parallelrows {

// Set on the one thread that runs a step region's body.
inline thread_local bool bodyThread = false;
// The team of the step region the thread is in, set on every thread of the
// region while it lasts: the row loops met there go to the team instead of
// being regions of their own.
inline thread_local StepTeam* stepTeam = nullptr;
// Set while the thread runs a chunk of a step region's row loop: a loop met
// there runs on the thread itself.
inline thread_local bool inChunk = false;

// The work below which a row loop runs on the calling thread, counted in
// cells of an ordinary per-cell kernel: a smaller loop is done before the
// threads would have started. A loop whose unit is cheaper or dearer than
// such a cell states its work in cells with a weight of its own.
constexpr int64_t kParallelThreshold = 16384;

// Whether a row loop of work (in cells of an ordinary per-cell kernel) pays
// for a team.
constexpr bool WorthATeam(double work) {
  return work >= static_cast<double>(kParallelThreshold);
}

// Chunks per thread of a row loop in a step region: enough for the threads
// that do get a core to take over the share of one that does not.
constexpr int32_t kChunksPerThread = 8;

inline int32_t ChunkRows(int32_t nrows, int32_t threads) {
  const int32_t chunks = std::max(threads, 1) * kChunksPerThread;
  return std::max<int32_t>(1, (nrows + chunks - 1) / chunks);
}

// The threads of the parallel region the caller is in (of a step region
// those that take chunks now), else those a region of its own would have:
// what a row loop started here shares its rows with.
inline int32_t LoopThreads() {
  if (omp_in_parallel() == 0) return omp_get_max_threads();
  const int32_t threads = omp_get_num_threads();
  return stepTeam != nullptr ? std::min(stepTeam->Width(), threads) : threads;
}

// The lowest failing row of a loop and its code.
struct FailedRow {
  int32_t row = INT32_MAX;
  int32_t code = 0;
  void Note(int32_t r, int32_t c) {
#pragma omp critical(talvo_parallel_rows)
    if (r < row) {
      row = r;
      code = c;
    }
  }
};

template <typename Body>
void RunRow(int32_t row, Body& body, FailedRow& failed) {
  int32_t code = 0;
  try {
    body(row);
  } catch (const ErrorCode& e) {
    code = e.value;
  } catch (...) {
    code = errcode::OtherException;
  }
  if (code != 0) failed.Note(row, code);
}

// The followers of a row loop's chunks: follower f goes through the chunks
// in their order, each once it is done. A thread that has done a chunk
// takes every follower that no other thread holds as far as the chunks are
// done, so the followers run beside the rows still running and nobody waits.
class ChunkFollowers {
 public:
  ChunkFollowers(int32_t chunks, int32_t followers)
      : chunkCount(chunks),
        followerCount(followers),
        done(std::make_unique<std::atomic<uint8_t>[]>(static_cast<size_t>(chunks))),
        held(std::make_unique<Follower[]>(static_cast<size_t>(followers))) {
    for (int32_t k = 0; k < chunks; ++k) done[static_cast<size_t>(k)].store(0);
  }

  // After chunk k is done: follow(f, chunk) for what each free follower can
  // take. Sequentially consistent throughout: a chunk done while another
  // thread held a follower is seen by that thread after it lets go.
  template <typename Follow>
  void Done(int32_t k, Follow& follow) {
    done[static_cast<size_t>(k)].store(1);
    for (int32_t f = 0; f < followerCount; ++f) {
      Follower& w = held[static_cast<size_t>(f)];
      for (;;) {
        if (w.busy.exchange(true)) break;
        int32_t next = w.next;
        for (; next < chunkCount && done[static_cast<size_t>(next)].load() != 0; ++next)
          follow(f, next);
        w.next = next;
        w.busy.store(false);
        if (next >= chunkCount || done[static_cast<size_t>(next)].load() == 0) break;
      }
    }
  }

 private:
  struct Follower {
    alignas(64) std::atomic<bool> busy{false};
    int32_t next = 0;  // the next chunk to follow, the holder's alone
  };
  const int32_t chunkCount;
  const int32_t followerCount;
  std::unique_ptr<std::atomic<uint8_t>[]> done;
  std::unique_ptr<Follower[]> held;
};

// No work beside the rows, and no followers of them.
struct NoSide {
  void operator()() const {}
};
struct NoFollow {
  void operator()(int32_t, int32_t, int32_t) const {}
};

// The one row loop behind ParallelRows, ParallelRowsBeside and
// ParallelRowsFollowed: side (or none) as one more chunk, and followers
// that follow(f, first, last) the rows in order.
template <typename Body, typename Side, typename Follow>
void RunLoop(int32_t nrows, Body& body, Side* side, int32_t followers, Follow& follow,
             bool parallel) {
  FailedRow failed;
  const int32_t sides = side != nullptr ? 1 : 0;
  if (nrows < 1) followers = 0;  // without rows no follower runs
  // the side's failure, and a follower's, count as one of a row before the
  // first
  auto sideRow = [side](int32_t) {
    if (side != nullptr) (*side)();
  };
  const auto followRows = [&](int32_t f, int32_t first, int32_t last) {
    auto rows = [&](int32_t) { follow(f, first, last); };
    RunRow(0, rows, failed);
  };
  if (stepTeam != nullptr) {
    if (!inChunk) stepTeam->Follow();
    // The chunks follow the region's threads, whichever of them take them;
    // a team of one runs the loop as a region of one thread would.
    const int32_t threads = omp_get_num_threads();
    if (parallel && threads > 1 && stepTeam->Width() > 1 && nrows + sides > 1 && !inChunk) {
      const int32_t chunk = ChunkRows(nrows, threads);
      const int32_t rowChunks = (nrows + chunk - 1) / chunk;
      std::optional<ChunkFollowers> tracks;
      if (followers > 0) tracks.emplace(rowChunks, followers);
      const auto followChunk = [&](int32_t f, int32_t k) {
        followRows(f, k * chunk + 1, std::min(nrows, (k + 1) * chunk));
      };
      struct Loop {
        Body* body;
        decltype(sideRow)* side;
        decltype(followChunk)* follow;
        ChunkFollowers* tracks;
        FailedRow* failed;
        int32_t chunk, nrows, sides;
      } loop{&body, &sideRow, &followChunk, tracks ? &*tracks : nullptr,
             &failed, chunk, nrows, sides};
      stepTeam->Run(
          rowChunks + sides,
          [](void* context, int32_t k) {
            const Loop& l = *static_cast<const Loop*>(context);
            inChunk = true;
            if (k < l.sides) {
              RunRow(0, *l.side, *l.failed);
            } else {
              const int32_t first = (k - l.sides) * l.chunk;
              const int32_t last = std::min(l.nrows, first + l.chunk);
              for (int32_t row = first + 1; row <= last; ++row) RunRow(row, *l.body, *l.failed);
              if (l.tracks != nullptr) l.tracks->Done(k - l.sides, *l.follow);
            }
            inChunk = false;
          },
          &loop);
    } else {
      if (sides != 0) RunRow(0, sideRow, failed);
      // The followers take the rows a few at a time, while what the rows
      // wrote is still in the cache.
      constexpr int32_t kFollowedRows = 8;
      for (int32_t first = 1; first <= nrows; first += kFollowedRows) {
        const int32_t last = std::min(nrows, first + kFollowedRows - 1);
        for (int32_t row = first; row <= last; ++row) RunRow(row, body, failed);
        for (int32_t f = 0; f < followers; ++f) followRows(f, first, last);
      }
    }
  } else {
#pragma omp parallel for schedule(runtime) if (parallel)
    for (int32_t row = 1 - sides; row <= nrows; ++row) {
      if (row == 0)
        RunRow(0, sideRow, failed);
      else
        RunRow(row, body, failed);
    }
    if (followers > 0) {
#pragma omp parallel for schedule(runtime) if (parallel && followers > 1)
      for (int32_t f = 0; f < followers; ++f) followRows(f, 1, nrows);
    }
  }
  if (failed.row != INT32_MAX) throw ErrorCode(failed.code);
}

}  // namespace parallelrows

// Runs body(row) for rows 1..nrows in parallel. A failure inside the body
// cannot leave the loop, so each row's failure is caught and, after the
// loop, the code of the lowest failing row is thrown: the outcome does not
// depend on the thread count. Any other exception counts as code 103. With
// parallel false the rows run on the calling thread, for loops too small to
// pay for the threads.
//
// Outside a step region the loop is a parallel region of its own with the
// runtime's schedule. Inside one (StepRegion) the rows are handed out in
// chunks to the region's team (StepTeam), which the calling thread joins
// until every chunk is done; no thread waits for another one to arrive. A
// loop inside a chunk runs on the chunk's thread.
template <typename Body>
void ParallelRows(int32_t nrows, Body&& body, bool parallel = true) {
  const parallelrows::NoFollow none;
  parallelrows::RunLoop(nrows, body, static_cast<parallelrows::NoSide*>(nullptr), 0, none,
                        parallel);
}

// ParallelRows with side() run once beside the rows, on one thread of the
// loop as if it were one more chunk (on the calling thread first, where the
// rows run there): work of its own that needs nothing the rows write. A
// failure of side counts as one of a row before the first.
template <typename Body, typename Side>
void ParallelRowsBeside(int32_t nrows, Body&& body, Side&& side, bool parallel = true) {
  const parallelrows::NoFollow none;
  parallelrows::RunLoop(nrows, body, &side, 0, none, parallel);
}

// ParallelRows with followers: follow(f, first, last) for f = 0..followers-1
// takes the rows in order, first..last once the bodies of all rows up to
// last are done, every row once, each follower on one thread at a time
// (without rows, no follower runs).
// In a step region the followers run beside the rows still running, taken
// by the threads that finish chunks; elsewhere they follow the whole loop.
// For work in row order that reads what the rows write, such as sums in
// cell order. A follower's failure counts as one of a row before the first.
template <typename Body, typename Follow>
void ParallelRowsFollowed(int32_t nrows, Body&& body, int32_t followers, Follow&& follow,
                          bool parallel = true) {
  parallelrows::RunLoop(nrows, body, static_cast<parallelrows::NoSide*>(nullptr), followers,
                        follow, parallel);
}

// Runs body() on one thread of a parallel region that lasts as long as the
// body: every ParallelRows inside it hands its rows to the region's threads,
// which wait for them between the loops. A whole run of steps in one
// region opens no region per loop, and only a thread that holds a chunk
// can keep the others waiting. An exception of the body is thrown again
// after the region. Inside a step region, the body just runs.
//
// The region has threads threads (0: those the runtime offers), of which
// the first width take chunks (0: all); with followLoad the width follows
// the machine's load from loop to loop (LoadFollower), and the body may set
// it between its loops (SetTeamWidth). How a loop's rows are cut into
// chunks depends on the region's threads alone.
template <typename Body>
void StepRegion(Body&& body, int32_t threads = 0, int32_t width = 0, bool followLoad = false) {
  if (parallelrows::stepTeam != nullptr) {
    body();
    return;
  }
  std::exception_ptr failure;
  const int32_t team = threads > 0 ? threads : omp_get_max_threads();
  StepTeam crew;
  crew.SetWidth(width > 0 ? std::min(width, team) : team);
  std::optional<LoadFollower> follower;
  if (followLoad && team > 1) {
    follower.emplace(crew.Width(), team);
    crew.FollowLoad(&*follower);
  }
#pragma omp parallel num_threads(team) shared(failure, crew)
  {
    parallelrows::stepTeam = &crew;
    if (omp_get_thread_num() == 0) {
      parallelrows::bodyThread = true;
      try {
        body();
      } catch (...) {
        failure = std::current_exception();
      }
      parallelrows::bodyThread = false;
      crew.Close();
    } else {
      // The other threads take the body's row chunks here.
      crew.Serve(omp_get_thread_num());
    }
    parallelrows::stepTeam = nullptr;
  }
  if (failure) std::rethrow_exception(failure);
}

// The threads that take a row loop's rows now: in a step region those of
// its width (at most the region's threads), elsewhere LoopThreads().
inline int32_t TeamWidth() { return parallelrows::LoopThreads(); }

// On a step region's body thread between loops: the threads that take the
// next loops' rows (1 to the region's threads). Elsewhere nothing.
inline void SetTeamWidth(int32_t threads) {
  if (parallelrows::stepTeam != nullptr && parallelrows::bodyThread && !parallelrows::inChunk)
    parallelrows::stepTeam->SetWidth(std::clamp(threads, 1, omp_get_num_threads()));
}

// True inside a row loop's body (on any thread), false on the thread that
// runs a step region's body between its loops, and outside every region.
inline bool InsideRowLoop() {
  return omp_in_parallel() != 0 && (!parallelrows::bodyThread || parallelrows::inChunk);
}
