// The image with its catalogue read as the viewer reads it, at start-up
// and, off the loop's thread, on a reload.
#include "shell/image_load.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <string>
#include <thread>
#include <vector>

#include "edit/demo_image.h"
#include "tests/support/other_game.h"
#include "tests/support/test_files.h"

using namespace tilepeek;

namespace {

class image_load : public testing::Test {
protected:
  void SetUp() override {
    rom_ = dir_.file("game.smc");
    write_file(rom_, make_random_image(7, other_game_image_size));
    options_.rom = rom_;
    options_.catalogue_path = dir_.file("game.json");
    write_text(other_game_catalogue);
  }
  void write_text(const std::string &text) {
    write_file(options_.catalogue_path,
               std::vector<uint8_t>(text.begin(), text.end()));
  }
  // Starts a load and takes its outcome once it has ended.
  load_outcome loaded_in_background() {
    background_load load;
    load.start(options_, rom_);
    EXPECT_TRUE(load.running());
    load_outcome outcome;
    while (!load.take(outcome))
      std::this_thread::yield();
    EXPECT_FALSE(load.running()) << "taken once";
    EXPECT_FALSE(load.take(outcome));
    return outcome;
  }
  temp_dir dir_;
  std::string rom_;
  viewer_options options_;
};

TEST_F(image_load, a_reload_hands_back_the_image_and_its_catalogue) {
  load_outcome outcome = loaded_in_background();
  ASSERT_TRUE(outcome.loaded) << outcome.failure.line;
  EXPECT_EQ(outcome.image.entries.name, "Seven Sprites");
  EXPECT_EQ(outcome.image.entries.count(), 7);
  EXPECT_EQ(outcome.image.layout.catalogue_size(),
            static_cast<long>(other_game_image_size));
  ASSERT_NE(outcome.image.file, nullptr);
}

TEST_F(image_load, a_refused_catalogue_comes_back_as_its_one_line) {
  write_text("{ not a catalogue");
  const load_outcome outcome = loaded_in_background();
  EXPECT_FALSE(outcome.loaded);
  EXPECT_EQ(outcome.image.file, nullptr);
  EXPECT_EQ(outcome.failure.image_errno, 0);
  EXPECT_EQ(outcome.failure.line.rfind(options_.catalogue_path + ": line 1", 0),
            0u)
      << outcome.failure.line;
  // The image gone: its errno, for the loop to tell apart.
  write_text(other_game_catalogue);
  ASSERT_EQ(std::remove(rom_.c_str()), 0);
  const load_outcome gone = loaded_in_background();
  EXPECT_FALSE(gone.loaded);
  EXPECT_EQ(gone.failure.image_errno, ENOENT);
}

TEST_F(image_load, patches_past_the_limit_are_refused_unread) {
  // The viewer's command line takes any number; the loader, as the
  // tools do, at most 64, and none of them need exist to be refused.
  options_.patches.assign(largest_patch_count + 1, dir_.file("none.ips"));
  const load_outcome outcome = loaded_in_background();
  EXPECT_FALSE(outcome.loaded);
  EXPECT_EQ(outcome.failure.image_errno, 0);
  EXPECT_EQ(outcome.failure.line, "--patch may be given at most 64 times");
}

// A catalogue's addresses, read under its "mapping" or --mapping's.
TEST_F(image_load, reads_the_catalogues_addresses_under_the_mapping) {
  const std::string addressed = R"({"format": "tilepeek-catalogue",
    "version": 1, "mapping": "lorom", "palettes": ["$00:8000"], "sprites":
    [{"rom_offset": "$81:9000", "width_tiles": 1, "height_tiles": 1,
      "palette": 0}]})";
  write_text(addressed);
  load_outcome outcome = loaded_in_background();
  ASSERT_TRUE(outcome.loaded) << outcome.failure.line;
  EXPECT_EQ(outcome.image.layout.mapping.kind, mapping_kind::lorom);
  EXPECT_EQ(outcome.image.entries.sprites[0].rom_offset, 0x9200u);
  EXPECT_EQ(outcome.image.entries.palettes[0], 0x200);
  // --mapping wins: under hirom, $00:8000 is still ROM but $81:9000
  // reads 0x19000, past this image's 64 KiB.
  options_.mapping = mapping_kind::hirom;
  const load_outcome refused = loaded_in_background();
  EXPECT_FALSE(refused.loaded);
  EXPECT_EQ(refused.image.file, nullptr);
  EXPECT_EQ(refused.failure.line,
            options_.catalogue_path +
                ": sprite 0: key \"rom_offset\": $81:9000 lies past the end "
                "of the image under hirom");
}

// Whether `fd` is readable, after waiting up to `timeout_ms`.
bool readable(int fd, int timeout_ms) {
  pollfd wait{fd, POLLIN, 0};
  return poll(&wait, 1, timeout_ms) == 1 && (wait.revents & POLLIN);
}

TEST_F(image_load, an_ended_load_wakes_a_poll_until_it_is_taken) {
  background_load load;
  ASSERT_GE(load.finished_descriptor(), 0);
  EXPECT_FALSE(readable(load.finished_descriptor(), 0)) << "nothing started";
  for (int round = 0; round < 2; ++round) { // and again after a take
    load.start(options_, rom_);
    ASSERT_TRUE(readable(load.finished_descriptor(), 30'000));
    load_outcome outcome;
    ASSERT_TRUE(load.take(outcome)) << "woken before it could be taken";
    ASSERT_TRUE(outcome.loaded) << outcome.failure.line;
    EXPECT_FALSE(readable(load.finished_descriptor(), 0)) << "still woken";
  }
}

TEST_F(image_load, nothing_started_is_nothing_to_take) {
  background_load load;
  load_outcome outcome;
  EXPECT_FALSE(load.running());
  EXPECT_FALSE(load.take(outcome));
  // One left running is waited for and closed (the sanitizers and the
  // memory check see any leak).
  background_load left;
  left.start(options_, rom_);
}

} // namespace
