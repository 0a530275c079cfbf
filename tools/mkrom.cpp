// tilepeek-mkrom: writes a synthetic ROM image, the demo image or seeded
// random bytes, since the game's own image is not ours to ship.
#include <algorithm>
#include <cstdio>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "edit/demo_image.h"
#include "files/staged_file.h"
#include "files/whole_file.h"
#include "rom/checksum.h"
#include "rom/layout.h"
#include "rom/rom_file.h"
#include "rom/snes_address.h"
#include "tools/cli.h"
#include "tools/mkrom_options.h"

namespace tilepeek {

namespace {

// Builds a synthetic ROM image, either the numbered demo image or a seeded random stream, and
// writes it to one output path. run parses the command line, settles the size and refuses
// impossible combinations before an output is staged. Without --headerless or --mapping, an
// image_maker fills one reused buffer piece by piece, so memory use does not grow with the size.
// With either option the whole image is held in memory, because checksums and headers are written
// into finished data. Both paths end in the same close and publish_output, followed by a summary.
const char help_intro[] =
    "Usage: tilepeek-mkrom [OPTIONS] OUT\n"
    "Writes a synthetic ROM image to OUT: by default the demo image, in which\n"
    "every catalogue sprite shows its own number; with --random, SEED's\n"
    "bytes (SEED a decimal number). --size sets the file's length in bytes,\n"
    "decimal, up to 4294967296 (default 1573376, the demo image's; with\n"
    "--headerless 1572864, the same cartridge without the header).\n"
    "--headerless leaves out the 512-byte copier header and writes a valid\n"
    "cartridge checksum pair at 0x7FDC, as a headerless cartridge has; the\n"
    "image is then made in memory, so --size goes up to 67108864.\n"
    "--mapping writes a valid cartridge header of KIND instead: its map\n"
    "mode (0x20 lorom, 0x21 hirom, 0x32 exlorom, 0x35 exhirom) at 0x7FC0,\n"
    "0xFFC0, 0x407FC0 or 0x40FFC0 of the cartridge data, and its checksum\n"
    "pair; the image is made in memory, with or without the copier header.\n"
    "An existing OUT is kept unless --force is given, which replaces a\n"
    "regular file or a symlink (the link itself), nothing else; mind that\n"
    "it cannot tell whether another program has OUT open as its input.\n"
    "Options:\n";

const char help_outro[] =
    "Exit status: 0 written, 1 could not write, 2 a bad command line.\n";

// 4294967296 does not fit 32 bits, so the 1 is widened before the shift.
constexpr uint64_t largest_size = uint64_t{1} << 32;
// The figure also stands as text in help_intro, in run's refusal and in the manual text of
// tools/mkrom_options.cpp, which must change with it.
static_assert(whole_file_limit == 67108864, "the help and messages say so");
constexpr std::size_t chunk_bytes = std::size_t{1} << 20; // a multiple of 8

// The image's bytes a piece at a time, so that a 4 GiB image needs no more
// memory than the demo image.
class image_maker {
public:
  image_maker(bool random, uint64_t seed) : random_(random), generator_(seed) {
    // Random images skip building the demo, and demo_ then stays empty.
    if (!random_)
      demo_ = make_demo_image(demo_image_size);
  }
  // The next `size` bytes; a multiple of 8 but for the last call.
  void fill(uint8_t *out, std::size_t size) {
    // Both sources carry on from the call before: the generator keeps its state and at_ its
    // position, so consecutive calls give one continuous image.
    if (random_) {
      fill_random_image(generator_, out, size);
    } else {
      for (std::size_t i = 0; i < size; ++i, ++at_)
        out[i] = at_ < demo_.size() ? demo_[at_] : 0; // past the demo: zeros
    }
  }

private:
  bool random_;
  std::mt19937_64 generator_;
  std::vector<uint8_t> demo_;
  // Position in the whole image, not in the current piece; it keeps counting past the demo's end,
  // where fill gives zeros.
  std::size_t at_ = 0;
};

int run(int argc, char **argv) {
  const command_line parsed = parse_command_line(argc, argv, mkrom_program());
  bool random = false, force = false, headerless = false, sized = false;
  std::optional<mapping_kind> mapping;
  uint64_t seed = 0, size = demo_image_size;
  // Answered before the option values are parsed below. The joined help text is a temporary that
  // lives until this call returns.
  if (answer_common_options(
          parsed,
          (help_intro + list_options(mkrom_program().options) + help_outro)
              .c_str()))
    return 0;
  for (const auto &[id, value] : parsed.options)
    switch (id) {
    case key_random:
      seed = parse_decimal(value, 0, UINT64_MAX, "--random's SEED");
      random = true;
      break;
    case key_size:
      size = parse_decimal(value, 0, largest_size, "--size");
      // Tells a --size that was given from the default, so that a given 1573376 is kept even with
      // --headerless.
      sized = true;
      break;
    case key_headerless:
      headerless = true;
      break;
    case key_mapping:
      mapping =
          parse_choice<mapping_kind>(value, "--mapping",
                                     {{"lorom", mapping_kind::lorom},
                                      {"hirom", mapping_kind::hirom},
                                      {"exlorom", mapping_kind::exlorom},
                                      {"exhirom", mapping_kind::exhirom}});
      break;
    case key_force:
      force = true;
      break;
    default:
      break;
    }
  // operands[0] is read further down, so this relies on fail_usage not returning.
  if (parsed.operands.empty())
    fail_usage("no output file given");
  if (parsed.operands.size() > 1)
    fail_usage("only one output file, please");
  if (headerless && !sized)
    size = demo_cartridge_size; // the same cartridge
  // What the tools read whole, as the image is made in memory.
  if ((headerless || mapping) && size > whole_file_limit)
    fail_usage(std::string(headerless ? "--headerless" : "--mapping") +
               " images are made in memory: --size must be a "
               "whole number from 0 to 67108864, not '" +
               std::to_string(size) + "'");
  if (mapping) {
    // The header's place counts from the start of the cartridge data, so a copier header is taken
    // off first. The sum is signed: a 100-byte file gives -412 and is refused rather than wrapping
    // round. The limit just above keeps the size within a long.
    const long cartridge =
        static_cast<long>(size) - (headerless ? 0 : copier_header_bytes);
    // The default size cannot hold an extended header: exlorom's place, 0x407FC0, is 4227008, past
    // the 1572864 bytes of cartridge data. The message adds the copier header back, since --size
    // counts the whole file.
    const long needed = header_place(*mapping) + cartridge_header_bytes;
    if (cartridge < needed)
      fail_usage(
          "--mapping " + std::string(mapping_name(*mapping)) +
          " needs --size of at least " +
          std::to_string(needed + (headerless ? 0 : copier_header_bytes)) +
          " for its cartridge header, not '" + std::to_string(size) + "'");
  }
  const std::string out = parsed.operands[0];
  // An unusable OUT is refused here, before time is spent on making the image.
  check_output(out, force, {});

  staged_file file;
  std::string error;
  if (!stage_output(file, out, error))
    fail("cannot write " + out + ": " + error);
  image_maker maker(random, seed);
  bool read_headerless = false; // as the other tools will read it
  if (headerless || mapping) {
    // The cartridge data alone, with a checksum pair that makes it
    // recognisable as headerless: the headered image made, its header cut.
    // With a mapping, its header written into the data, header or not.
    const long made = headerless ? with_copier_header(static_cast<long>(size))
                                 : static_cast<long>(size);
    std::vector<uint8_t> image(static_cast<std::size_t>(made));
    maker.fill(image.data(), image.size());
    // Cutting the front off the longer image, instead of making a shorter one, leaves the same
    // cartridge bytes that the headered image has for the same seed or demo.
    if (headerless)
      image.erase(image.begin(), image.begin() + copier_header_bytes);
    const std::size_t start = headerless ? 0 : copier_header_bytes;
    // The mapping's header brings its own checksum pair, so the plain pair is written only without
    // one. The pair takes four bytes from 0x7FDC, so an image under 32736 bytes goes without it.
    if (mapping)
      write_cartridge_header(image.data() + start, image.size() - start,
                             *mapping);
    else if (image.size() >= static_cast<std::size_t>(checksum_pair_low) + 4)
      write_checksum_pair(image.data(), image.size(), checksum_pair_low);
    file.write(image.data(), image.size());
    // Detection runs on the finished bytes, pair included, so that the warning at the end rests on
    // what a reader would decide and not on what was asked for.
    read_headerless =
        layout_of_bytes(image.data(), image.size(), copier_header::detect)
            .headerless;
  } else {
    std::vector<uint8_t> chunk(chunk_bytes);
    // The default 1573376 bytes go out as 1048576 and then 524800. A failed write ends the loop
    // early, and the close below reports it.
    for (uint64_t left = size; left > 0 && !file.failed();) {
      const std::size_t n =
          static_cast<std::size_t>(std::min<uint64_t>(left, chunk_bytes));
      maker.fill(chunk.data(), n);
      file.write(chunk.data(), n);
      left -= n;
    }
  }
  // Closing comes before publishing, so an image whose writing failed is not put in OUT's place.
  if (!file.close(error))
    fail("cannot write " + out + ": " + error);
  publish_output(file, out, force);

  std::string summary =
      "wrote " + out + ": " +
      (random ? "a random image from seed " + std::to_string(seed)
              : std::string("the demo image")) +
      ", " + std::to_string(size) + (size == 1 ? " byte" : " bytes");
  if (headerless)
    summary += ", without a copier header";
  if (mapping)
    summary += std::string(", with a valid ") + mapping_name(*mapping) +
               " cartridge header";
  say(summary);
  // The image is already written, so this is a warning and the exit status stays 0. An empty image
  // is told apart first, as it is also smaller than a bank.
  if (headerless && !read_headerless)
    say("warning: " +
        (size == 0 ? std::string("an empty image holds no 32 KiB bank")
         : size < cartridge_bank
             ? std::to_string(size) + (size == 1 ? " byte" : " bytes") +
                   " is less than one 32 KiB bank"
             : std::to_string(size) +
                   " bytes is a whole number of 32 KiB banks and 512, as an "
                   "image with a copier header is") +
        ", so the image will be read as if it had a copier header");
  return 0;
}

} // namespace

} // namespace tilepeek

using namespace tilepeek;

int main(int argc, char **argv) {
  return run_tool("tilepeek-mkrom", [&] { return run(argc, argv); });
}
