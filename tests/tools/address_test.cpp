// SNES addresses as a user meets them: images tilepeek-mkrom makes with a
// cartridge header of each kind, the mapping info names and why, the
// command line over the catalogue over the header, and addresses taken
// and shown by the export.
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "rom/checksum.h"
#include "rom/layout.h"
#include "tests/support/process.h"
#include "tests/support/test_files.h"

using namespace tilepeek;

namespace {

// The tool's path becomes argv[0] and `args` follow in order, so a caller passes just what a user
// would type after the command's name. The exit status comes back unjudged: some callers expect a
// failure.
process_result run_tool(const char *tool,
                        const std::vector<std::string> &args) {
  std::vector<std::string> argv{tool};
  argv.insert(argv.end(), args.begin(), args.end());
  return run_process(argv, {}, 60);
}

process_result run_export(const std::vector<std::string> &args) {
  return run_tool(TILEPEEK_EXPORT, args);
}

// The line of `text` that starts with `prefix`, or "".
std::string line_of(const std::string &text, const std::string &prefix) {
  // Searching for a newline plus the prefix accepts it at the start of a line and never in the
  // middle of one. The first line has no newline before it, so when nothing is found the
  // comparison below tries offset 0 instead.
  const std::size_t at = text.find("\n" + prefix);
  const std::size_t start = at == std::string::npos ? 0 : at + 1;
  if (text.compare(start, prefix.size(), prefix) != 0)
    return "";
  // On a last line without a newline, find gives npos; the count is then still at least the rest
  // of the text, and substr stops at its end.
  return text.substr(start, text.find('\n', start) - start);
}

// One image to make and what must be read back from it. The two offsets have different bases:
// `header_at` leaves the copier header out, so the header lies at `start` + `header_at` in the
// file, for lorom 512 + 0x7FC0 = 0x81C0.
struct made_case {
  const char *kind;
  std::vector<std::string> args; // beyond --mapping KIND
  long header_at;                // in the cartridge data
  // 512 where the file opens with a copier header, 0 for the rows made with --headerless.
  long start;                    // where the cartridge data begins
  const char *info;              // info's mapping line
};

// Each image is checked twice: by calling the layout and checksum code on its bytes, then through
// info's text. Neither is told the mapping, so it has to come from the header mkrom wrote.
TEST(mkrom_mapping, writes_a_valid_header_of_each_kind_that_info_names) {
  const temp_dir dir;
  // 6 x 1024 x 1024 bytes. --size counts the whole file, so the exlorom row, which keeps its
  // copier header, asks for 6291456 + 512 = 6291968 to hold the same amount of cartridge data.
  const std::string six_mib = "6291456";
  const made_case cases[] = {
      {"lorom",
       {},
       0x7FC0,
       512,
       "mapping: lorom (the map mode 0x20 of the valid cartridge header at "
       "0x7FC0)"},
      {"hirom",
       {"--headerless"},
       0xFFC0,
       0,
       "mapping: hirom (the map mode 0x21 of the valid cartridge header at "
       "0xFFC0)"},
      {"exlorom",
       {"--size", "6291968"},
       0x407FC0,
       512,
       "mapping: exlorom, FastROM (the map mode 0x32 of the valid cartridge "
       "header at 0x407FC0)"},
      {"exhirom",
       {"--headerless", "--size", six_mib},
       0x40FFC0,
       0,
       "mapping: exhirom, FastROM (the map mode 0x35 of the valid cartridge "
       "header at 0x40FFC0)"},
  };
  for (const made_case &c : cases) {
    // Names the kind in any failure below, as the rows share the same assertions.
    SCOPED_TRACE(c.kind);
    const std::string out = dir.file(std::string(c.kind) + ".smc");
    std::vector<std::string> args{"--mapping", c.kind, out};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const process_result made = run_tool(TILEPEEK_MKROM, args);
    ASSERT_EQ(made.exit_status, 0) << made.err;
    const std::vector<uint8_t> bytes = read_file(out);
    const image_layout layout =
        layout_of_bytes(bytes.data(), bytes.size(), copier_header::detect);
    EXPECT_EQ(layout.cartridge_start(), c.start);
    EXPECT_EQ(mapping_name(layout.mapping.kind), std::string(c.kind));
    EXPECT_EQ(layout.mapping.header_at, c.header_at);
    // The pair is valid and its checksum the true sum.
    const uint8_t *data = bytes.data() + c.start;
    // The checksum covers the cartridge data alone, so the copier header's bytes are left out of
    // the length as well as skipped by `data`.
    const std::size_t size = bytes.size() - static_cast<std::size_t>(c.start);
    const long pair = c.header_at + header_checksum_pair;
    EXPECT_TRUE(checksum_pair_valid(data + pair));
    // The checksum is the second half of the pair, low byte first; << binds tighter than |, so
    // just the high byte is shifted. The pair's place is passed along because the stored pair lies
    // inside the data being summed.
    EXPECT_EQ(data[pair + 2] | data[pair + 3] << 8,
              compute_checksum(data, size, pair));
    const process_result info = run_export({"info", out});
    ASSERT_EQ(info.exit_status, 0) << info.err;
    EXPECT_EQ(line_of(info.out, "mapping: "), c.info);
  }
  // Without --size the image is too small for exhirom. The least size in the message is the end of
  // the 32-byte header plus the copier header: 0x40FFC0 + 32 + 512 = 4260320. Exit status 2 marks
  // a bad command line.
  const process_result small =
      run_tool(TILEPEEK_MKROM, {"--mapping", "exhirom", dir.file("x.smc")});
  EXPECT_EQ(small.exit_status, 2);
  EXPECT_NE(small.err.find("--mapping exhirom needs --size of at least "
                           "4260320 for its cartridge header"),
            std::string::npos)
      << small.err;
}

void write_text(const std::string &path, const std::string &text) {
  write_file(path, std::vector<uint8_t>(text.begin(), text.end()));
}

// A catalogue naming `mapping`, one sprite at `offset` (a JSON string).
std::string catalogue_text(const std::string &mapping,
                           const std::string &offset) {
  // With an empty `mapping` the key is left out altogether rather than written as "", so the
  // choice falls to the image's own header.
  return R"({"format": "tilepeek-catalogue", "version": 1, )" +
         (mapping.empty() ? "" : "\"mapping\": \"" + mapping + "\", ") +
         R"("palettes": ["0x30200"], "sprites": [{"rom_offset": ")" + offset +
         R"(", "width_tiles": 4, "height_tiles": 6, "palette": 0}]})";
}

