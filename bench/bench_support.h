// What the benchmarks share: one synthetic image on disk and in memory,
// and timing of a subject beside its floor in the same loop.
#pragma once

#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

// A seeded random image of the demo size, written once to a temporary
// file that is removed at exit.
struct bench_image {
  std::string path;
  std::vector<uint8_t> bytes;
};
const bench_image &shared_image();

// A fresh directory for output files, removed with its contents at exit.
const std::string &scratch_dir();

// True when the graphics library drives a real X display in this run.
bool have_screen();

// Times `subject` and `floor` once each per iteration, taking turns at
// going first, so that both see the same machine state; `prepare` runs untimed
// before each. The benchmark's time is the subject's (manual time); counters
// give the floor's time and the ratio.
template <typename Subject, typename Floor, typename Prepare>
void time_against_floor(benchmark::State &state, Subject subject, Floor floor,
                        Prepare prepare) {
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
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["floor_ms"] = floor_total / n * 1e3;
  state.counters["ratio"] = floor_total > 0 ? subject_total / floor_total : 0;
}

template <typename Subject, typename Floor>
void time_against_floor(benchmark::State &state, Subject subject, Floor floor) {
  time_against_floor(state, subject, floor, [] {});
}
