/*
 * Tests run_in_order, which runs a work function over a range of indices on a given number of jobs
 * and hands the results to a take function in index order. Each test repeats the call for several
 * job counts. Whatever work touches is atomic, since workers may run it at the same time, while
 * take writes to plain variables. The checks come after the call has returned or thrown, and cover
 * order, early stops, exceptions from either function, and how many results exist at once.
 */
#include <atomic>
#include <chrono>
#include <gtest/gtest.h>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "files/ordered_jobs.h"

using namespace tilepeek;

namespace {

constexpr int job_counts[] = {1, 2, 3, 8};

// A little work that takes longer on some indices than others, so that
// workers finish out of order.
void uneven_pause(std::size_t i) {
  // Picks indices 3, 10, 17 and so on: in chunks of 3, the chunk of 3 to 5 is slowed while that of
  // 6 to 8 is not.
  if (i % 7 == 3)
    std::this_thread::sleep_for(std::chrono::microseconds(200));
}

TEST(run_in_order, takes_every_result_once_in_index_order) {
  // The counts fit the chunks unevenly: 200 indices in chunks of 64 make three full chunks and one
  // of 8, 5 indices fill only part of one, and 0 must still return an end of 0.
  for (int jobs : job_counts)
    for (std::size_t chunk : {1u, 3u, 64u})
      for (std::size_t count : {0u, 1u, 5u, 200u}) {
        SCOPED_TRACE("jobs " + std::to_string(jobs) + ", chunk " +
                     std::to_string(chunk) + ", count " +
                     std::to_string(count));
        std::vector<std::atomic<int>> runs(count);
        // No lock guards this vector, so the test relies on take being called one index at a time.
        std::vector<std::size_t> taken;
        const std::size_t end = run_in_order(
            jobs, count, chunk,
            [&](std::size_t i) {
              uneven_pause(i);
              ++runs[i];
              return i * i;
            },
            [&](std::size_t i, std::size_t square) {
              EXPECT_EQ(square, i * i);
              taken.push_back(i);
              return true;
            });
        EXPECT_EQ(end, count);
        // Ends the test on a wrong length, since the loop below indexes taken up to count.
        ASSERT_EQ(taken.size(), count);
        for (std::size_t i = 0; i < count; ++i) {
          EXPECT_EQ(taken[i], i);
          EXPECT_EQ(runs[i], 1) << "index " << i;
        }
      }
}

TEST(run_in_order, stops_where_take_refuses_and_starts_little_more) {
  constexpr std::size_t count = 100000, refused = 10;
  for (int jobs : job_counts)
    for (std::size_t chunk : {1u, 5u}) {
      SCOPED_TRACE("jobs " + std::to_string(jobs) + ", chunk " +
                   std::to_string(chunk));
      // Counts every start for the bound below. With chunk 5, index 10 lies in the third chunk, so
      // 10 / 5 + 1 = 3 chunks may start up to there, plus chunks_ahead(jobs) more, each of 5
      // indices.
      std::atomic<std::size_t> started{0};
      std::size_t last_taken = 0;
      const std::size_t end = run_in_order(
          jobs, count, chunk,
          [&](std::size_t i) {
            ++started;
            return i;
          },
          [&](std::size_t i, std::size_t) {
            last_taken = i;
            return i != refused;
          });
      EXPECT_EQ(end, refused);
      // take does see index 10 and nothing after it, and the returned end is that same refused
      // index.
      EXPECT_EQ(last_taken, refused);
      // Workers run at most chunks_ahead chunks past the last one taken.
      EXPECT_LE(started.load(),
                (refused / chunk + 1 + chunks_ahead(jobs)) * chunk);
    }
}

// work throws at index `first` and, sooner in time, at a later one: the
// caller gets `first`'s exception, after every result before it.
TEST(run_in_order, reports_the_first_failure_in_index_order) {
  // The two lie in different chunks for both sizes: in chunks of 4, 37 is in 36 to 39 and 41 in 40
  // to 43. Another worker can therefore throw at 41 while 37 sleeps.
  constexpr std::size_t first = 37, later = 41;
  for (int jobs : job_counts)
    for (std::size_t chunk : {1u, 4u}) {
      SCOPED_TRACE("jobs " + std::to_string(jobs) + ", chunk " +
                   std::to_string(chunk));
      std::vector<std::size_t> taken;
      try {
        run_in_order(
            jobs, 300, chunk,
            [&](std::size_t i) {
              if (i == first) {
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
                throw std::runtime_error("failed at " + std::to_string(i));
              }
              if (i == later)
                throw std::runtime_error("failed at " + std::to_string(i));
              return i;
            },
            [&](std::size_t i, std::size_t) {
              taken.push_back(i);
              return true;
            });
        ADD_FAILURE() << "nothing thrown";
      } catch (const std::runtime_error &e) {
        EXPECT_STREQ(e.what(), "failed at 37");
      }
      ASSERT_EQ(taken.size(), first);
      for (std::size_t i = 0; i < first; ++i)
        EXPECT_EQ(taken[i], i);
    }
}

TEST(run_in_order, carries_an_exception_from_take_out_after_the_workers) {
  for (int jobs : job_counts) {
    // Raised as work begins and lowered as it ends, so a value above 0 after the call means a
    // worker is still inside.
    std::atomic<int> running{0};
    EXPECT_THROW(run_in_order(
                     jobs, 1000, 2,
                     [&](std::size_t i) {
                       ++running;
                       uneven_pause(i);
                       --running;
                       return i;
                     },
                     [](std::size_t i, std::size_t) {
                       if (i == 50)
                         throw std::logic_error("take failed");
                       return true;
                     }),
                 std::logic_error);
    EXPECT_EQ(running, 0) << "a worker outlived the call, jobs " << jobs;
  }
}

// A result that counts how many of it are alive.
std::atomic<int> results_alive{0}, results_most{0};
struct tracked {
  explicit tracked(std::size_t i) : index(i) {
    const int now = ++results_alive;
    int seen = results_most;
    // Raises the peak without a lock. A failed exchange reloads seen: with now 5 and seen 3,
    // another thread storing 4 causes a retry, and one storing 6 ends the loop.
    while (now > seen && !results_most.compare_exchange_weak(seen, now)) {
    }
  }
  ~tracked() { --results_alive; }
  // Without copies, the constructor and destructor above account for every object, and moving a
  // unique_ptr to one leaves the count alone.
  tracked(const tracked &) = delete;
  tracked &operator=(const tracked &) = delete;
  std::size_t index;
};

// Results may be move-only, and no more of them wait than the bound.
TEST(run_in_order, holds_few_results_for_a_slow_taker) {
  constexpr std::size_t chunk = 3;
  for (int jobs : {2, 8}) {
    // The peak starts afresh for each job count. results_alive needs no reset, as each round must
    // bring it back to 0.
    results_most = 0;
    run_in_order(
        jobs, 120, chunk,
        [](std::size_t i) { return std::make_unique<tracked>(i); },
        [](std::size_t i, std::unique_ptr<tracked> &result) {
          EXPECT_EQ(result->index, i);
          std::this_thread::sleep_for(std::chrono::microseconds(100));
          return true;
        });
    EXPECT_EQ(results_alive, 0);
    EXPECT_LE(results_most.load(), static_cast<int>(chunks_ahead(jobs) * chunk))
        << "jobs " << jobs;
    // The peak would stay at 1 if each result were destroyed before the next was made.
    EXPECT_GT(results_most.load(), 1) << "nothing ran ahead, jobs " << jobs;
  }
}

} // namespace
