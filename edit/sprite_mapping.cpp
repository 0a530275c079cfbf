#include "edit/sprite_mapping.h"

#include <algorithm>
#include <cstring>

#include "files/palette_file.h"
#include "rom/catalogue.h"
#include "rom/tiles.h"

namespace tilepeek {

namespace {

std::string position(int x, int y) {
  return "(" + std::to_string(x) + ", " + std::to_string(y) + ")";
}

// Whether index i (0..colours-1) of `palette` shows `colour`; black also
// matches index 0, which the viewer draws black.
bool index_matches(const wide_colour_words &palette, int i, uint16_t colour) {
  return i == 0 ? colour == 0 : palette[i] == colour;
}

// Whether any of the first `colours` indices of `palette` show `colour`.
bool any_index_matches(const wide_colour_words &palette, int colours,
                       uint16_t colour) {
  for (int i = 0; i < colours; ++i)
    if (index_matches(palette, i, colour))
      return true;
  return false;
}

// The index a pixel of `colour` takes among the first `colours` of
// `palette` that show it: its current one if among them, else the lowest
// but 0, else 0.
uint8_t choose_index(const wide_colour_words &palette, int colours,
                     uint16_t colour, uint8_t current) {
  if (current < colours && index_matches(palette, current, colour))
    return current;
  for (int i = 1; i < colours; ++i)
    if (palette[i] == colour)
      return static_cast<uint8_t>(i);
  return 0;
}

// True when every index but 0 among `used` is an opaque entry of the
// picture's palette that rounds to `palette`'s.
bool palette_agrees(const png_input &picture, const std::vector<uint8_t> &used,
                    const wide_colour_words &palette, int colours) {
  for (uint8_t i : used) {
    if (i == 0)
      continue;
    if (i >= colours || i >= picture.palette.size() ||
        (i < picture.palette_alpha.size() && picture.palette_alpha[i] != 255) ||
        round_colour(picture.palette[i]) != palette[i])
      return false;
  }
  return true;
}

} // namespace

bool check_sprite_picture_size(const sprite_entry &entry, int number, int width,
                               int height, int &scale, std::string &error) {
  const int w = entry.width_tiles * tile_size;
  const int h = entry.height_tiles * tile_size;
  if (width > 0 && height > 0 && width % w == 0 && height % h == 0 &&
      width / w == height / h && width / w <= import_largest_scale) {
    scale = width / w;
    return true;
  }
  error = "the picture is " + std::to_string(width) + "x" +
          std::to_string(height) + " pixels; sprite " + std::to_string(number) +
          " is " + std::to_string(w) + "x" + std::to_string(h) +
          " (or that times 2 to 8, as export --scale writes)";
  return false;
}

namespace {

// Every k x k block of `picture` one colour (one index, when indexed):
// else false with `error` naming the block and the pixel that differs.
// Fully transparent pixels are all colour 0, whatever colour an editor
// left under them.
bool check_blocks(const png_input &picture, int w, int h, int k,
                  std::string &error) {
  const std::size_t pw = static_cast<std::size_t>(picture.width);
  const auto same = [&](std::size_t a, std::size_t b) {
    if (picture.indexed)
      return picture.indices[a] == picture.indices[b];
    const uint8_t *pa = &picture.rgba[a * 4], *pb = &picture.rgba[b * 4];
    return (pa[3] == 0 && pb[3] == 0) || std::memcmp(pa, pb, 4) == 0;
  };
  for (int by = 0; by < h && k > 1; ++by)
    for (int bx = 0; bx < w; ++bx) {
      const std::size_t corner = static_cast<std::size_t>(by * k) * pw +
                                 static_cast<std::size_t>(bx * k);
      for (int y = 0; y < k; ++y)
        for (int x = 0; x < k; ++x) {
          const std::size_t p = corner + static_cast<std::size_t>(y) * pw +
                                static_cast<std::size_t>(x);
          if (!same(p, corner)) {
            error = "the " + std::to_string(k) + "x" + std::to_string(k) +
                    " block at " + position(bx * k, by * k) +
                    " is not one colour: pixel " +
                    position(bx * k + x, by * k + y) + " differs";
            return false;
          }
        }
    }
  return true;
}

// An indexed picture's indices at `samples` into `indices`; `kept` when
// its palette agrees with the sprite's (the set one or the image's), so
// that they stand as they are. False with `error` for an index past the
// picture's palette.
bool take_indices(const png_input &picture,
                  const std::vector<std::size_t> &samples,
                  const sprite_target &target, std::vector<uint8_t> &indices,
                  bool &kept, std::string &error) {
  const std::size_t pw = static_cast<std::size_t>(picture.width);
  std::vector<uint8_t> used;
  bool seen[256] = {};
  for (std::size_t p = 0; p < samples.size(); ++p) {
    const uint8_t i = picture.indices[samples[p]];
    if (i >= picture.palette.size()) {
      // No colour at all: libpng would show it black, which is no
      // reason to take it as colour 0.
      const std::size_t at = samples[p];
      error = "pixel " +
              position(static_cast<int>(at % pw), static_cast<int>(at / pw)) +
              " is index " + std::to_string(i) + ", past the picture's " +
              std::to_string(picture.palette.size()) + "-colour palette";
      return false;
    }
    if (i >= target.colours) {
      const std::size_t at = samples[p];
      error = "pixel " +
              position(static_cast<int>(at % pw), static_cast<int>(at / pw)) +
              " is index " + std::to_string(i) + ", past the sprite's " +
              std::to_string(target.colours) + " colours";
      return false;
    }
    indices[p] = i;
    if (!seen[i])
      used.push_back(i);
    seen[i] = true;
  }
  kept = palette_agrees(picture, used, target.set_palette, target.colours) ||
         palette_agrees(picture, used, target.image_palette, target.colours);
  return true;
}

// The pixels at `samples` mapped by colour: first which palette holds
// them, then each pixel's index. False with `error` for the first pixel
// that cannot be mapped.
bool map_by_colour(const png_input &picture,
                   const std::vector<std::size_t> &samples,
                   const sprite_target &target, int k,
                   std::vector<uint8_t> &indices, std::string &error) {
  const std::size_t count = samples.size();
  const int w = target.width;
  std::vector<uint16_t> colours(count);
  std::size_t first_half_alpha = count, first_not_set = count;
  bool all_in_image = true;
  for (std::size_t p = 0; p < count; ++p) {
    const uint8_t *px = &picture.rgba[samples[p] * 4];
    if (px[3] == 0)
      continue;
    if (px[3] != 255) {
      first_half_alpha = std::min(first_half_alpha, p);
      continue;
    }
    colours[p] = round_colour({px[0], px[1], px[2]});
    if (!any_index_matches(target.set_palette, target.colours, colours[p]))
      first_not_set = std::min(first_not_set, p);
    if (!any_index_matches(target.image_palette, target.colours, colours[p]))
      all_in_image = false;
  }
  const bool use_set = first_not_set == count;
  const bool use_image = !use_set && all_in_image;
  const std::size_t bad =
      std::min(first_half_alpha, use_set || use_image ? count : first_not_set);
  if (bad < count) {
    const uint8_t *px = &picture.rgba[samples[bad] * 4];
    const int x = static_cast<int>(bad % static_cast<std::size_t>(w)) * k;
    const int y = static_cast<int>(bad / static_cast<std::size_t>(w)) * k;
    error = "pixel " + position(x, y) + " is " +
            format_hex_colour({px[0], px[1], px[2]}) + ", alpha " +
            std::to_string(px[3]) +
            (px[3] != 255 ? ": only alpha 0 (colour 0) or 255 can be imported"
                          : ": not a colour of palette " +
                                std::to_string(target.palette));
    return false;
  }
  const wide_colour_words &palette =
      use_set ? target.set_palette : target.image_palette;
  for (std::size_t p = 0; p < count; ++p) {
    const uint8_t alpha = picture.rgba[samples[p] * 4 + 3];
    indices[p] = alpha == 0 ? 0
                            : choose_index(palette, target.colours, colours[p],
                                           target.current[p]);
  }
  return true;
}

} // namespace

bool map_sprite_picture(const png_input &picture, const sprite_target &target,
                        std::vector<uint8_t> &indices, std::string &error) {
  const int w = target.width, h = target.height;
  const std::size_t count =
      static_cast<std::size_t>(w) * static_cast<std::size_t>(h);
  if (w <= 0 || h <= 0 || target.current.size() != count ||
      picture.width % w != 0 || picture.height % h != 0 ||
      picture.width / w != picture.height / h) {
    error = "the picture is " + std::to_string(picture.width) + "x" +
            std::to_string(picture.height) + " pixels, not a multiple of " +
            std::to_string(w) + "x" + std::to_string(h);
    return false;
  }
  const int k = picture.width / w;
  const std::size_t pw = static_cast<std::size_t>(picture.width);
  const std::size_t all = pw * static_cast<std::size_t>(picture.height);
  if (picture.rgba.size() != all * 4 ||
      (picture.indexed && picture.indices.size() != all)) {
    error = "the picture's pixels do not fill its size";
    return false;
  }
  if (!check_blocks(picture, w, h, k, error))
    return false;
  // One sample a block: its top-left pixel.
  std::vector<std::size_t> samples(count);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      samples[static_cast<std::size_t>(y * w + x)] =
          static_cast<std::size_t>(y * k) * pw +
          static_cast<std::size_t>(x * k);

  indices.assign(count, 0);
  bool kept = false;
  if (picture.indexed &&
      !take_indices(picture, samples, target, indices, kept, error))
    return false;
  return kept || map_by_colour(picture, samples, target, k, indices, error);
}

} // namespace tilepeek
