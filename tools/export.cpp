// tilepeek-export: the catalogue's sprites, sheets, pages and palettes as
// files, without a display.
#include <algorithm>
#include <allegro.h>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>
#include <zlib.h>

#include "draw/bmp_output.h"
#include "draw/inspector.h"
#include "draw/page_layout.h"
#include "draw/page_renderer.h"
#include "draw/screen_picture.h"
#include "files/palette_file.h"
#include "files/staged_file.h"
#include "files/whole_file.h"
#include "patch/bps.h"
#include "patch/ips.h"
#include "rom/catalogue.h"
#include "rom/palette.h"
#include "rom/rom_file.h"
#include "rom/tiles.h"
#include "tools/cli.h"
#include "tools/diff_images.h"
#include "tools/export_images.h"
#include "tools/rom_input.h"

namespace {

const char tool_help[] =
    "Usage: tilepeek-export COMMAND ROM ... [OPTIONS]\n"
    "Writes the catalogue's sprites, pages and palettes as files.\n"
    "\n"
    "Commands:\n"
    "  sprites ROM OUTDIR   one indexed PNG per sprite, and catalogue.json\n"
    "  sheet ROM OUT.png    one labelled contact sheet\n"
    "  page ROM START OUT   the viewer's page at START as OUT.bmp or OUT.png\n"
    "  inspect ROM N OUT    the viewer's inspector for sprite N, .bmp or .png\n"
    "  palettes ROM OUTDIR  the six palettes as GIMP .gpl and JASC .pal\n"
    "  info ROM             size, copier header, CRC-32, what the image holds\n"
    "  diff OLD NEW OUT.png what changed from OLD to NEW (an image, or an\n"
    "                       .ips or .bps patch to OLD), sprite by sprite\n"
    "\n"
    "Options for every command:\n"
    "  --header auto|yes|no  whether ROM has the 512-byte copier header\n"
    "                        (default auto: detected)\n"
    "  --force               replace existing output files (regular files\n"
    "                        and symlinks only; never the ROM itself)\n"
    "  -q, --quiet           no summary line or warnings on standard error\n"
    "  -h, --help, --version\n"
    "Options may come before or after the operands; '--' ends them.\n"
    "Run 'tilepeek-export COMMAND --help' for a command's own options.\n"
    "Exit status: 0 done, 1 bad content or a file that can't be read or\n"
    "written, 2 a bad command line.\n";

const char sprites_help[] =
    "Usage: tilepeek-export sprites ROM OUTDIR [--range A-B] [--scale N]\n"
    "Writes OUTDIR/NNNN.png for every catalogue sprite in A..B (default\n"
    "0-1143): cropped to the sprite, 16 colours with colour 0 transparent,\n"
    "enlarged N times (1 to 8). OUTDIR/catalogue.json, written last, says\n"
    "where each came from. OUTDIR is created if missing. A file already there\n"
    "that holds exactly what would be written is kept, so an interrupted\n"
    "run can simply be run again.\n"
    "Also: --header auto|yes|no, --force, -q/--quiet (see tilepeek-export\n"
    "--help).\n";

const char sheet_help[] =
    "Usage: tilepeek-export sheet ROM OUT.png [--range A-B] [--columns N]\n"
    "                             [--scale N] [--background KIND]\n"
    "One RGBA PNG with every sprite of A..B in its own cell over its number;\n"
    "cells fit the largest sprite of the range, 1-pixel gutters. --columns\n"
    "1 to 64 (default 16), --scale 1 to 8, --background transparent (the\n"
    "default), black, magenta or checker. A sheet holds at most 64\n"
    "megapixels (67108864 pixels); a larger one is refused.\n"
    "Also: --header auto|yes|no, --force, -q/--quiet (see tilepeek-export\n"
    "--help).\n";

const char page_help[] =
    "Usage: tilepeek-export page ROM START OUT.bmp|OUT.png\n"
    "The page the viewer shows from START (0 to 1104), pixel for pixel as\n"
    "its screenshot: a .bmp through the same writer, or a .png.\n"
    "Also: --header auto|yes|no, --force, -q/--quiet (see tilepeek-export\n"
    "--help).\n";

const char inspect_help[] =
    "Usage: tilepeek-export inspect ROM N OUT.bmp|OUT.png\n"
    "The viewer's sprite inspector for sprite N (0 to 1143), pixel for pixel\n"
    "as its screenshot: a .bmp through the same writer, or a .png.\n"
    "Also: --header auto|yes|no, --force, -q/--quiet (see tilepeek-export\n"
    "--help).\n";

const char palettes_help[] =
    "Usage: tilepeek-export palettes ROM OUTDIR\n"
    "Writes paletteN.gpl and paletteN.pal for palette numbers 0 to 5, the\n"
    "ones the catalogue uses. Colours in full 8-bit range.\n"
    "Also: --header auto|yes|no, --force, -q/--quiet (see tilepeek-export\n"
    "--help).\n";

const char diff_help[] =
    "Usage: tilepeek-export diff OLD NEW OUT.png [--scale N]\n"
    "                            [--header auto|yes|no] [--force] [--quiet]\n"
    "Compares two images as the viewer shows them. NEW is a second image,\n"
    "or an IPS or BPS patch (.ips, .bps in any case) applied to OLD in\n"
    "memory. Prints a line for each sprite whose pixels changed, each\n"
    "palette whose colours changed, and the totals, or \"no changes\". OUT\n"
    "gets a row for each change: before, after, and after dimmed with the\n"
    "changed pixels or entries in magenta, enlarged N times (1 to 8). With\n"
    "no changes no file is written. --header applies to both images (auto:\n"
    "each detected on its own). At most 64 megapixels, as for sheet. OLD,\n"
    "NEW and the image a patch makes are read whole, up to 64 MiB each.\n";
static_assert(whole_file_limit == std::size_t{64} << 20, "the help says so");

const char info_help[] = "Usage: tilepeek-export info ROM\n"
                         "Prints the image's size, copier header, CRC-32 and\n"
                         "how many sprites and palettes lie inside it.\n";

enum option_key {
  key_header = first_tool_key,
  key_force,
  key_range,
  key_scale,
  key_columns,
  key_background,
};

const std::vector<tool_option> tool_options = {
    {"force", false, key_force},    {"header", true, key_header},
    {"range", true, key_range},     {"scale", true, key_scale},
    {"columns", true, key_columns}, {"background", true, key_background},
};

struct sub_command;

struct options {
  std::vector<std::string> operands; // after the command's name
  int first = 0, last = catalogue_size - 1;
  int scale = 1;
  int columns = 16;
  sheet_background background = sheet_background::transparent;
  copier_header header = copier_header::detect;
  bool force = false;
};

struct sub_command {
  const char *name;
  const char *help;
  std::vector<int> keys; // options it takes beyond help, version, quiet
  std::size_t operands;  // how many after the name
  bool draws;            // needs the graphics library (its font, bitmaps)
  void (*run)(const options &);
};

const char *option_name(int id) {
  for (const tool_option &s : tool_options)
    if (s.id == id)
      return s.name;
  return "?";
}

int parse_small(const std::string &text, int low, int high,
                const std::string &what) {
  return static_cast<int>(parse_decimal(text, static_cast<uint64_t>(low),
                                        static_cast<uint64_t>(high), what));
}

// A..B or a single number, each 0..1143. Messages quote the whole value.
void parse_range(const std::string &v, options &o) {
  const std::size_t dash = v.find('-');
  const std::string what = "--range's numbers";
  try {
    o.first = parse_small(v.substr(0, dash), 0, catalogue_size - 1, what);
    o.last = dash == std::string::npos
                 ? o.first
                 : parse_small(v.substr(dash + 1), 0, catalogue_size - 1, what);
  } catch (const tool_failure &) {
    fail_usage("--range must be A-B or N, whole numbers from 0 to 1143, not '" +
               v + "'");
  }
  if (o.last < o.first)
    fail_usage("--range " + v + " ends before it starts");
}

options read_options(const command_line &parsed, const sub_command &command) {
  options o;
  o.operands.assign(parsed.operands.begin() + 1, parsed.operands.end());
  for (const auto &[id, value] : parsed.options) {
    if (id == key_quiet || id == key_help || id == key_version)
      continue;
    if (std::find(command.keys.begin(), command.keys.end(), id) ==
        command.keys.end())
      fail_usage(std::string("option '--") + option_name(id) + "' is not for " +
                 command.name);
    switch (id) {
    case key_force:
      o.force = true;
      break;
    case key_header:
      o.header = parse_header_choice(value);
      break;
    case key_range:
      parse_range(value, o);
      break;
    case key_scale:
      o.scale = parse_small(value, 1, 8, "--scale");
      break;
    case key_columns:
      o.columns = parse_small(value, 1, 64, "--columns");
      break;
    case key_background:
      o.background = parse_choice<sheet_background>(
          value, "--background",
          {{"transparent", sheet_background::transparent},
           {"black", sheet_background::black},
           {"magenta", sheet_background::magenta},
           {"checker", sheet_background::checker}});
      break;
    default:
      break;
    }
  }
  if (o.operands.size() != command.operands)
    fail_usage(o.operands.size() < command.operands ? "missing operands"
                                                    : "too many operands");
  return o;
}

std::string sprite_file_name(int number) {
  char name[16];
  std::snprintf(name, sizeof name, "%04d.png", number);
  return name;
}

std::string as_directory(const std::string &dir) {
  return !dir.empty() && dir.back() == '/' ? dir : dir + "/";
}

// Says how many of sprites first..last lie partly or wholly outside.
void warn_about_missing_sprites(const rom_input &rom, int first, int last) {
  int outside = 0;
  for (int n = first; n <= last; ++n) {
    const sprite_entry &e = *find_sprite_entry(n);
    outside +=
        rom.covers(e.rom_offset, sprite_byte_count(e)) != coverage::whole;
  }
  if (outside > 0)
    say("warning: " + std::to_string(outside) + " of the sprites lie partly " +
        "or wholly outside the image; the missing bytes read as colour 15");
}

// True when `path` is a regular file holding exactly `bytes`. Opened in
// the directory its output would go to, without following a symlink and
// without waiting (a FIFO put in its place is seen by fstat and refused),
// then read.
bool holds_exactly(const std::string &path, const std::vector<uint8_t> &bytes) {
  const int fd = open_existing_output(path);
  if (fd < 0)
    return false;
  struct stat st {};
  const bool same = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) &&
                    static_cast<std::size_t>(st.st_size) == bytes.size();
  std::vector<uint8_t> held(bytes.size() + 1);
  std::size_t done = 0;
  while (same && done < held.size()) {
    const ssize_t n = ::read(fd, held.data() + done, held.size() - done);
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0)
      break;
    done += static_cast<std::size_t>(n);
  }
  ::close(fd);
  return same && done == bytes.size() &&
         std::equal(bytes.begin(), bytes.end(), held.begin());
}