// The image's header says hirom throughout, and none of the overriding answers is hirom, so a
// source that was ignored would show in the line. The reason in brackets is compared too, since it
// tells which source won.
TEST(mapping_choice, the_command_line_wins_over_the_catalogue_over_the_header) {
  const temp_dir dir;
  const std::string rom = dir.file("hirom.smc");
  ASSERT_EQ(run_tool(TILEPEEK_MKROM, {"--mapping", "hirom", rom}).exit_status,
            0);
  const std::string lorom = dir.file("lorom.json");
  write_text(lorom, catalogue_text("lorom", "0x110200"));
  // EXPECT, not ASSERT, because a fatal assertion returns without a value and this lambda must
  // return a string.
  const auto mapping_line = [&](const std::vector<std::string> &extra) {
    std::vector<std::string> args{"info", rom};
    args.insert(args.end(), extra.begin(), extra.end());
    const process_result r = run_export(args);
    EXPECT_EQ(r.exit_status, 0) << r.err;
    return line_of(r.out, "mapping: ");
  };
  EXPECT_EQ(mapping_line({"--catalogue", lorom}),
            "mapping: lorom (as the catalogue's \"mapping\" says)");
  // "none" is a choice in its own right: it overrides both the catalogue's lorom and the header,
  // unlike leaving the option out.
  EXPECT_EQ(mapping_line({"--catalogue", lorom, "--mapping", "none"}),
            "mapping: none (as --mapping says)");
  EXPECT_EQ(mapping_line({"--mapping", "exhirom"}),
            "mapping: exhirom (as --mapping says)");
  // Made without --mapping, the image carries no valid header, so with no catalogue or option
  // either, info reports none and gives a different reason from the case above.
  const std::string plain = dir.file("plain.smc");
  ASSERT_EQ(run_tool(TILEPEEK_MKROM, {plain}).exit_status, 0);
  EXPECT_EQ(line_of(run_export({"info", plain}).out, "mapping: "),
            "mapping: none (no valid cartridge header; --mapping gives one)");
  const process_result bad = run_export({"info", rom, "--mapping", "mode7"});
  EXPECT_EQ(bad.exit_status, 2);
  EXPECT_NE(bad.err.find("--mapping must be lorom, hirom, exlorom, exhirom or "
                         "none, not 'mode7'"),
            std::string::npos)
      << bad.err;
}

