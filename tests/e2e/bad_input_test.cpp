// The viewer on images and working directories that are not what they
// should be. Whatever the row, it must keep working or stop with a clear
// message, never crash or hang, never change the image, and never touch a
// file it did not create.
#include <algorithm>
#include <allegro.h>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include "draw/page_layout.h"
#include "edit/demo_image.h"
#include "rom/catalogue.h"
#include "rom/palette.h"
#include "rom/rom_file.h"
#include "rom/tiles.h"
#include "tests/e2e/viewer_session.h"
#include "tests/support/allegro_env.h"
#include "tests/support/test_files.h"

using namespace tilepeek;

namespace {

const testing::Environment *const allegro_env =
    testing::AddGlobalTestEnvironment(new allegro_without_display);

// What a file is, cheaply enough for a 4 GiB one: its identity, size and
// change time, and its first 2 MiB.
struct fingerprint {
  ino_t inode = 0;
  off_t size = -1;
  timespec changed{};
  std::vector<uint8_t> head;
  bool operator==(const fingerprint &o) const {
    return inode == o.inode && size == o.size &&
           changed.tv_sec == o.changed.tv_sec &&
           changed.tv_nsec == o.changed.tv_nsec && head == o.head;
  }
};

fingerprint take_fingerprint(const std::string &path) {
  fingerprint f;
  struct stat st {};
  if (stat(path.c_str(), &st) != 0)
    return f;
  f.inode = st.st_ino;
  f.size = st.st_size;
  f.changed = st.st_ctim;
  FILE *file = std::fopen(path.c_str(), "rb");
  f.head.resize(2 << 20);
  f.head.resize(std::fread(f.head.data(), 1, f.head.size(), file));
  std::fclose(file);
  return f;
}

std::vector<uint8_t> random_image(std::size_t size) {
  return make_random_image(23, size);
}

long sprite_offset(int number) { return find_sprite_entry(number)->rom_offset; }

struct image_case {
  const char *name;
  const char *file_name; // in a directory of its own
  std::function<void(const std::string &path)> make;
  // The size and bytes tell nothing of a copier header: one warning line.
  bool layout_warned = true;
};

void write_sparse(const std::string &path) {
  write_file(path, random_image(demo_image_size));
  ASSERT_EQ(truncate(path.c_str(), 4LL << 30), 0) << std::strerror(errno);
}

const image_case image_cases[] = {
    {"empty file", "rom.smc", [](const std::string &p) { write_file(p, {}); }},
    {"one byte", "rom.smc",
     [](const std::string &p) { write_file(p, {0x5A}); }},
    {"ends inside the palette area", "rom.smc",
     [](const std::string &p) {
       // Palette 0's slot keeps colours 1 to 3 and half of colour 4.
       write_file(p, random_image(
                         static_cast<std::size_t>(palette_slot_offset(0) + 9)));
     }},
    {"ends inside a sprite", "rom.smc",
     [](const std::string &p) {
       // Sprite 20 keeps its first three tiles and part of its fourth.
       write_file(p, random_image(static_cast<std::size_t>(
                         sprite_offset(20) + 3 * tile_bytes + 6)));
     }},
    {"4 GiB sparse file", "big.smc", write_sparse},
    {"path with spaces and non-ASCII", "my roms/Ñandú ロム.smc",
     [](const std::string &p) {
       ASSERT_EQ(mkdir(p.substr(0, p.rfind('/')).c_str(), 0700), 0);
       write_file(p, random_image(demo_image_size));
     },
     false},
};

void PrintTo(const image_case &c, std::ostream *out) { *out << c.name; }

std::size_t lines_in(const std::string &text) {
  return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
}

class viewer_on_image : public testing::TestWithParam<image_case> {};

TEST_P(viewer_on_image, shows_what_the_bytes_give_and_ends_with_0) {
  ASSERT_TRUE(have_display()) << "run the tests through scripts/test";
  const temp_dir images, work;
  const std::string rom = images.file(GetParam().file_name);
  GetParam().make(rom);
  const fingerprint before = take_fingerprint(rom);

  running_viewer v(rom, work.path());
  ASSERT_TRUE(v.has_window()) << v.err();
  EXPECT_TRUE(same_pixels(v.screenshot("screen1.bmp"), expected_page(rom, 0)));
  v.press("Right");
  EXPECT_TRUE(same_pixels(v.screenshot("screen2.bmp"), expected_page(rom, 40)));
  v.press("Escape");
  bool timed_out = false;
  EXPECT_EQ(v.wait_for_exit(timed_out), 0) << v.err();
  EXPECT_FALSE(timed_out);
  if (GetParam().layout_warned) {
    const std::string start = "tilepeek: warning: " + rom + ": ";
    const std::string end = "; read as having one (--header no if not)\n";
    EXPECT_EQ(v.err().rfind(start, 0), 0u) << v.err();
    EXPECT_GT(v.err().size(), end.size()) << v.err();
    EXPECT_EQ(v.err().substr(v.err().size() - end.size()), end) << v.err();
    EXPECT_EQ(lines_in(v.err()), 1u) << v.err();
  } else {
    EXPECT_EQ(v.err(), "");
  }
  EXPECT_TRUE(take_fingerprint(rom) == before) << "the image changed";
  EXPECT_EQ(list_dir(work.path()),
            (std::vector<std::string>{"screen1.bmp", "screen2.bmp"}));
}

// The row's name as a test name: letters and digits, the rest '_'.
std::string row_name(const testing::TestParamInfo<image_case> &row) {
  std::string name;
  for (const char *c = row.param.name; *c; ++c)
    name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
  return name;
}

INSTANTIATE_TEST_SUITE_P(rows, viewer_on_image, testing::ValuesIn(image_cases),
                         row_name);

// The picture's 8-bit colour at (x, y).
rgb8 pixel_at(const bmp_picture &picture, int x, int y) {
  const std::size_t at = static_cast<std::size_t>(y * picture.width + x) * 3;
  return {picture.rgb[at], picture.rgb[at + 1], picture.rgb[at + 2]};
}

// A whole random image, and a working directory for the viewer.
class viewer_bad_input : public testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(have_display()) << "run the tests through scripts/test";
    write_file(rom, random_image(demo_image_size));
  }
  const temp_dir images, work;
  const std::string rom = images.file("rom.smc");
};