void export_sprites(const options &o) {
  const rom_input rom(o.operands[0], o.header);
  const std::string dir = o.operands[1];
  const std::string json_path = dir + "/catalogue.json";
  if (dir == "-" || dir.empty())
    check_output(dir, o.force, {rom.identity});
  prepare_output_directory(dir);

  // Every PNG is made before anything is written, so that a refused name
  // leaves the directory as it was.
  std::vector<std::vector<uint8_t>> pngs;
  for (int n = o.first; n <= o.last; ++n) {
    const sprite_image sprite = crop_sprite(rom.file, n, o.scale);
    png_colour colours[16];
    load_full_palette(rom.file, sprite.palette, colours);
    std::vector<uint8_t> png;
    std::string error;
    if (!encode_indexed_png(append_to(png), sprite.width, sprite.height,
                            sprite.indices, colours, true, error))
      fail("cannot make " + sprite_file_name(n) + ": " + error);
    pngs.push_back(std::move(png));
  }
  // A file that already holds exactly these bytes is left as it is: that
  // is what re-running an interrupted or finished export finds.
  const auto keeps = [&](const std::string &path,
                         const std::vector<uint8_t> &bytes) {
    if (!o.force && holds_exactly(path, bytes))
      return true;
    check_output(path, o.force, {rom.identity}, [&] {
      struct stat st {};
      if (!o.force && lstat(path.c_str(), &st) == 0)
        fail(path + " exists and differs from what would be written; use "
                    "--force to replace it");
    });
    return false;
  };
  std::vector<bool> keep(pngs.size(), false);
  int kept = 0;
  for (int n = o.first; n <= o.last; ++n) {
    const std::size_t k = static_cast<std::size_t>(n - o.first);
    keep[k] = keeps(dir + "/" + sprite_file_name(n), pngs[k]);
    kept += keep[k];
  }

  std::string json = "{\n  \"copier_header\": ";
  json += rom.headerless ? "false" : "true";
  json +=
      ",\n  \"scale\": " + std::to_string(o.scale) + ",\n  \"sprites\": [\n";
  for (int n = o.first; n <= o.last; ++n) {
    const sprite_entry &e = *find_sprite_entry(n);
    char line[320];
    std::snprintf(
        line, sizeof line,
        "    {\"number\": %d, \"file\": \"%s\", \"rom_offset\": %ld, "
        "\"width_tiles\": %d, \"height_tiles\": %d, \"palette\": %d, "
        "\"palette_slot\": %d, \"palette_offset\": %ld}%s\n",
        n, sprite_file_name(n).c_str(), rom.file_offset(e.rom_offset),
        e.width_tiles, e.height_tiles, e.palette, palette_slot_table[e.palette],
        rom.file_offset(palette_slot_offset(e.palette)), n < o.last ? "," : "");
    json += line;
  }
  json += "  ]\n}\n";
  const bool keep_json =
      keeps(json_path, std::vector<uint8_t>(json.begin(), json.end()));

  for (int n = o.first; n <= o.last; ++n) {
    const std::size_t k = static_cast<std::size_t>(n - o.first);
    if (keep[k])
      continue;
    write_output(dir + "/" + sprite_file_name(n), o.force,
                 [&](staged_file &file, std::string &error) {
                   file.write(pngs[k].data(), pngs[k].size());
                   return file.close(error);
                 });
  }
  if (!keep_json)
    write_output_bytes(json_path, o.force, json);
  const int written = o.last - o.first + 1 - kept;
  if (written == 0 && keep_json)
    say(as_directory(dir) + " already holds these " + std::to_string(kept) +
        (kept == 1 ? " sprite" : " sprites") + " and catalogue.json");
  else
    say("wrote " + std::to_string(written) +
        (written == 1 ? " sprite" : " sprites") +
        (keep_json ? "" : " and catalogue.json") + " to " + as_directory(dir) +
        (kept > 0 ? "; kept " + std::to_string(kept) + " already there" : ""));
  warn_about_missing_sprites(rom, o.first, o.last);
}

