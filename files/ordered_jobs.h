// Work over a range of indices on several threads, its results taken back
// in index order on the calling thread: whatever the number of threads, the
// caller sees the same results in the same order, and the same first
// failure.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

namespace tilepeek {

// The default number of threads for a tool's work: the online CPUs, at
// least 1 and at most 8.
int default_jobs();

// How many chunks the workers may run ahead of the results taken so far,
// for `jobs` threads: the most results held at once is this many chunks'.
std::size_t chunks_ahead(int jobs);

// The engine under run_in_order, for work that leaves its results where
// `take` finds them. Runs work(i) for every i in [0, count), `chunk`
// consecutive indices at a time (at least 1), on `jobs` threads, and
// take(i) on the calling thread in increasing i, each after work(i) has
// returned (the two synchronise, so take may read what work wrote). A
// worker starts chunk c only once every chunk before c - chunks_ahead(jobs)
// has been taken.
//
// With `jobs` 1 or less, or a single chunk, or no thread to be had, the
// calling thread alone alternates work(i) and take(i). Otherwise `jobs`
// threads run the work while the calling thread takes the results, so work
// may run ahead of take and must not depend on what take did.
//
// Stops at the first index, in index order, where take returns false
// (returning that index) or work or take throws (rethrowing that exception
// once every thread has ended); no index after it is taken, and the
// workers start no new index. Returns `count` when every index was taken.
std::size_t run_indices_in_order(int jobs, std::size_t count, std::size_t chunk,
                                 const std::function<void(std::size_t)> &work,
                                 const std::function<bool(std::size_t)> &take);

// As run_indices_in_order, where work(i) returns a result (of any
// move-constructible type) and take(i, result) receives it by reference, in
// index order. At most chunks_ahead(jobs) * chunk results
// wait at once.
template <typename Work, typename Take>
std::size_t run_in_order(int jobs, std::size_t count, std::size_t chunk,
                         Work work, Take take) {
  using result = std::invoke_result_t<Work &, std::size_t>;
  if (chunk < 1)
    chunk = 1;
  const std::size_t room = chunks_ahead(jobs) * chunk;
  std::vector<std::optional<result>> slots(count < room ? count : room);
  return run_indices_in_order(
      jobs, count, chunk,
      [&](std::size_t i) { slots[i % slots.size()].emplace(work(i)); },
      [&](std::size_t i) {
        std::optional<result> &slot = slots[i % slots.size()];
        const bool go_on = take(i, *slot);
        slot.reset();
        return go_on;
      });
}

} // namespace tilepeek
