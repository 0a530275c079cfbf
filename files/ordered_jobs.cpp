#include "files/ordered_jobs.h"

#include <atomic>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <pthread.h>
#include <unistd.h>

namespace tilepeek {

namespace {

// A worker's stack: the work keeps its buffers on the heap (a staged
// file's 64 KiB buffer is the largest thing on it), and a default stack
// of 8 MiB a thread would hold 512 MiB of address space at 64 jobs.
constexpr std::size_t worker_stack_bytes = std::size_t{512} << 10;

// What a worker leaves for the taker when it has finished a chunk.
struct chunk_record {
  bool done = false;
  std::size_t finished = 0;   // indices of the chunk run, from its start
  std::exception_ptr failure; // thrown by the index after those, if any
};

class ordered_run {
public:
  ordered_run(std::size_t count, std::size_t chunk, std::size_t ahead,
              const std::function<void(std::size_t)> &work)
      : count_(count), chunk_(chunk), ahead_(ahead),
        chunks_((count + chunk - 1) / chunk), work_(work), records_(ahead) {}

  // Starts up to `threads` workers, each on a stack of worker_stack_bytes;
  // returns how many started.
  std::size_t start(int threads) {
    pthread_attr_t attributes;
    if (pthread_attr_init(&attributes) != 0)
      return 0;
    pthread_attr_setstacksize(&attributes, worker_stack_bytes);
    workers_.reserve(static_cast<std::size_t>(threads));
    for (int t = 0; t < threads; ++t) {
      pthread_t worker;
      if (pthread_create(&worker, &attributes, run_worker_thread, this) != 0)
        break; // run with the threads there are
      workers_.push_back(worker);
    }
    pthread_attr_destroy(&attributes);
    return workers_.size();
  }

  // Ends the workers (those still working finish their current index).
  ~ordered_run() {
    {
      std::lock_guard<std::mutex> hold(lock_);
      stopping_ = true;
    }
    stop_.store(true, std::memory_order_relaxed);
    room_.notify_all();
    for (const pthread_t worker : workers_)
      pthread_join(worker, nullptr);
  }

  // Takes every result in order, as run_indices_in_order describes.
  std::size_t take_all(const std::function<bool(std::size_t)> &take) {
    for (std::size_t c = 0; c < chunks_; ++c) {
      chunk_record record;
      {
        std::unique_lock<std::mutex> hold(lock_);
        chunk_record &slot = records_[c % ahead_];
        finished_.wait(hold, [&slot] { return slot.done; });
        record = std::move(slot);
        slot = chunk_record{};
      }
      const std::size_t first = c * chunk_;
      for (std::size_t i = first; i < first + record.finished; ++i)
        if (!take(i))
          return i;
      if (record.failure)
        std::rethrow_exception(record.failure);
      {
        std::lock_guard<std::mutex> hold(lock_);
        ++taken_chunks_;
      }
      room_.notify_all();
    }
    return count_;
  }

private:
  static void *run_worker_thread(void *run) {
    static_cast<ordered_run *>(run)->run_worker();
    return nullptr;
  }

  void run_worker() {
    for (;;) {
      std::size_t c;
      {
        std::unique_lock<std::mutex> hold(lock_);
        room_.wait(hold, [this] {
          return stopping_ || next_chunk_ >= chunks_ ||
                 next_chunk_ > failed_chunk_ ||
                 next_chunk_ < taken_chunks_ + ahead_;
        });
        if (stopping_ || next_chunk_ >= chunks_ || next_chunk_ > failed_chunk_)
          return;
        c = next_chunk_++;
      }
      chunk_record record;
      const std::size_t first = c * chunk_;
      const std::size_t end = first + chunk_ < count_ ? first + chunk_ : count_;
      for (std::size_t i = first; i < end; ++i) {
        if (stop_.load(std::memory_order_relaxed))
          break;
        try {
          work_(i);
        } catch (...) {
          record.failure = std::current_exception();
          break;
        }
        ++record.finished;
      }
      record.done = true;
      {
        std::lock_guard<std::mutex> hold(lock_);
        if (record.failure && c < failed_chunk_)
          failed_chunk_ = c; // nothing after it will be taken
        records_[c % ahead_] = std::move(record);
      }
      finished_.notify_all();
      room_.notify_all();
    }
  }

  const std::size_t count_, chunk_, ahead_, chunks_;
  const std::function<void(std::size_t)> &work_;
  std::mutex lock_;
  std::condition_variable room_;      // a chunk may start, or all must stop
  std::condition_variable finished_;  // a chunk's record is in
  std::vector<chunk_record> records_; // chunk c at c % ahead_
  std::size_t next_chunk_ = 0, taken_chunks_ = 0;
  std::size_t failed_chunk_ = static_cast<std::size_t>(-1);
  bool stopping_ = false;
  std::atomic<bool> stop_{false}; // stopping_, read without the lock
  std::vector<pthread_t> workers_;
};

std::size_t run_serially(std::size_t count,
                         const std::function<void(std::size_t)> &work,
                         const std::function<bool(std::size_t)> &take) {
  for (std::size_t i = 0; i < count; ++i) {
    work(i);
    if (!take(i))
      return i;
  }
  return count;
}

} // namespace

int default_jobs() {
  const long online = sysconf(_SC_NPROCESSORS_ONLN);
  return online < 1 ? 1 : online > 8 ? 8 : static_cast<int>(online);
}

std::size_t chunks_ahead(int jobs) {
  return 4 * static_cast<std::size_t>(jobs < 1 ? 1 : jobs);
}

std::size_t run_indices_in_order(int jobs, std::size_t count, std::size_t chunk,
                                 const std::function<void(std::size_t)> &work,
                                 const std::function<bool(std::size_t)> &take) {
  if (chunk < 1)
    chunk = 1;
  const std::size_t chunks = (count + chunk - 1) / chunk;
  if (jobs <= 1 || chunks <= 1)
    return run_serially(count, work, take);
  ordered_run run(count, chunk, chunks_ahead(jobs), work);
  const std::size_t threads = chunks < static_cast<std::size_t>(jobs)
                                  ? chunks
                                  : static_cast<std::size_t>(jobs);
  if (run.start(static_cast<int>(threads)) == 0)
    return run_serially(count, work, take);
  return run.take_all(take);
}

} // namespace tilepeek
