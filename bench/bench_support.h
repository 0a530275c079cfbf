// What the benchmarks share: one synthetic image on disk and in memory,
// fresh output directories, the check that a benchmark did its work, and
// timing of a subject beside its floor in the same loop.
#pragma once

#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

// A seeded random image of the demo size, written once to a temporary
// file that is removed at exit.
struct bench_image {
  std::string path;
  std::vector<uint8_t> bytes;
};
const bench_image &shared_image();

// The rows of a figure timed at 1, 2, 4 and 8 jobs (its argument), in
// milliseconds of manual time: BENCHMARK(f)->Apply(at_job_counts).
inline void at_job_counts(benchmark::internal::Benchmark *rows) {
  rows->ArgName("jobs")->Arg(1)->Arg(2)->Arg(4)->Arg(8)->UseManualTime()->Unit(
      benchmark::kMillisecond);
}

// A directory for the run's files, removed with its contents at exit.
const std::string &scratch_dir();

// A new, empty directory under scratch_dir() whose name starts with
// `label`; never one used before, so that no run meets another's files.
// It is removed with its contents when this goes away.
class fresh_directory {
public:
  explicit fresh_directory(const std::string &label);
  ~fresh_directory();
  fresh_directory(const fresh_directory &) = delete;
  fresh_directory &operator=(const fresh_directory &) = delete;
  const std::string &path() const { return path_; }

private:
  std::string path_;
};

// What a directory holds: its entries (of any kind), their total size in
// bytes, and the CRC-32 of every regular file's bytes one after the other
// in name order.
struct file_tally {
  int files = 0;
  uint64_t bytes = 0;
  uint32_t crc = 0;
};
file_tally tally_directory(const std::string &dir);

// The same tally for files held in memory, in the order given.
file_tally tally_buffers(const std::vector<std::vector<uint8_t>> &buffers);

// Empty when `got` is `want`, else what differs ("1143 files, not 1144").
std::string compare_tallies(const file_tally &got, const file_tally &want);

// The bytes a PNG's image data compresses: each stored row of `stride`
// bytes behind its filter type byte (0, none).
std::vector<uint8_t> unfiltered_rows(const std::vector<uint8_t> &stored,
                                     std::size_t stride);

// The floor's work for one PNG: one zlib stream over `rows` into `out`
// (grown as needed), set up and torn down as libpng does for each image:
// zlib's default level, libpng's window for the data's size, memLevel 8.
// Returns the stream's length in bytes, 0 if zlib failed.
std::size_t deflate_as_libpng(const std::vector<uint8_t> &rows,
                              std::vector<uint8_t> &out);

// Writes each of `files` to a new file dir/name with open, write and
// close, and nothing else: the least that creating them takes. Returns
// the bytes written, or 0 on any failure.
std::size_t write_plain_files(
    const std::string &dir,
    const std::vector<std::pair<std::string, std::vector<uint8_t>>> &files);

// Ends the benchmark as failed: prints "tilepeek_bench: error: message" to
// standard error and skips it with that error, which makes the program
// exit with status 1 once every benchmark has run.
void fail_benchmark(benchmark::State &state, const std::string &message);

// True once any benchmark has failed.
bool any_benchmark_failed();

// True when the graphics library drives a real X display in this run.
bool have_screen();

// Times `subject` and `floor` once each per iteration, taking turns at
// going first, so that both see the same machine state. `prepare` runs
// untimed before each iteration and `check` untimed after it; a non-empty
// string from `check` fails the benchmark with that message. The
// benchmark's time is the subject's (manual time); counters give the
// floor's time and the ratio.
template <typename Subject, typename Floor, typename Prepare, typename Check>
void time_against_floor(benchmark::State &state, Subject subject, Floor floor,
                        Prepare prepare, Check check) {
  using clock = std::chrono::steady_clock;
  double subject_total = 0, floor_total = 0;
  bool floor_first = false; // alternate, so neither always runs warm
  for (auto _ : state) {
    prepare();
    double s = 0, f = 0;
    for (int half = 0; half < 2; ++half) {
      const auto t0 = clock::now();
      if ((half == 0) == floor_first) {
        subject();
        s = std::chrono::duration<double>(clock::now() - t0).count();
      } else {
        floor();
        f = std::chrono::duration<double>(clock::now() - t0).count();
      }
    }
    floor_first = !floor_first;
    subject_total += s;
    floor_total += f;
    state.SetIterationTime(s);
    const std::string problem = check();
    if (!problem.empty()) {
      fail_benchmark(state, problem);
      return;
    }
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["floor_ms"] = floor_total / n * 1e3;
  state.counters["ratio"] = floor_total > 0 ? subject_total / floor_total : 0;
}

template <typename Subject, typename Floor>
void time_against_floor(benchmark::State &state, Subject subject, Floor floor) {
  time_against_floor(
      state, subject, floor, [] {}, [] { return std::string(); });
}