// An output name that must end in one of `extensions` (any case); checked
// after check_output, which has named anything odd about the path.
void check_picture_name(const std::string &out,
                        std::initializer_list<const char *> extensions,
                        const char *what) {
  std::string listed;
  for (const char *e : extensions) {
    if (has_extension(out, e))
      return;
    listed += listed.empty() ? e : std::string(" or ") + e;
  }
  fail_usage(std::string(what) + "'s file name must end in " + listed +
             ", not '" + out + "'");
}

void export_sheet(const options &o) {
  const std::string out = o.operands[1];
  const rom_input rom(o.operands[0], o.header);
  check_output(out, o.force, {rom.identity},
               [&] { check_picture_name(out, {".png"}, "the sheet"); });

  const sheet_request request{o.first, o.last, o.columns, o.scale,
                              o.background};
  int width = 0, height = 0;
  measure_sheet(request, width, height);
  if (static_cast<long long>(width) * height > sheet_pixel_limit)
    fail("the sheet would be " + std::to_string(width) + "x" +
         std::to_string(height) +
         " pixels, over the limit of 64 megapixels; use --range, --columns "
         "or --scale");
  const rgba_image sheet = compose_sheet(rom.file, request);
  if (sheet.pixels.empty())
    fail("cannot write " + out + ": out of memory");
  write_output(out, o.force, [&](staged_file &file, std::string &error) {
    return write_truecolour_png(file, sheet.width, sheet.height, 4,
                                sheet.pixels, error);
  });
  const int count = o.last - o.first + 1;
  say("wrote " + out + ": " + std::to_string(count) +
      (count == 1 ? " sprite, " : " sprites, ") + std::to_string(width) + "x" +
      std::to_string(height) + " pixels");
  warn_about_missing_sprites(rom, o.first, o.last);
}

