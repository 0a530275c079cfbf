// tilepeek_bench: what the viewer's and the export tool's work costs, each
// figure beside the floor it is measured against.
#include <allegro.h>
#include <atomic>
#include <benchmark/benchmark.h>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "bench/bench_support.h"

namespace {
bool screen_available = false;
}

bool have_screen() { return screen_available; }

int main(int argc, char **argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv))
    return 1;
  // With a display the library runs as in the viewer (its X11 system);
  // without one, memory bitmaps still work.
  const char *display = std::getenv("DISPLAY");
  if (display != nullptr && *display != '\0' && allegro_init() == 0)
    screen_available = true;
  else if (install_allegro(SYSTEM_NONE, &errno, atexit) != 0)
    return 1;
  set_color_depth(16);
  shared_image();
  // The viewer always has a second thread (the library's background
  // thread), which makes stdio take its stream locks; so does this run.
  std::atomic<bool> done{false};
  std::thread second_thread([&done] {
    while (!done)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
  });
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  done = true;
  second_thread.join();
  // A benchmark that could not do its work leaves no figure to trust.
  return any_benchmark_failed() ? 1 : 0;
}
