// tilepeek-export: the catalogue's sprites, sheets, pages and palettes as
// files, without a display.
#include <algorithm>
#include <allegro.h>
#include <array>
#include <cerrno>
#include <cinttypes>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <string>
#include <sys/stat.h>
#include <utility>
#include <vector>
#include <zlib.h>

#include "draw/bmp_output.h"
#include "draw/page_layout.h"
#include "draw/page_renderer.h"
#include "files/png_output.h"
#include "files/staged_file.h"
#include "rom/catalogue.h"
#include "rom/palette.h"
#include "rom/rom_file.h"
#include "rom/tiles.h"
#include "tools/export_images.h"

#ifndef TILEPEEK_VERSION
#define TILEPEEK_VERSION "unknown"
#endif

namespace {

const char tool_help[] =
    "Usage: tilepeek-export COMMAND ROM ... [OPTIONS]\n"
    "Writes the catalogue's sprites, pages and palettes as files.\n"
    "\n"
    "Commands:\n"
    "  sprites ROM OUTDIR   one indexed PNG per sprite, and catalogue.json\n"
    "  sheet ROM OUT.png    one labelled contact sheet\n"
    "  page ROM START OUT   the viewer's page at START as OUT.bmp or OUT.png\n"
    "  palettes ROM OUTDIR  the six palettes as GIMP .gpl and JASC .pal\n"
    "  info ROM             size, copier header, CRC-32, what the image holds\n"
    "\n"
    "Options for every command:\n"
    "  --header auto|yes|no  whether ROM has the 512-byte copier header\n"
    "                        (default auto: detected)\n"
    "  --force               replace existing output files\n"
    "  --help, --version\n"
    "Run 'tilepeek-export COMMAND --help' for a command's own options.\n";

const char sprites_help[] =
    "Usage: tilepeek-export sprites ROM OUTDIR [--range A-B] [--scale N]\n"
    "Writes OUTDIR/NNNN.png for every catalogue sprite in A..B (default\n"
    "0-1143): cropped to the sprite, 16 colours with colour 0 transparent,\n"
    "enlarged N times (1 to 8). OUTDIR/catalogue.json says where each came\n"
    "from. OUTDIR is created if missing.\n";

const char sheet_help[] =
    "Usage: tilepeek-export sheet ROM OUT.png [--range A-B] [--columns N]\n"
    "                             [--scale N] [--background KIND]\n"
    "One RGBA PNG with every sprite of A..B in its own cell over its number;\n"
    "cells fit the largest sprite of the range, 1-pixel gutters. --columns\n"
    "1 to 64 (default 16), --scale 1 to 8, --background transparent (the\n"
    "default), black, magenta or checker.\n";

const char page_help[] =
    "Usage: tilepeek-export page ROM START OUT.bmp|OUT.png\n"
    "The page the viewer shows from START (0 to 1104), pixel for pixel as\n"
    "its screenshot: a .bmp through the same writer, or a .png.\n";

const char palettes_help[] =
    "Usage: tilepeek-export palettes ROM OUTDIR\n"
    "Writes paletteN.gpl and paletteN.pal for palette numbers 0 to 5, the\n"
    "ones the catalogue uses. Colours in full 8-bit range.\n";

const char info_help[] = "Usage: tilepeek-export info ROM\n"
                         "Prints the image's size, copier header, CRC-32 and\n"
                         "how many sprites and palettes lie inside it.\n";

// A failure the tool reports in one line and ends on.
struct export_error {
  std::string message;
  int status = 1;
};

[[noreturn]] void fail(const std::string &message, int status = 1) {
  throw export_error{message, status};
}

struct options {
  std::vector<std::string> operands;
  int first = 0, last = catalogue_size - 1;
  int scale = 1;
  int columns = 16;
  sheet_background background = sheet_background::transparent;
  copier_header header = copier_header::detect;
  bool force = false;
};

int parse_int(const std::string &text, int low, int high, const char *what) {
  char *end = nullptr;
  errno = 0;
  const long value = std::strtol(text.c_str(), &end, 10);
  if (text.empty() || *end != '\0' || errno != 0 || value < low ||
      value > high || !(text[0] >= '0' && text[0] <= '9'))
    fail(std::string(what) + " must be a whole number from " +
             std::to_string(low) + " to " + std::to_string(high) + ", not '" +
             text + "'",
         2);
  return static_cast<int>(value);
}

// The value of option `name` among its named choices; anything else is a
// usage error that lists them ("--header must be auto, yes or no").
template <typename Value>
Value parse_choice(
    const std::string &text, const std::string &name,
    std::initializer_list<std::pair<const char *, Value>> choices) {
  std::string listed;
  std::size_t k = 0;
  for (const auto &[word, value] : choices) {
    if (text == word)
      return value;
    if (k > 0)
      listed += k + 1 == choices.size() ? " or " : ", ";
    listed += word;
    ++k;
  }
  fail(name + " must be " + listed + ", not '" + text + "'", 2);
}

options parse_options(const std::string &command, int argc, char **argv,
                      const char *help) {
  options o;
  auto value_of = [&](int &i, const std::string &name) -> std::string {
    if (i + 1 >= argc)
      fail(name + " needs a value (see 'tilepeek-export " + command +
               " --help')",
           2);
    return argv[++i];
  };
  const bool takes_range = command == "sprites" || command == "sheet";
  for (int i = 2; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      std::fputs(help, stdout);
      std::exit(0);
    } else if (arg == "--force") {
      o.force = true;
    } else if (arg == "--header") {
      o.header = parse_choice<copier_header>(value_of(i, arg), arg,
                                             {{"auto", copier_header::detect},
                                              {"yes", copier_header::present},
                                              {"no", copier_header::absent}});
    } else if (arg == "--range" && takes_range) {
      const std::string v = value_of(i, arg);
      const std::size_t dash = v.find('-');
      o.first = parse_int(v.substr(0, dash), 0, catalogue_size - 1,
                          "--range's start");
      o.last = dash == std::string::npos
                   ? o.first
                   : parse_int(v.substr(dash + 1), 0, catalogue_size - 1,
                               "--range's end");
      if (o.last < o.first)
        fail("--range " + v + " ends before it starts", 2);
    } else if (arg == "--scale" && takes_range) {
      o.scale = parse_int(value_of(i, arg), 1, 8, "--scale");
    } else if (arg == "--columns" && command == "sheet") {
      o.columns = parse_int(value_of(i, arg), 1, 64, "--columns");
    } else if (arg == "--background" && command == "sheet") {
      o.background = parse_choice<sheet_background>(
          value_of(i, arg), arg,
          {{"transparent", sheet_background::transparent},
           {"black", sheet_background::black},
           {"magenta", sheet_background::magenta},
           {"checker", sheet_background::checker}});
    } else if (arg.size() > 1 && arg[0] == '-' && arg != "-") {
      fail("unknown option " + arg + " for " + command +
               " (see 'tilepeek-export " + command + " --help')",
           2);
    } else {
      o.operands.push_back(arg);
    }
  }
  return o;
}