void export_page(const options &o) {
  const int start = parse_small(o.operands[1], 0, last_page_start, "START");
  const std::string out = o.operands[2];
  const rom_input rom(o.operands[0], o.header);
  check_output(out, o.force, {rom.identity}, [&] {
    check_picture_name(out, {".bmp", ".png"}, "the page");
  });
  const bool bmp = has_extension(out, ".bmp");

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
        stage_output(file, out, error) && write_bmp(file, page, error);
    destroy_bitmap(page);
    if (!written)
      fail("cannot write " + out + ": " + error);
    publish_output(file, out, o.force);
  } else {
    const std::vector<uint8_t> rgb = render_page_rgb(rom.file, start);
    if (rgb.empty())
      fail("cannot write " + out + ": out of memory");
    write_output(out, o.force, [&](staged_file &file, std::string &error) {
      return write_truecolour_png(file, screen_width, screen_height, 3, rgb,
                                  error);
    });
  }
  say("wrote " + out + ": the page from " + std::to_string(start));
  warn_about_missing_sprites(rom, start, start + page_size - 1);
}

void export_inspect(const options &o) {
  const int number = parse_small(o.operands[1], 0, catalogue_size - 1, "N");
  const std::string out = o.operands[2];
  const rom_input rom(o.operands[0], o.header);
  check_output(out, o.force, {rom.identity}, [&] {
    check_picture_name(out, {".bmp", ".png"}, "the inspector");
  });
  const screen_drawing draw = [&](BITMAP *target) {
    sprite_canvas canvas;
    sprite_palette colours;
    draw_inspector(target, rom.file, rom.headerless, number, canvas, colours);
  };
  if (has_extension(out, ".bmp")) {
    std::string error;
    staged_file file;
    if (!file.open_beside(out, error) || !write_screen_bmp(file, draw, error))
      fail("cannot write " + out + ": " + error);
    publish_output(file, out, o.force);
  } else {
    const std::vector<uint8_t> rgb = render_screen_rgb(draw);
    if (rgb.empty())
      fail("cannot write " + out + ": out of memory");
    write_output(out, o.force, [&](staged_file &file, std::string &error) {
      return write_truecolour_png(file, screen_width, screen_height, 3, rgb,
                                  error);
    });
  }
  say("wrote " + out + ": the inspector for sprite " + std::to_string(number));
  warn_about_missing_sprites(rom, number, number);
}

