// Crafted seeds for png_fuzz, patch_fuzz and catalogue_fuzz, which the
// tools' own outputs do not cover: PNGs of every colour type and bit
// depth, plain and interlaced, with and without tRNS, a zlib stream that
// goes on after the rows; IPS and BPS patches that use every record and
// action; catalogue text at and past each limit the reader keeps. fuzz/run
// runs it for each corpus:
//   seed_maker png DIR        DIR/crafted-*.png, behind png_fuzz's selector
//   seed_maker patch DIR      DIR/crafted-*, behind patch_fuzz's selector
//   seed_maker catalogue DIR  DIR/crafted-*.json
//   seed_maker unpack-F DIR   DIR/crafted-*: blocks of format F packed here
//   seed_maker pack DIR       DIR/crafted-*: inputs behind pack_fuzz's selector
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <png.h>
#include <string>
#include <utility>
#include <vector>
#include <zlib.h>

#include "edit/demo_image.h"
#include "pack/pack.h"
#include "rom/catalogue.h"
#include "rom/palette.h"
#include "rom/random_image.h"
#include "rom/rom_file.h"

using namespace tilepeek;

namespace {

using bytes = std::vector<uint8_t>;

bool write_seed(const std::string &path, uint8_t selector, const bytes &data) {
  FILE *f = std::fopen(path.c_str(), "wb");
  if (f == nullptr)
    return false;
  const bool written =
      std::fputc(selector, f) != EOF &&
      std::fwrite(data.data(), 1, data.size(), f) == data.size();
  return std::fclose(f) == 0 && written;
}

// png_fuzz maps a picture onto the sprite of its size in this image, so
// the seeds have that size and, when indexed, that sprite's palette.
constexpr int fuzz_image_seed = 17;
constexpr std::size_t fuzz_image_size = 0x120000;
constexpr int seed_sprite = 1;

struct picture_kind {
  const char *name;
  int colour_type, depth;
  bool interlaced, transparency;
};

int channels(int colour_type) {
  switch (colour_type) {
  case PNG_COLOR_TYPE_GRAY:
  case PNG_COLOR_TYPE_PALETTE:
    return 1;
  case PNG_COLOR_TYPE_GRAY_ALPHA:
    return 2;
  case PNG_COLOR_TYPE_RGB:
    return 3;
  default:
    return 4;
  }
}

// A picture of `kind` through libpng: the sprite's size, a pattern of
// samples that uses the depth's whole range, tRNS where asked.
bytes make_picture(const picture_kind &kind, int width, int height,
                   const png_color (&palette)[16]) {
  bytes out;
  png_structp png =
      png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  if (setjmp(png_jmpbuf(png)) != 0) {
    png_destroy_write_struct(&png, &info);
    return {};
  }
  png_set_write_fn(
      png, &out,
      [](png_structp p, png_bytep d, png_size_t n) {
        auto *o = static_cast<bytes *>(png_get_io_ptr(p));
        o->insert(o->end(), d, d + n);
      },
      [](png_structp) {});
  png_set_IHDR(png, info, static_cast<png_uint_32>(width),
               static_cast<png_uint_32>(height), kind.depth, kind.colour_type,
               kind.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  const int top = (1 << kind.depth) - 1;
  if (kind.colour_type == PNG_COLOR_TYPE_PALETTE) {
    png_set_PLTE(png, info, palette, top < 15 ? top + 1 : 16);
    if (kind.transparency) {
      png_byte alpha[2] = {0, 0x80}; // entry 0 clear, entry 1 half
      png_set_tRNS(png, info, alpha, 2, nullptr);
    }
  } else if (kind.transparency &&
             (kind.colour_type & PNG_COLOR_MASK_ALPHA) == 0) {
    png_color_16 key{};
    key.gray = key.red = static_cast<png_uint_16>(top);
    png_set_tRNS(png, info, nullptr, 0, &key);
  }
  png_write_info(png, info);
  if (kind.depth < 8)
    png_set_packing(png);
  const int per_pixel = channels(kind.colour_type);
  const int sample_bytes = kind.depth == 16 ? 2 : 1;
  const int limit =
      kind.colour_type == PNG_COLOR_TYPE_PALETTE && top > 15 ? 15 : top;
  bytes data(
      static_cast<std::size_t>(width * height * per_pixel * sample_bytes));
  std::vector<png_bytep> rows;
  for (int y = 0; y < height; ++y) {
    png_bytep row = data.data() + static_cast<std::size_t>(
                                      y * width * per_pixel * sample_bytes);
    rows.push_back(row);
    for (int i = 0; i < width * per_pixel; ++i) {
      // Blocks of 4 x 4 of one value, so a scale check meets both kinds.
      const int v =
          ((i / per_pixel / 4) * 7 + (y / 4) * 3 + i % per_pixel) % (limit + 1);
      if (sample_bytes == 2) {
        const int wide = v * 65535 / (limit > 0 ? limit : 1);
        row[2 * i] = static_cast<png_byte>(wide >> 8);
        row[2 * i + 1] = static_cast<png_byte>(wide);
      } else {
        row[i] = static_cast<png_byte>(
            kind.depth == 8 && kind.colour_type != PNG_COLOR_TYPE_PALETTE
                ? v * 255 / (limit > 0 ? limit : 1)
                : v);
      }
    }
  }
  if (kind.interlaced)
    png_set_interlace_handling(png);
  png_write_image(png, rows.data());
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return out;
}

void put_chunk(bytes &png, const char *type, const bytes &data) {
  const auto put32 = [&](uLong v) {
    for (int i = 3; i >= 0; --i)
      png.push_back(static_cast<uint8_t>(v >> (8 * i)));
  };
  put32(data.size());
  const std::size_t start = png.size();
  png.insert(png.end(), type, type + 4);
  png.insert(png.end(), data.begin(), data.end());
  put32(crc32(0, png.data() + start, static_cast<uInt>(png.size() - start)));
}

// A 4-bit indexed picture whose one zlib stream carries the rows and then
// `tail` zeros more; `finished` false leaves the stream without its end.
bytes picture_with_tail(int width, int height, const png_color (&palette)[16],
                        std::size_t tail, bool finished) {
  bytes raw;
  for (int y = 0; y < height; ++y) {
    raw.push_back(0);
    for (int x = 0; x < width; x += 2)
      raw.push_back(static_cast<uint8_t>((x + y) % 16 << 4 | (x + y + 1) % 16));
  }
  const bytes zeros(tail, 0);
  z_stream z{};
  deflateInit(&z, 9);
  bytes packed(deflateBound(&z, raw.size() + tail) + 64);
  z.next_out = packed.data();
  z.avail_out = static_cast<uInt>(packed.size());
  z.next_in = const_cast<uint8_t *>(raw.data());
  z.avail_in = static_cast<uInt>(raw.size());
  deflate(&z, Z_NO_FLUSH);
  z.next_in = const_cast<uint8_t *>(zeros.data());
  z.avail_in = static_cast<uInt>(zeros.size());
  deflate(&z, finished ? Z_FINISH : Z_SYNC_FLUSH);
  packed.resize(z.total_out);
  deflateEnd(&z);
  bytes png = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  put_chunk(png, "IHDR",
            {0, 0, static_cast<uint8_t>(width >> 8),
             static_cast<uint8_t>(width), 0, 0,
             static_cast<uint8_t>(height >> 8), static_cast<uint8_t>(height), 4,
             3, 0, 0, 0});
  bytes plte;
  for (const png_color &c : palette)
    plte.insert(plte.end(), {c.red, c.green, c.blue});
  put_chunk(png, "PLTE", plte);
  // Two IDAT chunks: the rows end inside the first.
  const std::size_t half = packed.size() / 2;
  put_chunk(png, "IDAT",
            bytes(packed.begin(), packed.begin() + static_cast<long>(half)));
  put_chunk(png, "IDAT",
            bytes(packed.begin() + static_cast<long>(half), packed.end()));
  put_chunk(png, "IEND", {});
  return png;
}

bool make_png_seeds(const std::string &dir) {
  const sprite_entry &entry = *find_sprite_entry(seed_sprite);
  const int width = entry.width_tiles * 8, height = entry.height_tiles * 8;
  const memory_rom image(make_random_image(fuzz_image_seed, fuzz_image_size),
                         copier_header::present);
  const colour_words words = read_colour_words(image.file(), entry.palette);
  png_color palette[16];
  for (int i = 0; i < 16; ++i) {
    int r = 0, g = 0, b = 0;
    convert_colour_word(words[static_cast<std::size_t>(i)], r, g, b);
    palette[i] = {static_cast<png_byte>(full_range_component(r)),
                  static_cast<png_byte>(full_range_component(g)),
                  static_cast<png_byte>(full_range_component(b))};
  }
  struct type_depths {
    const char *name;
    int colour_type;
    std::vector<int> depths;
  };
  const type_depths types[] = {
      {"grey", PNG_COLOR_TYPE_GRAY, {1, 2, 4, 8, 16}},
      {"rgb", PNG_COLOR_TYPE_RGB, {8, 16}},
      {"indexed", PNG_COLOR_TYPE_PALETTE, {1, 2, 4, 8}},
      {"grey-alpha", PNG_COLOR_TYPE_GRAY_ALPHA, {8, 16}},
      {"rgba", PNG_COLOR_TYPE_RGBA, {8, 16}},
  };
  bool ok = true;
  for (const type_depths &t : types)
    for (int depth : t.depths)
      for (bool interlaced : {false, true})
        for (bool transparency : {false, true}) {
          if (transparency && (t.colour_type & PNG_COLOR_MASK_ALPHA) != 0)
            continue; // alpha already
          const picture_kind kind{t.name, t.colour_type, depth, interlaced,
                                  transparency};
          const std::string name = dir + "/crafted-" + t.name + "-" +
                                   std::to_string(depth) +
                                   (interlaced ? "-adam7" : "") +
                                   (transparency ? "-trns" : "") + ".png";
          const bytes png = make_picture(kind, width, height, palette);
          ok = ok && !png.empty() && write_seed(name, 0, png);
        }
  // The stream goes on after the rows: 1 MiB of zeros packs into about a
  // kilobyte; ended, or left open.
  ok = ok &&
       write_seed(dir + "/crafted-tail-ended.png", 0,
                  picture_with_tail(width, height, palette, 1 << 20, true));
  ok = ok && write_seed(dir + "/crafted-tail-open.png", 0,
                        picture_with_tail(width, height, palette, 4096, false));
  return ok;
}

// BPS numbers: 7 bits a byte, lowest first, the last byte's bit 7 set.
void put_bps_number(bytes &out, uint64_t n) {
  for (;;) {
    const uint8_t low = n & 0x7F;
    n >>= 7;
    if (n == 0) {
      out.push_back(0x80 | low);
      return;
    }
    out.push_back(low);
    --n;
  }
}

void put_action(bytes &out, int action, uint64_t length) {
  put_bps_number(out, (length - 1) << 2 | static_cast<uint64_t>(action));
}

void put_offset(bytes &out, long offset) {
  put_bps_number(out, static_cast<uint64_t>(offset < 0 ? -offset : offset)
                              << 1 |
                          (offset < 0 ? 1u : 0u));
}

// patch_fuzz's selector: bit 0 BPS, bit 1 the 1 KiB image, bit 2 a BPS
// footer mended to the image's and the patch's CRC-32s.
constexpr uint8_t ips_on_small = 2, bps_on_small_mended = 1 | 2 | 4;

bool make_patch_seeds(const std::string &dir) {
  bool ok = true;
  // IPS: a record, a run (size 0), a record past the end, records that
  // overlap, and the truncation size after EOF.
  bytes ips = {'P', 'A', 'T', 'C', 'H'};
  const auto record = [&](uint32_t at, const bytes &data) {
    ips.insert(ips.end(),
               {static_cast<uint8_t>(at >> 16), static_cast<uint8_t>(at >> 8),
                static_cast<uint8_t>(at), 0,
                static_cast<uint8_t>(data.size())});
    ips.insert(ips.end(), data.begin(), data.end());
  };
  record(0x10, {1, 2, 3, 4});
  ips.insert(ips.end(), {0, 0, 0x40, 0, 0, 0, 0x20, 0xAB}); // run of 32
  record(0x12, {9, 9});                                     // overlaps
  record(0x3FE, {5, 6, 7, 8});                              // past 1 KiB
  const bytes eof = {'E', 'O', 'F'};
  bytes ips_grow = ips;
  ips_grow.insert(ips_grow.end(), eof.begin(), eof.end());
  ok = ok &&
       write_seed(dir + "/crafted-ips-every-record", ips_on_small, ips_grow);
  bytes ips_cut = ips;
  ips_cut.insert(ips_cut.end(), eof.begin(), eof.end());
  ips_cut.insert(ips_cut.end(), {0, 0x02, 0x00}); // cut to 512 bytes
  ok = ok && write_seed(dir + "/crafted-ips-truncate", ips_on_small, ips_cut);

  // BPS on the 1 KiB image: every action once, to a 1 KiB + 16 target.
  constexpr uint64_t source_size = 1024, target_size = 1040;
  bytes bps = {'B', 'P', 'S', '1'};
  put_bps_number(bps, source_size);
  put_bps_number(bps, target_size);
  const std::string meta = "<crafted/>";
  put_bps_number(bps, meta.size());
  bps.insert(bps.end(), meta.begin(), meta.end());
  put_action(bps, 0, 256); // SourceRead: 0..255 as they are
  put_action(bps, 1, 16);  // TargetRead: 16 new bytes
  for (int i = 0; i < 16; ++i)
    bps.push_back(static_cast<uint8_t>(0xF0 + i));
  put_action(bps, 2, 480); // SourceCopy from 400
  put_offset(bps, 400);
  put_action(bps, 3, 64); // TargetCopy from 720, into its own output at 752
  put_offset(bps, 720);
  put_action(bps, 2, 224); // SourceCopy back to 0
  put_offset(bps, -(400 + 480));
  // Target CRC-32 left zero: the target finds it by comparison tracing.
  bps.insert(bps.end(), 12, 0);
  ok = ok &&
       write_seed(dir + "/crafted-bps-every-action", bps_on_small_mended, bps);
  return ok;
}

} // namespace

std::string repeated(const std::string &text, int times) {
  std::string all;
  for (int i = 0; i < times; ++i)
    all += text;
  return all;
}

// Catalogue text at the reader's edges: nesting of 90,000 levels (180 KB,
// which once overflowed the stack where a value was quoted), values past
// 64 KiB and just under, repeated keys, numbers at 2^53, 2^63 and 2^64
// and written as 2.0, 1e3 and -0, controls in strings, and atlases with
// offsets in and past the copier header's shift and with file names.
bool make_catalogue_seeds(const std::string &dir) {
  const std::string head =
      R"({"format": "tilepeek-catalogue", "version": 1, "palettes": ["0x200"], )";
  const auto sprite = [](const std::string &offset, const std::string &width) {
    return R"({"rom_offset": )" + offset + R"(, "width_tiles": )" + width +
           R"(, "height_tiles": 1, "palette": 0})";
  };
  const auto atlas = [](bool header, const std::string &offset,
                        const std::string &file) {
    return std::string(R"({"copier_header": )") + (header ? "true" : "false") +
           R"(, "sprites": [{"rom_offset": )" + offset +
           R"(, "width_tiles": 1, "height_tiles": 1, "palette": 2, )"
           R"("palette_offset": 0, "file": )" +
           file + "}]}";
  };
  const std::pair<const char *, std::string> seeds[] = {
      {"deep-format",
       R"({"format": )" + repeated("[", 90000) + repeated("]", 90000) + "}"},
      {"deep-version", R"({"format": "tilepeek-catalogue", "version": )" +
                           repeated("{\"v\":", 45000) + "1" +
                           repeated("}", 45000) + "}"},
      {"eight-levels",
       head + R"("x": [[[[[[[]]]]]]], "sprites": [)" + sprite("1", "1") + "]}"},
      {"long-string", head + R"("sprites": [)" +
                          sprite("\"" + std::string(70000, 'a') + "\"", "1") +
                          "]}"},
      {"long-name", head + R"("name": ")" + std::string(65000, 'n') +
                        R"(", "sprites": [)" + sprite("1", "1") + "]}"},
      {"repeated-key",
       head + R"("sprites": [], "sprites": [)" + sprite("1", "1") + "]}"},
      {"numbers", head + R"("sprites": [)" + sprite("9007199254740992", "2.0") +
                      ", " + sprite("1e3", "9223372036854775808") + ", " +
                      sprite("-0", "18446744073709551616") + ", " +
                      sprite("\"0x0000000000000001\"", "1e400") + "]}"},
      {"controls", head +
                       R"("name": "\n\u001b[31m\u0000\u009b", "sprites": [)" +
                       sprite(R"("\u001b]0;x\u0007")", "1") + "]}"},
      {"atlas-wraps", atlas(false, "4294967295", R"("0000.png")")},
      {"atlas-in-header", atlas(false, "-512", R"("../0000.png")")},
      {"atlas-end", atlas(false, "4294966783", R"("0001.png")")},
  };
  bool ok = true;
  for (const auto &[name, text] : seeds) {
    FILE *f = std::fopen((dir + "/crafted-" + name + ".json").c_str(), "wb");
    ok = ok && f != nullptr &&
         std::fwrite(text.data(), 1, text.size(), f) == text.size();
    if (f != nullptr)
      ok = std::fclose(f) == 0 && ok;
  }
  return ok;
}