void expect_operands(const options &o, std::size_t count, const char *help) {
  if (o.operands.size() != count) {
    std::fputs(help, stderr);
    fail(o.operands.size() < count ? "missing arguments" : "too many arguments",
         2);
  }
}

// The image, opened as the viewer opens it.
struct rom_image {
  FILE *file = nullptr;
  bool headerless = false;
  long size = 0; // of the file on disk
  rom_image(const std::string &path, copier_header header) {
    file = open_rom_image(path.c_str(), header, &headerless);
    if (file == nullptr)
      fail("cannot open " + path + ": " +
           (errno == EINVAL ? "not a regular file" : std::strerror(errno)));
    struct stat st {};
    if (stat(path.c_str(), &st) == 0)
      size = static_cast<long>(st.st_size);
  }
  ~rom_image() { std::fclose(file); }
  // Where catalogue offset `offset` lies in the file on disk.
  long file_offset(long offset) const {
    return headerless ? offset - copier_header_bytes : offset;
  }
};

// Output that appears whole under its name or not at all.
void publish(staged_file &file, const std::string &path, bool force) {
  std::string error;
  if (force) {
    if (!file.publish_replacing(path, error))
      fail("cannot write " + path + ": " + error);
    return;
  }
  switch (file.publish_new(path, error)) {
  case publish_result::published:
    return;
  case publish_result::exists:
    fail(path + " exists; use --force to replace it");
  case publish_result::failed:
    fail("cannot write " + path + ": " + error);
  }
}

