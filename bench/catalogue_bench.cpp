// Reading catalogue text of the largest size a catalogue file may have
// (16 MiB): the time of parse_catalogue against the least a JSON parser
// does with the same text (nlohmann's accept, which builds nothing), and
// the peak memory `tilepeek-export check` takes over the same command with
// a catalogue of one sprite, for the costliest of three shapes.
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <nlohmann/json.hpp>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "bench/bench_support.h"
#include "files/catalogue_file.h"

using namespace tilepeek;

namespace {

constexpr std::size_t text_size = catalogue_file_limit - 4096;

const char sprite[] =
    R"({"rom_offset": "0x110200", "width_tiles": 2, "height_tiles": 3, )"
    R"("palette": 0)";

// A catalogue of every sprite it may hold, each padded with an ignored
// key to fill `size` bytes.
std::string padded_sprites(std::size_t size) {
  const std::size_t each = size / largest_catalogue_sprites;
  const std::size_t pad = each - sizeof sprite - 16;
  std::string text = R"({"format": "tilepeek-catalogue", "version": 1, )"
                     R"("palettes": ["0x200"], "sprites": [)";
  for (int n = 0; n < largest_catalogue_sprites; ++n)
    text += std::string(n > 0 ? "," : "") + sprite + R"(, "x": ")" +
            std::string(pad, 'a') + "\"}";
  return text + "]}";
}

// One sprite, and `size` bytes of an ignored list of `entry`.
std::string ignored_list(std::size_t size, const std::string &entry) {
  std::string text = R"({"format": "tilepeek-catalogue", "version": 1, )"
                     R"("palettes": ["0x200"], "x": [)";
  while (text.size() + entry.size() + 100 < size)
    text += entry + ",";
  return text + entry + R"(], "sprites": [)" + sprite + "}]}";
}

// An atlas of every sprite, each with its own long file name.
std::string named_atlas(std::size_t size) {
  const std::size_t each = size / largest_catalogue_sprites;
  std::string text = R"({"copier_header": false, "sprites": [)";
  for (int n = 0; n < largest_catalogue_sprites; ++n) {
    char head[160];
    std::snprintf(head, sizeof head,
                  R"(%s{"rom_offset": -256, "width_tiles": 8, )"
                  R"("height_tiles": 10, "palette": 1, "palette_offset": )"
                  R"(4096, "file": "%08d)",
                  n > 0 ? "," : "", n);
    const std::string start = head;
    text += start + std::string(each - start.size() - 8, 'f') + ".png\"}";
  }
  return text + "]}";
}

void read_largest_catalogue(benchmark::State &state) {
  const std::string text = padded_sprites(text_size);
  catalogue read;
  std::string error;
  bool ok = false, accepted = false;
  time_against_floor(
      state, [&] { ok = parse_catalogue(text, read, error); },
      [&] { accepted = nlohmann::json::accept(text); }, [] {},
      [&]() -> std::string {
        if (!ok)
          return "the catalogue was refused: " + error;
        if (read.count() != largest_catalogue_sprites)
          return "read " + std::to_string(read.count()) + " sprites";
        if (!accepted)
          return "the floor refused the text";
        return "";
      });
  state.counters["MiB"] = static_cast<double>(text.size()) / (1 << 20);
}
BENCHMARK(read_largest_catalogue)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// Runs `argv` to its end under GNU time, its standard output into the
// file `out`; its peak resident set in KiB, or -1. (The rusage of a child
// spawned here would carry this process's own peak across its exec.)
long peak_of(const std::vector<std::string> &argv, const std::string &out) {
  const std::string figure = out + ".kib";
  std::vector<std::string> timed = {"/usr/bin/time", "-f", "%M", "-o", figure};
  timed.insert(timed.end(), argv.begin(), argv.end());
  std::vector<char *> args;
  for (const std::string &a : timed)
    args.push_back(const_cast<char *>(a.c_str()));
  args.push_back(nullptr);
  posix_spawn_file_actions_t files;
  posix_spawn_file_actions_init(&files);
  posix_spawn_file_actions_addopen(&files, 1, out.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&files, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  const int started =
      posix_spawn(&pid, args[0], &files, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&files);
  int status = 0;
  if (started != 0 || waitpid(pid, &status, 0) != pid)
    return -1;
  // The figure is the file's last line: a status line comes first when
  // the command failed.
  FILE *f = std::fopen(figure.c_str(), "r");
  long kib = -1;
  char line[128];
  while (f != nullptr && std::fgets(line, sizeof line, f) != nullptr)
    kib = std::strtol(line, nullptr, 10);
  if (f != nullptr)
    std::fclose(f);
  return kib;
}

void check_peak_memory(benchmark::State &state) {
  const fresh_directory dir("catalogue");
  const std::pair<const char *, std::string> shapes[] = {
      {"sprites", padded_sprites(text_size)},
      {"objects", ignored_list(text_size, "{}")},
      {"atlas", named_atlas(text_size)},
  };
  const auto path = [&](const char *name) {
    return dir.path() + "/" + name + ".json";
  };
  for (const auto &[name, text] : shapes) {
    FILE *f = std::fopen(path(name).c_str(), "wb");
    if (f == nullptr ||
        std::fwrite(text.data(), 1, text.size(), f) != text.size() ||
        std::fclose(f) != 0) {
      fail_benchmark(state, "cannot write " + path(name));
      return;
    }
  }
  // The floor: the same command with a catalogue of one sprite.
  const std::string one = dir.path() + "/one.json";
  {
    FILE *f = std::fopen(one.c_str(), "wb");
    const std::string text = ignored_list(0, "0");
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
  }
  long worst_kib = 0, floor_kib = 0;
  std::string worst;
  const std::string report = dir.path() + "/report.txt";
  // The summary check prints once it has read the catalogue: its last line
  // names the count of sprites ("... in 65536 sprites and 1 palette").
  const auto read_sprites = [&](int count) {
    FILE *f = std::fopen(report.c_str(), "rb");
    std::string text;
    for (int c; f != nullptr && (c = std::fgetc(f)) != EOF;)
      text += static_cast<char>(c);
    if (f != nullptr)
      std::fclose(f);
    const std::string want = " " + std::to_string(count) +
                             (count == 1 ? " sprite and" : " sprites and");
    return text.find(want) != std::string::npos;
  };
  for (auto _ : state) {
    floor_kib = peak_of(
        {TILEPEEK_EXPORT, "check", shared_image().path, "--catalogue", one},
        report);
    if (floor_kib <= 0 || !read_sprites(1)) {
      fail_benchmark(state, "check did not read the one-sprite catalogue");
      return;
    }
    for (const auto &[name, text] : shapes) {
      const long kib = peak_of({TILEPEEK_EXPORT, "check", shared_image().path,
                                "--catalogue", path(name)},
                               report);
      const int count =
          name == std::string("objects") ? 1 : largest_catalogue_sprites;
      if (!read_sprites(count)) {
        fail_benchmark(state, std::string("check did not read the ") + name +
                                  " catalogue's " + std::to_string(count) +
                                  " sprites");
        return;
      }
      if (kib > worst_kib) {
        worst_kib = kib;
        worst = name;
      }
    }
  }
  state.counters["peak_above_MiB"] =
      static_cast<double>(worst_kib - floor_kib) / 1024;
  state.counters["floor_MiB"] = static_cast<double>(floor_kib) / 1024;
  state.SetLabel(worst);
}
BENCHMARK(check_peak_memory)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