void export_palettes(const options &o) {
  const rom_input rom(o.operands[0], o.header);
  const std::string dir = o.operands[1];
  if (dir == "-" || dir.empty())
    check_output(dir, o.force, {rom.identity});
  prepare_output_directory(dir);
  std::vector<std::pair<std::string, std::string>> files; // path, text
  int outside = 0;
  for (int p = 0; p < catalogue_palette_count; ++p) {
    png_colour colours[16];
    load_full_palette(rom.file, p, colours);
    const std::string stem = dir + "/palette" + std::to_string(p);
    files.emplace_back(stem + ".gpl",
                       format_gpl_palette(p, palette_slot_table[p], colours));
    files.emplace_back(stem + ".pal", format_pal_palette(colours));
    outside += rom.covers(palette_slot_offset(p), palette_slot_bytes) !=
               coverage::whole;
  }
  for (const auto &[path, text] : files)
    check_output(path, o.force, {rom.identity});
  for (const auto &[path, text] : files)
    write_output_bytes(path, o.force, text);
  say("wrote 6 palettes as .gpl and .pal to " + as_directory(dir));
  if (outside > 0)
    say("warning: " + std::to_string(outside) + " of the palettes lie " +
        "partly or wholly outside the image; the missing words read as white");
}

void print_info(const options &o) {
  const rom_input rom(o.operands[0], o.header);
  // CRC-32 of the file as it lies on disk, and of the cartridge data alone.
  FILE *raw = std::fopen(o.operands[0].c_str(), "rb");
  if (raw == nullptr)
    fail("cannot read " + o.operands[0] + ": " + std::strerror(errno));
  uLong whole = crc32(0L, Z_NULL, 0), data = crc32(0L, Z_NULL, 0);
  long at = 0;
  unsigned char buffer[65536];
  std::size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, raw)) > 0) {
    whole = crc32(whole, buffer, static_cast<uInt>(n));
    const long skip =
        rom.headerless ? 0 : std::max(0L, copier_header_bytes - at);
    if (static_cast<long>(n) > skip)
      data = crc32(data, buffer + skip,
                   static_cast<uInt>(static_cast<long>(n) - skip));
    at += static_cast<long>(n);
  }
  const bool read_failed = std::ferror(raw) != 0;
  std::fclose(raw);
  if (read_failed)
    fail("cannot read " + o.operands[0] + ": read error");

  int sprites[3] = {0, 0, 0}, palettes[3] = {0, 0, 0};
  for (int i = 0; i < catalogue_size; ++i) {
    const sprite_entry &e = *find_sprite_entry(i);
    ++sprites[static_cast<int>(rom.covers(e.rom_offset, sprite_byte_count(e)))];
  }
  for (int p = 0; p < catalogue_palette_count; ++p)
    ++palettes[static_cast<int>(
        rom.covers(palette_slot_offset(p), palette_slot_bytes))];
  std::printf("image: %s\n", o.operands[0].c_str());
  std::printf("size: %ld %s\n", rom.size, rom.size == 1 ? "byte" : "bytes");
  std::printf("copier header: %s\n", describe_copier_header(rom, o.header));
  std::printf("crc32: %08lx\n", whole);
  if (!rom.headerless && rom.size > copier_header_bytes)
    std::printf("crc32 without the copier header: %08lx\n", data);
  std::printf("sprites: %d whole, %d partly, %d not inside\n", sprites[0],
              sprites[1], sprites[2]);
  std::printf("palettes: %d whole, %d partly, %d not inside\n", palettes[0],
              palettes[1], palettes[2]);
}

