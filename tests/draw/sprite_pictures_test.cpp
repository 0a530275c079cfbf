#include "draw/sprite_pictures.h"

#include <cerrno>
#include <cstdio>
#include <gtest/gtest.h>
#include <vector>

#include "edit/demo_image.h"
#include "rom/catalogue.h"
#include "rom/layout.h"
#include "rom/rom_file.h"
#include "tests/support/allegro_env.h"

using namespace tilepeek;

namespace {

const testing::Environment *const allegro_env =
    testing::AddGlobalTestEnvironment(new allegro_without_display);

// A sheet whose sprites cannot all be read comes back empty, as one too
// large does: a plain stdio stream has no twins for the other threads.
// The image's own stream gives the whole sheet on the same threads, and
// errno tells the reason apart from a lack of memory.
TEST(compose_sheet, a_stream_without_twins_gives_an_empty_sheet) {
  std::vector<uint8_t> image = make_demo_image();
  const sheet_request all{0, catalogue_size - 1,      16,
                          1, sheet_background::black, builtin_catalogue()};
  int width = 0, height = 0;
  measure_sheet(all, width, height);

  FILE *own =
      open_rom_memory(image.data(), layout_of_bytes(image.data(), image.size(),
                                                    copier_header::detect));
  ASSERT_NE(own, nullptr);
  const rgba_image whole = compose_sheet(own, all, 8);
  std::fclose(own);
  EXPECT_EQ(whole.width, width);
  EXPECT_EQ(whole.height, height);
  EXPECT_EQ(whole.pixels.size(), static_cast<std::size_t>(width) *
                                     static_cast<std::size_t>(height) * 4);

  FILE *plain = fmemopen(image.data(), image.size(), "rb");
  ASSERT_NE(plain, nullptr);
  rgba_image none;
  errno = 0;
  EXPECT_NO_THROW(none = compose_sheet(plain, all, 8));
  const int why = errno; // not a lack of memory: a stream made elsewhere
  std::fclose(plain);
  EXPECT_TRUE(none.pixels.empty());
  EXPECT_EQ(why, EINVAL);
}

} // namespace