TEST_F(viewer_bad_input,
       image_cut_short_while_shown_turns_its_sprites_to_colour_15) {
  running_viewer v(rom, work.path());
  ASSERT_TRUE(v.has_window()) << v.err();
  EXPECT_TRUE(same_pixels(v.screenshot("screen1.bmp"), expected_page(rom, 0)));

  // Every sprite's bytes vanish; the palettes, further up, stay.
  ASSERT_EQ(truncate(rom.c_str(), sprite_offset(0)), 0);
  v.press("Right Left"); // page 0 is drawn again from what is left
  const bmp_picture after = v.screenshot("screen2.bmp");
  ASSERT_TRUE(after.valid);
  EXPECT_TRUE(same_pixels(after, expected_page(rom, 0)));
  for (int k = 0; k < page_size; ++k) {
    const cell_position cell =
        locate_cell(0, k / page_columns, k % page_columns);
    const sprite_entry &e = *find_sprite_entry(k);
    sprite_palette p;
    FILE *file = open_rom_image(rom.c_str());
    load_palette(file, e.palette, p.red, p.green, p.blue);
    std::fclose(file);
    const rgb8 colour_15 =
        expand16(makecol16(p.red[15], p.green[15], p.blue[15]));
    for (int y = 0; y < e.height_tiles * tile_size; ++y)
      for (int x = 0; x < e.width_tiles * tile_size; ++x)
        ASSERT_EQ(pixel_at(after, cell.sprite_x + x, cell.sprite_y + y),
                  colour_15)
            << "sprite " << k << " at " << x << "," << y;
  }
  v.press("Escape");
  bool timed_out = false;
  EXPECT_EQ(v.wait_for_exit(timed_out), 0) << v.err();
  EXPECT_EQ(read_file(rom),
            random_image(static_cast<std::size_t>(sprite_offset(0))));
}

TEST_F(viewer_bad_input, unwritable_directory_gives_a_line_per_screenshot) {
  const std::vector<uint8_t> rom_before = read_file(rom);
  // A working directory that is gone refuses new files even to root.
  const std::string gone = work.file("gone");
  ASSERT_EQ(mkdir(gone.c_str(), 0700), 0);
  running_viewer v(rom, gone);
  ASSERT_TRUE(v.has_window()) << v.err();
  ASSERT_EQ(rmdir(gone.c_str()), 0);

  v.press("s");
  EXPECT_TRUE(wait_for([&] { return lines_in(v.err()) == 1; }, 20));
  v.press("s");
  EXPECT_TRUE(wait_for([&] { return lines_in(v.err()) == 2; }, 20)) << v.err();
  v.press("Escape"); // still running, and still taking keys
  bool timed_out = false;
  EXPECT_EQ(v.wait_for_exit(timed_out), 0);
  const std::string err = v.err();
  EXPECT_EQ(err.rfind("tilepeek: cannot save screen1.bmp: ", 0), 0u) << err;
  EXPECT_NE(err.find("\ntilepeek: cannot save screen1.bmp: "),
            std::string::npos)
      << "a failed screenshot uses up no number: " << err;
  EXPECT_EQ(lines_in(err), 2u) << err;
  EXPECT_EQ(read_file(rom), rom_before);
  EXPECT_EQ(list_dir(work.path()), std::vector<std::string>{});
}

TEST_F(viewer_bad_input, full_disk_fails_a_screenshot_and_the_next_one_works) {
  running_viewer v(rom, work.path());
  ASSERT_TRUE(v.has_window()) << v.err();
  // A 4 KiB file-size limit stands in for a full disk: the 900 KiB
  // screenshot cannot be written. Then there is room again.
  const rlimit small{4096, RLIM_INFINITY},
      unlimited{RLIM_INFINITY, RLIM_INFINITY};
  ASSERT_EQ(prlimit(v.pid(), RLIMIT_FSIZE, &small, nullptr), 0);
  for (std::size_t press = 1; press <= 2; ++press) {
    v.press("s");
    ASSERT_TRUE(wait_for([&] { return lines_in(v.err()) == press; }, 20));
  }
  EXPECT_EQ(v.err(), "tilepeek: cannot save screen1.bmp: File too large\n"
                     "tilepeek: cannot save screen1.bmp: File too large\n")
      << "a failed screenshot uses up no number";
  EXPECT_EQ(list_dir(work.path()), std::vector<std::string>{})
      << "no part of the failed screenshot may stay";
  ASSERT_EQ(prlimit(v.pid(), RLIMIT_FSIZE, &unlimited, nullptr), 0);
  EXPECT_TRUE(same_pixels(v.screenshot("screen1.bmp"), expected_page(rom, 0)));
  v.press("Escape");
  bool timed_out = false;
  EXPECT_EQ(v.wait_for_exit(timed_out), 0);
  EXPECT_EQ(list_dir(work.path()), std::vector<std::string>{"screen1.bmp"});
}

} // namespace