// An image held in memory as the decoders read it.
class memory_image {
public:
  memory_image(std::vector<uint8_t> bytes, copier_header header)
      : view_(catalogue_view(bytes, bytes_lack_header(bytes, header))) {
    file_ = fmemopen(view_.data(), view_.size(), "rb");
    if (file_ == nullptr)
      throw std::bad_alloc();
  }
  ~memory_image() { std::fclose(file_); }
  memory_image(const memory_image &) = delete;
  memory_image &operator=(const memory_image &) = delete;
  compared_image compared() const {
    return {file_, static_cast<long>(view_.size())};
  }

private:
  std::vector<uint8_t> view_;
  FILE *file_ = nullptr;
};

bool starts_with(const std::vector<uint8_t> &bytes, const char *magic) {
  const std::size_t n = std::strlen(magic);
  return bytes.size() >= n && std::equal(magic, magic + n, bytes.begin());
}

void export_diff(const options &o) {
  const std::string old_path = o.operands[0], new_path = o.operands[1];
  const std::string out = o.operands[2];
  const rom_input before(old_path, o.header);
  const bool ips = has_extension(new_path, ".ips");
  const bool bps = has_extension(new_path, ".bps");
  std::unique_ptr<rom_input> after_file;
  std::unique_ptr<memory_image> after_memory;
  std::vector<file_identity> inputs{before.identity};
  if (ips || bps) {
    // The patch applies to OLD as it is on disk, whatever its header.
    const image_file patch = read_image_file(new_path);
    inputs.push_back(patch.identity);
    const char *magic = ips ? "PATCH" : "BPS1";
    if (!starts_with(patch.bytes, magic))
      fail(new_path + ": " + (ips ? "not an IPS patch" : "not a BPS patch") +
           " (it does not start with \"" + magic + "\")");
    const image_file source = read_image_file(old_path);
    std::vector<uint8_t> target;
    std::string error;
    const bool applied =
        ips ? apply_ips_patch(source.bytes, patch.bytes.data(),
                              patch.bytes.size(), target, error)
            : apply_bps_patch(source.bytes, patch.bytes.data(),
                              patch.bytes.size(), target, error);
    if (!applied)
      fail(new_path + ": " + error);
    after_memory = std::make_unique<memory_image>(std::move(target), o.header);
  } else {
    after_file = std::make_unique<rom_input>(new_path, o.header);
    inputs.push_back(after_file->identity);
    // A patch under another name is not compared as an image.
    const image_file head = read_image_head(new_path, 5);
    const std::string start(head.bytes.begin(), head.bytes.end());
    if (start == "PATCH" || start.rfind("BPS1", 0) == 0)
      fail(new_path + ": it is " +
           (start == "PATCH" ? "an IPS patch" : "a BPS patch") +
           ", not an image; name it ." + (start == "PATCH" ? "ips" : "bps") +
           " to apply it");
  }
  check_output(out, o.force, inputs,
               [&] { check_picture_name(out, {".png"}, "the picture"); });

  const compared_image old_image{
      before.file, before.size + (before.headerless ? copier_header_bytes : 0)};
  const compared_image new_image =
      after_memory
          ? after_memory->compared()
          : compared_image{after_file->file,
                           after_file->size + (after_file->headerless
                                                   ? copier_header_bytes
                                                   : 0)};
  const image_difference difference = compare_images(old_image, new_image);
  const std::string report = describe_difference(difference);
  if (difference.empty()) {
    std::fputs(report.c_str(), stdout);
    return; // nothing to picture, so no file
  }
  int width = 0, height = 0;
  measure_difference(difference, o.scale, width, height);
  if (static_cast<long long>(width) * height > sheet_pixel_limit)
    fail("the picture would be " + std::to_string(width) + "x" +
         std::to_string(height) +
         " pixels, over the limit of 64 megapixels; use a smaller --scale");
  const rgba_image picture = draw_difference(difference, o.scale);
  if (picture.pixels.empty())
    fail("cannot write " + out + ": out of memory");
  write_output(out, o.force, [&](staged_file &file, std::string &error) {
    return write_truecolour_png(file, picture.width, picture.height, 4,
                                picture.pixels, error);
  });
  // The report once the picture is there, so that a failure prints only
  // its one line.
  std::fputs(report.c_str(), stdout);
  const std::size_t s = difference.sprites.size();
  const std::size_t p = difference.palettes.size();
  say("wrote " + out + ": " + std::to_string(s) +
      (s == 1 ? " sprite" : " sprites") + " and " + std::to_string(p) +
      (p == 1 ? " palette" : " palettes") + " changed");
}