// Writes `path` through `write` (which closes the staged file).
void write_output(
    const std::string &path, bool force,
    const std::function<bool(staged_file &, std::string &)> &write) {
  staged_file file;
  std::string error;
  if (!file.open_beside(path, error) || !write(file, error))
    fail("cannot write " + path + ": " + error);
  publish(file, path, force);
}

void write_text(const std::string &path, bool force, const std::string &text) {
  write_output(path, force, [&](staged_file &file, std::string &error) {
    return file.write(text.data(), text.size()) && file.close(error);
  });
}

void refuse_existing(const std::vector<std::string> &paths, bool force) {
  if (force)
    return;
  for (const std::string &path : paths) {
    struct stat st {};
    if (lstat(path.c_str(), &st) == 0)
      fail(path + " exists; use --force to replace it");
  }
}

void prepare_directory(const std::string &dir) {
  struct stat st {};
  if (stat(dir.c_str(), &st) == 0) {
    if (!S_ISDIR(st.st_mode))
      fail("cannot write to " + dir + ": a file is in the way");
    return;
  }
  if (mkdir(dir.c_str(), 0777) != 0)
    fail("cannot create " + dir + ": " + std::strerror(errno));
}

std::string sprite_file_name(int number) {
  char name[16];
  std::snprintf(name, sizeof name, "%04d.png", number);
  return name;
}

void export_sprites(const options &o) {
  expect_operands(o, 2, sprites_help);
  const rom_image rom(o.operands[0], o.header);
  const std::string dir = o.operands[1];
  std::vector<std::string> targets{dir + "/catalogue.json"};
  for (int n = o.first; n <= o.last; ++n)
    targets.push_back(dir + "/" + sprite_file_name(n));
  prepare_directory(dir);
  refuse_existing(targets, o.force);

  std::string json = "{\n  \"copier_header\": ";
  json += rom.headerless ? "false" : "true";
  json +=
      ",\n  \"scale\": " + std::to_string(o.scale) + ",\n  \"sprites\": [\n";
  for (int n = o.first; n <= o.last; ++n) {
    const sprite_image sprite = crop_sprite(rom.file, n, o.scale);
    png_colour colours[16];
    load_full_palette(rom.file, sprite.palette, colours);
    const std::string name = sprite_file_name(n);
    write_output(
        dir + "/" + name, o.force, [&](staged_file &file, std::string &error) {
          return write_indexed_png(file, sprite.width, sprite.height,
                                   sprite.indices, colours, true, error);
        });
    const sprite_entry &e = *find_sprite_entry(n);
    char line[320];
    std::snprintf(line, sizeof line,
                  "    {\"number\": %d, \"file\": \"%s\", \"rom_offset\": %ld, "
                  "\"width_tiles\": %d, \"height_tiles\": %d, \"palette\": %d, "
                  "\"palette_slot\": %d, \"palette_offset\": %ld}%s\n",
                  n, name.c_str(), rom.file_offset(e.rom_offset), e.width_tiles,
                  e.height_tiles, e.palette, palette_slot_table[e.palette],
                  rom.file_offset(palette_slot_offset(e.palette)),
                  n < o.last ? "," : "");
    json += line;
  }
  json += "  ]\n}\n";
  write_text(dir + "/catalogue.json", o.force, json);
}