// What the pack seeds hold: the demo's tiles, random bytes, and the runs
// each fill makes.
std::vector<std::pair<std::string, bytes>> pack_inputs() {
  const bytes demo = make_demo_image();
  const long tiles = find_sprite_entry(0)->rom_offset;
  bytes runs(600, 0x00), counting(300), words(999);
  for (std::size_t k = 0; k < counting.size(); ++k)
    counting[k] = static_cast<uint8_t>(0xF0 + k);
  for (std::size_t k = 0; k < words.size(); ++k)
    words[k] = k % 2 ? 0x34 : 0x12;
  runs.insert(runs.end(), counting.begin(), counting.end());
  runs.insert(runs.end(), words.begin(), words.end());
  return {{"tiles", bytes(demo.begin() + tiles, demo.begin() + tiles + 4096)},
          {"random", make_random_image(0x5EED, 512)},
          {"runs", runs},
          {"empty", {}}};
}

bool make_unpack_seeds(const std::string &dir, compression format) {
  bool ok = true;
  for (const auto &[name, input] : pack_inputs()) {
    bytes packed;
    std::string error;
    ok = ok && pack_block(format, input.data(), input.size(), packed, error);
    FILE *f = std::fopen((dir + "/crafted-" + name).c_str(), "wb");
    ok = ok && f != nullptr &&
         std::fwrite(packed.data(), 1, packed.size(), f) == packed.size();
    if (f != nullptr)
      ok = std::fclose(f) == 0 && ok;
  }
  return ok;
}

bool make_pack_seeds(const std::string &dir) {
  bool ok = true;
  for (const auto &[name, input] : pack_inputs())
    for (uint8_t selector = 0; selector < 4; ++selector)
      ok = ok && write_seed(dir + "/crafted-" + name + "-" +
                                compression_name(every_compression[selector]),
                            selector, input);
  return ok;
}

int main(int argc, char **argv) {
  if (argc != 3) {
    std::fprintf(stderr,
                 "usage: seed_maker png|patch|catalogue|unpack-F|pack DIR\n");
    return 2;
  }
  const std::string what = argv[1], dir = argv[2];
  const bool ok =
      what == "png"         ? make_png_seeds(dir)
      : what == "patch"     ? make_patch_seeds(dir)
      : what == "catalogue" ? make_catalogue_seeds(dir)
      : what == "pack"      ? make_pack_seeds(dir)
      : what.rfind("unpack-", 0) == 0 && compression_named(what.substr(7))
          ? make_unpack_seeds(dir, *compression_named(what.substr(7)))
          : false;
  if (!ok)
    std::fprintf(stderr, "seed_maker: cannot make the %s seeds in %s\n",
                 what.c_str(), dir.c_str());
  return ok ? 0 : 1;
}