// The sub-commands: name, help, the options each takes beyond --help,
// --version and --quiet, how many operands, whether it draws through the
// graphics library, and what runs it.
const std::vector<sub_command> &sub_commands() {
  // clang-format off
  static const std::vector<sub_command> commands = {
      {"sprites",  sprites_help,  {key_header, key_force, key_range, key_scale},                              2, false, export_sprites},
      {"sheet",    sheet_help,    {key_header, key_force, key_range, key_scale, key_columns, key_background}, 2, true,  export_sheet},
      {"page",     page_help,     {key_header, key_force},                                                    3, true,  export_page},
      {"inspect",  inspect_help,  {key_header, key_force},                                                    3, true,  export_inspect},
      {"palettes", palettes_help, {key_header, key_force},                                                    2, false, export_palettes},
      {"info",     info_help,     {key_header},                                                               1, false, print_info},
      {"diff",     diff_help,     {key_header, key_force, key_scale},                                         3, true,  export_diff},
  };
  // clang-format on
  return commands;
}

int run(int argc, char **argv) {
  // The command's own help hint even for an error in reading the options:
  // the first word that names a command is taken to be it.
  for (int i = 1; i < argc; ++i)
    for (const sub_command &c : sub_commands())
      if (std::strcmp(argv[i], c.name) == 0 && argv[i - 1][0] != '-') {
        set_help_hint(std::string("tilepeek-export ") + c.name);
        i = argc;
        break;
      }
  const command_line parsed = parse_command_line(argc, argv, tool_options);
  const sub_command *command = nullptr;
  if (!parsed.operands.empty()) {
    for (const sub_command &c : sub_commands())
      if (parsed.operands[0] == c.name)
        command = &c;
    if (command != nullptr)
      set_help_hint(std::string("tilepeek-export ") + command->name);
  }
  if (answer_common_options(parsed,
                            command != nullptr ? command->help : tool_help))
    return 0;
  if (parsed.operands.empty())
    fail_usage("no command given");
  if (command == nullptr)
    fail_usage("unknown command '" + parsed.operands[0] + "'");
  const options o = read_options(parsed, *command);
  if (command->draws && install_allegro(SYSTEM_NONE, &errno, atexit) != 0)
    fail(std::string("cannot start the graphics library") +
         (allegro_error[0] != '\0' ? std::string(": ") + allegro_error : ""));
  command->run(o);
  return 0;
}

} // namespace

int main(int argc, char **argv) {
  return run_tool("tilepeek-export", [&] { return run(argc, argv); });
}