void export_sheet(const options &o) {
  expect_operands(o, 2, sheet_help);
  const rom_image rom(o.operands[0], o.header);
  const std::string out = o.operands[1];
  refuse_existing({out}, o.force);

  const sheet_request request{o.first, o.last, o.columns, o.scale,
                              o.background};
  int width = 0, height = 0;
  measure_sheet(request, width, height);
  if (static_cast<long long>(width) * height > sheet_pixel_limit)
    fail("the sheet would be too large; use --range, --columns or --scale", 2);
  const rgba_image sheet = compose_sheet(rom.file, request);
  if (sheet.pixels.empty())
    fail("cannot write " + out + ": out of memory");
  write_output(out, o.force, [&](staged_file &file, std::string &error) {
    return write_truecolour_png(file, sheet.width, sheet.height, 4,
                                sheet.pixels, error);
  });
}

bool ends_with(const std::string &s, const std::string &tail) {
  return s.size() >= tail.size() &&
         s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

void export_page(const options &o) {
  expect_operands(o, 3, page_help);
  const int start = parse_int(o.operands[1], 0, last_page_start, "START");
  const std::string out = o.operands[2];
  const bool bmp = ends_with(out, ".bmp"), png = ends_with(out, ".png");
  if (!bmp && !png)
    fail("the page's file name must end in .bmp or .png: " + out, 2);
  const rom_image rom(o.operands[0], o.header);
  refuse_existing({out}, o.force);

  if (bmp) {
    BITMAP *page = create_bitmap_ex(16, screen_width, screen_height);
    if (page == nullptr)
      fail("cannot write " + out + ": out of memory");
    sprite_canvas canvas;
    sprite_palette colours;
    draw_page(page, rom.file, start, canvas, colours);
    std::string error;
    staged_file file;
    const bool written =
        file.open_beside(out, error) && write_bmp(file, page, error);
    destroy_bitmap(page);
    if (!written)
      fail("cannot write " + out + ": " + error);
    publish(file, out, o.force);
  } else {
    const std::vector<uint8_t> rgb = render_page_rgb(rom.file, start);
    if (rgb.empty())
      fail("cannot write " + out + ": out of memory");
    write_output(out, o.force, [&](staged_file &file, std::string &error) {
      return write_truecolour_png(file, screen_width, screen_height, 3, rgb,
                                  error);
    });
  }
}

constexpr int used_palettes = 6; // the catalogue uses palette numbers 0..5

void export_palettes(const options &o) {
  expect_operands(o, 2, palettes_help);
  const rom_image rom(o.operands[0], o.header);
  const std::string dir = o.operands[1];
  std::vector<std::string> targets;
  for (int p = 0; p < used_palettes; ++p)
    for (const char *ext : {".gpl", ".pal"})
      targets.push_back(dir + "/palette" + std::to_string(p) + ext);
  prepare_directory(dir);
  refuse_existing(targets, o.force);
  for (int p = 0; p < used_palettes; ++p) {
    png_colour colours[16];
    load_full_palette(rom.file, p, colours);
    std::string gpl = "GIMP Palette\nName: tilepeek palette " +
                      std::to_string(p) + " (ROM slot " +
                      std::to_string(palette_slot_table[p]) +
                      ")\nColumns: 16\n#\n";
    std::string pal = "JASC-PAL\r\n0100\r\n16\r\n";
    for (int i = 0; i < 16; ++i) {
      char line[64];
      std::snprintf(line, sizeof line, "%3d %3d %3d\tIndex %d\n", colours[i].r,
                    colours[i].g, colours[i].b, i);
      gpl += line;
      std::snprintf(line, sizeof line, "%d %d %d\r\n", colours[i].r,
                    colours[i].g, colours[i].b);
      pal += line;
    }
    write_text(dir + "/palette" + std::to_string(p) + ".gpl", o.force, gpl);
    write_text(dir + "/palette" + std::to_string(p) + ".pal", o.force, pal);
  }
}

// How much of the byte range [begin, begin + length) the file holds.
enum class coverage { whole, part, none };
coverage covered(long begin, long length, long size) {
  if (begin >= 0 && begin + length <= size)
    return coverage::whole;
  if (begin + length <= 0 || begin >= size)
    return coverage::none;
  return coverage::part;
}

void print_info(const options &o) {
  expect_operands(o, 1, info_help);
  const rom_image rom(o.operands[0], o.header);
  // CRC-32 of the file as it lies on disk, and of the cartridge data alone.
  FILE *raw = std::fopen(o.operands[0].c_str(), "rb");
  uLong whole = crc32(0L, Z_NULL, 0), data = crc32(0L, Z_NULL, 0);
  long at = 0;
  unsigned char buffer[65536];
  std::size_t n;
  while (raw && (n = std::fread(buffer, 1, sizeof buffer, raw)) > 0) {
    whole = crc32(whole, buffer, static_cast<uInt>(n));
    const long skip =
        rom.headerless ? 0 : std::max(0L, copier_header_bytes - at);
    if (static_cast<long>(n) > skip)
      data = crc32(data, buffer + skip,
                   static_cast<uInt>(static_cast<long>(n) - skip));
    at += static_cast<long>(n);
  }
  if (raw)
    std::fclose(raw);

  int sprites[3] = {0, 0, 0}, palettes[3] = {0, 0, 0};
  for (int i = 0; i < catalogue_size; ++i) {
    const sprite_entry &e = *find_sprite_entry(i);
    ++sprites[static_cast<int>(
        covered(rom.file_offset(e.rom_offset),
                e.width_tiles * e.height_tiles * tile_bytes, rom.size))];
  }
  for (int p = 0; p < used_palettes; ++p)
    ++palettes[static_cast<int>(covered(rom.file_offset(palette_slot_offset(p)),
                                        palette_slot_bytes, rom.size))];
  std::printf("image: %s\n", o.operands[0].c_str());
  std::printf("size: %ld bytes\n", rom.size);
  std::printf("copier header: %s\n",
              rom.headerless ? "no (offsets are read 512 bytes earlier)"
                             : "yes (512 bytes)");
  std::printf("crc32: %08lx\n", whole);
  if (!rom.headerless)
    std::printf("crc32 without the copier header: %08lx\n", data);
  std::printf("sprites: %d whole, %d partly, %d not inside\n", sprites[0],
              sprites[1], sprites[2]);
  std::printf("palettes: %d whole, %d partly, %d not inside\n", palettes[0],
              palettes[1], palettes[2]);
}

} // namespace

