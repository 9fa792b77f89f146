// Data-parallel loops on the shared worker pool (oneTBB). No piece of work
// run here may take the album lock.
#pragma once

#include <cstddef>

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <tbb/task_arena.h>

namespace quorvel::runtime {

// Calls fn(i) for every i in [0, n) on the worker pool, one piece of work per
// index, and returns when all have finished. The calling thread helps only
// with its own pieces: while it waits it never picks up a piece of another
// loop (say a long photo analysis while it holds the album lock).
template <typename Fn>
void parallel_for_each_index(std::size_t n, Fn&& fn) {
  if (n == 0) return;
  tbb::this_task_arena::isolate([&] {
    tbb::parallel_for(tbb::blocked_range<std::size_t>(0, n, 1),
                      [&](const tbb::blocked_range<std::size_t>& r) {
                        for (std::size_t i = r.begin(); i != r.end(); ++i) fn(i);
                      });
  });
}

}  // namespace quorvel::runtime