// Under hirom the bank's low six bits select the 64 KiB piece: $D1 and $91 both give 0x11, hence
// cartridge offset 0x118200, and the 512-byte copier header makes it 0x118400.
TEST(export_addresses, are_taken_as_offsets_and_shown_beside_them) {
  const temp_dir dir;
  const std::string rom = dir.file("hirom.smc");
  ASSERT_EQ(run_tool(TILEPEEK_MKROM, {"--mapping", "hirom", rom}).exit_status,
            0);
  // hirom's bank 0x11 at 0x8000 and its mirror 0xD1 read cartridge offset
  // 0x118200, catalogue offset 0x118400.
  const std::vector<std::string> forms = {"0x118400", "$D1:8200", "$118200",
                                          "$91:8200"};
  std::vector<std::vector<uint8_t>> pictures;
  for (std::size_t i = 0; i < forms.size(); ++i) {
    const std::string out = dir.file("raw" + std::to_string(i) + ".bmp");
    const process_result r = run_export({"raw", rom, forms[i], out});
    ASSERT_EQ(r.exit_status, 0) << forms[i] << ": " << r.err;
    // Whichever form was typed, the message shows the same pair: the file offset and the $D1
    // address, not the mirror given.
    EXPECT_NE(r.err.find("from 0x118400 ($D1:8200)"), std::string::npos)
        << r.err;
    pictures.push_back(read_file(out));
  }
  // The first picture comes from the plain offset, so it is the reference for the three address
  // forms.
  for (const auto &picture : pictures)
    EXPECT_EQ(picture, pictures[0]);
  // A catalogue's address reads to the same sprite as its offset.
  const std::string by_address = dir.file("address.json");
  const std::string by_offset = dir.file("offset.json");
  // No mapping is named in either file, so the address is resolved through the header's hirom.
  write_text(by_address, catalogue_text("", "$D1:8200"));
  write_text(by_offset, catalogue_text("", "0x118400"));
  const process_result a =
      run_export({"catalogue", rom, "-", "--catalogue", by_address});
  const process_result b =
      run_export({"catalogue", rom, "-", "--catalogue", by_offset});
  ASSERT_EQ(a.exit_status, 0) << a.err;
  // The whole output must match, so nothing in it may depend on how the catalogue spelt the
  // offset.
  EXPECT_EQ(a.out, b.out);
  EXPECT_NE(a.out.find(R"("rom_offset":"0x118400","snes_address":"$D1:8200")"),
            std::string::npos)
      << a.out;
  // diff reads NEW's sprites where the same catalogue puts them in OLD.
  const process_result same = run_export(
      {"diff", rom, rom, dir.file("d.png"), "--catalogue", by_address});
  EXPECT_EQ(same.exit_status, 0) << same.err;
  EXPECT_EQ(same.out.substr(0, same.out.find('\n')), "no changes") << same.out;
  // An address the mapping gives no byte of the image is refused, named.
  write_text(by_address, catalogue_text("", "$7E:0000"));
  const process_result ram =
      run_export({"catalogue", rom, "-", "--catalogue", by_address});
  // Exit status 1, not 2: the command line is well formed and the fault lies in the catalogue's
  // contents.
  EXPECT_EQ(ram.exit_status, 1);
  EXPECT_EQ(ram.err, "tilepeek-export: " + by_address +
                         ": sprite 0: key \"rom_offset\": $7E:0000 lies in no "
                         "ROM under hirom\n");
  // The atlas names each sprite's address beside its offset.
  const process_result sprites =
      run_export({"sprites", rom, dir.file("out"), "--range", "0",
                  "--catalogue", by_offset});
  ASSERT_EQ(sprites.exit_status, 0) << sprites.err;
  const std::vector<uint8_t> atlas = read_file(dir.file("out/catalogue.json"));
  // The atlas writes the offset as a decimal JSON number, 1147904 = 0x118400, where the catalogue
  // command prints it as a hex string.
  EXPECT_NE(std::string(atlas.begin(), atlas.end())
                .find(R"("rom_offset": 1147904, "snes_address": "$D1:8200",)"),
            std::string::npos);
}

} // namespace