int main(int argc, char **argv) {
  // Past a file-size limit, let writes fail (and be reported) as on a full
  // disk instead of the process being killed mid-file.
  std::signal(SIGXFSZ, SIG_IGN);
  const std::string command = argc > 1 ? argv[1] : "";
  try {
    if (command == "--help" || command == "-h") {
      std::fputs(tool_help, stdout);
      return 0;
    }
    if (command == "--version") {
      std::printf("tilepeek-export %s\n", TILEPEEK_VERSION);
      return 0;
    }
    const struct {
      const char *name;
      const char *help;
      void (*run)(const options &);
    } commands[] = {
        {"sprites", sprites_help, export_sprites},
        {"sheet", sheet_help, export_sheet},
        {"page", page_help, export_page},
        {"palettes", palettes_help, export_palettes},
        {"info", info_help, print_info},
    };
    for (const auto &c : commands)
      if (command == c.name) {
        const options o = parse_options(command, argc, argv, c.help);
        if (c.run != print_info &&
            install_allegro(SYSTEM_NONE, &errno, atexit) != 0)
          fail("cannot start the graphics library");
        c.run(o);
        return 0;
      }
    std::fputs(tool_help, stderr);
    fail(command.empty() ? "no command given"
                         : "unknown command '" + command + "'",
         2);
  } catch (const export_error &e) {
    std::fprintf(stderr, "tilepeek-export: %s\n", e.message.c_str());
    return e.status;
  }
}
