#include "draw/sprite_pictures.h"

#include <algorithm>
#include <allegro.h>
#include <array>
#include <cerrno>
#include <cstring>
#include <new>
#include <optional>
#include <string>
#include <system_error>

#include "draw/page_layout.h"
#include "draw/page_renderer.h"
#include "files/ordered_jobs.h"
#include "rom/catalogue.h"
#include "rom/palette.h"
#include "rom/rom_file.h"
#include "rom/tiles.h"

namespace tilepeek {

namespace {

constexpr int label_height = 10; // 8-pixel font and a pixel above and below
constexpr int font_width = 8;    // the library's font, pixels a character
// Sprites a task of the sheet's work: enough to share the pool's overhead.
constexpr std::size_t sprites_a_task = 16;

// The largest sprite of the range, in pixels after scaling.
void measure_range(const sheet_request &request, int &width, int &height) {
  width = height = 0;
  for (int n = request.first; n <= request.last; ++n) {
    const sprite_entry *e = request.entries.find(n);
    if (e == nullptr)
      continue;
    width = std::max(width, e->width_tiles * tile_size * request.scale);
    height = std::max(height, e->height_tiles * tile_size * request.scale);
  }
}

grid_layout lay_out_sheet(const sheet_request &request) {
  int largest_w = 0, largest_h = 0;
  measure_range(request, largest_w, largest_h);
  return lay_out_grid(request.last - request.first + 1, request.columns,
                      largest_w, largest_h, number_digits(request.entries));
}

using rgba = std::array<uint8_t, 4>;

rgba background_at(sheet_background kind, int x, int y) {
  switch (kind) {
  case sheet_background::black:
    return {0, 0, 0, 255};
  case sheet_background::magenta:
    return {255, 0, 255, 255};
  case sheet_background::checker: // 8-pixel squares, as image editors show
    return ((x / 8 + y / 8) % 2) ? rgba{204, 204, 204, 255}
                                 : rgba{255, 255, 255, 255};
  case sheet_background::transparent:
    break;
  }
  return {0, 0, 0, 0};
}

} // namespace

sprite_image crop_sprite(FILE *rom_file, int number, int scale,
                         const catalogue &entries) {
  sprite_canvas canvas;
  int w = 0, h = 0;
  sprite_image image;
  load_sprite(rom_file, number, canvas, w, h, image.palette, entries);
  if (const sprite_entry *entry = entries.find(number))
    image.format = entry->format;
  image.width = w * tile_size * scale;
  image.height = h * tile_size * scale;
  image.indices.resize(static_cast<std::size_t>(image.width * image.height));
  for (int y = 0; y < image.height; ++y)
    for (int x = 0; x < image.width; ++x)
      image.indices[static_cast<std::size_t>(y * image.width + x)] =
          canvas.pixels[(y / scale) * canvas_width + x / scale];
  return image;
}

grid_layout lay_out_grid(int count, int columns, int picture_width,
                         int picture_height, int label_chars) {
  grid_layout l;
  l.count = std::max(count, 0);
  l.picture_width = picture_width;
  l.picture_height = picture_height;
  l.cell_width = std::max(picture_width, label_chars * font_width + 2);
  l.cell_height = picture_height + label_height;
  l.columns = std::max(1, std::min(columns, l.count));
  const int rows = (l.count + l.columns - 1) / l.columns;
  l.width = l.columns * (l.cell_width + 1) + 1; // 1-pixel gutters
  l.height = rows * (l.cell_height + 1) + 1;
  return l;
}

picture_grid::picture_grid(const grid_layout &layout,
                           sheet_background background)
    : layout_(layout) {
  if (static_cast<long long>(layout.width) * layout.height >
          sheet_pixel_limit ||
      layout.width <= 0 || layout.height <= 0)
    return;
  // The pixels first: if they cannot be had, nothing else is held.
  image_.pixels.resize(static_cast<std::size_t>(layout.width * layout.height) *
                       4);
  label_ = create_bitmap_ex(32, layout.cell_width, 8);
  if (label_ == nullptr)
    throw std::bad_alloc(); // the library's allocation; the pixels go too
  image_.width = layout.width;
  image_.height = layout.height;
  for (int y = 0; y < layout.height; ++y)
    for (int x = 0; x < layout.width; ++x)
      put(x, y, background_at(background, x, y).data());
}

picture_grid::~picture_grid() {
  if (label_ != nullptr)
    destroy_bitmap(label_);
}

void picture_grid::put(int x, int y, const uint8_t *colour) {
  std::memcpy(
      &image_.pixels[static_cast<std::size_t>(y * image_.width + x) * 4],
      colour, 4);
}

void picture_grid::cell_origin(int cell, int &x, int &y) const {
  x = 1 + (cell % layout_.columns) * (layout_.cell_width + 1);
  y = 1 + (cell / layout_.columns) * (layout_.cell_height + 1);
}

void picture_grid::place(int cell, int width, int height,
                         const uint8_t *rgba_pixels) {
  if (!ready() || cell < 0 || cell >= layout_.count ||
      width > layout_.picture_width || height > layout_.picture_height)
    return;
  int cx = 0, cy = 0;
  cell_origin(cell, cx, cy);
  // Pictures stand centred on their labels, so small ones sit by their
  // labels in cells made for the largest.
  const int sx = cx + (layout_.cell_width - width) / 2;
  const int sy = cy + layout_.picture_height - height;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const uint8_t *c =
          rgba_pixels + static_cast<std::size_t>(y * width + x) * 4;
      if (c[3] != 0) // transparent shows the background
        put(sx + x, sy + y, c);
    }
}

void picture_grid::label(int cell, const std::string &text) {
  if (!ready() || cell < 0 || cell >= layout_.count)
    return;
  int cx = 0, cy = 0;
  cell_origin(cell, cx, cy);
  // White on black as in the viewer, centred under the cell.
  const int white = makecol32(255, 255, 255);
  clear_to_color(label_, makecol32(255, 0, 255));
  const int text_w = text_length(font, text.c_str());
  const int lx = (layout_.cell_width - text_w) / 2;
  textout_ex(label_, font, text.c_str(), lx, 0, white, makecol32(0, 0, 0));
  for (int y = 0; y < 8; ++y)
    for (int x = std::max(0, lx - 1);
         x < std::min(layout_.cell_width, lx + text_w + 1); ++x) {
      const uint8_t v = getpixel(label_, x, y) == white ? 255 : 0;
      const uint8_t grey[4] = {v, v, v, 255};
      put(cx + x, cy + layout_.picture_height + 1 + y, grey);
    }
}

rgba_image picture_grid::take() { return std::move(image_); }

void measure_sheet(const sheet_request &request, int &width, int &height) {
  const grid_layout l = lay_out_sheet(request);
  width = l.width;
  height = l.height;
}

namespace {

template <typename Palette>
rgba_image colour_indices(const sprite_image &sprite, const Palette &colours,
                          unsigned mask) {
  rgba_image picture;
  picture.width = sprite.width;
  picture.height = sprite.height;
  picture.pixels.resize(sprite.indices.size() * 4);
  for (std::size_t p = 0; p < sprite.indices.size(); ++p) {
    const unsigned i = sprite.indices[p] & mask;
    uint8_t *c = &picture.pixels[p * 4];
    c[0] = colours[i].r;
    c[1] = colours[i].g;
    c[2] = colours[i].b;
    c[3] = i == 0 ? 0 : 255; // colour 0 is transparent
  }
  return picture;
}

} // namespace

rgba_image colour_sprite(const sprite_image &sprite,
                         const rgb_palette &colours) {
  return colour_indices(sprite, colours, 0x0Fu);
}

rgba_image colour_sprite(const sprite_image &sprite,
                         const wide_rgb_palette &colours) {
  return colour_indices(sprite, colours, 0xFFu);
}

namespace {

// Decodes and places every cell of the sheet; throws what
// rom_stream_pool::borrow throws when a stream cannot be had, and
// std::bad_alloc without memory for a sprite.
void compose_cells(picture_grid &grid, rom_stream_pool &streams,
                   const sheet_request &request, int jobs) {
  run_in_order(
      jobs, static_cast<std::size_t>(request.last - request.first + 1),
      sprites_a_task,
      [&](std::size_t k) {
        FILE *stream = streams.borrow();
        const sprite_image sprite =
            crop_sprite(stream, request.first + static_cast<int>(k),
                        request.scale, request.entries);
        const wide_rgb_palette colours = load_full_palette_at(
            stream, request.entries.palette_offset(sprite.palette),
            facts_of(sprite.format).colours);
        streams.give_back(stream);
        return colour_sprite(sprite, colours);
      },
      [&](std::size_t k, const rgba_image &picture) {
        const int cell = static_cast<int>(k);
        grid.place(cell, picture.width, picture.height, picture.pixels.data());
        grid.label(cell, std::to_string(request.first + cell));
        return true;
      });
}

} // namespace

rgba_image compose_sheet(FILE *rom_file, const sheet_request &request,
                         int jobs) {
  if (request.first < 0 || request.last < request.first ||
      request.last >= request.entries.count() || request.columns < 1 ||
      request.scale < 1)
    return {};
  picture_grid grid(lay_out_sheet(request), request.background);
  if (!grid.ready())
    return {};
  // The pictures are decoded and coloured on the workers, each with a
  // stream of its own; placing and labelling (the library's font) stay on
  // this thread, in number order.
  int failed = 0;
  {
    rom_stream_pool streams(rom_file);
    try {
      compose_cells(grid, streams, request, jobs);
    } catch (const std::system_error &e) {
      failed = e.code().value(); // a stream could not be had
    }
  } // the twins closed before errno is told
  if (failed != 0) {
    errno = failed;
    return {};
  }
  return grid.take();
}

rgba_image compose_sheet(FILE *rom_file, const sheet_request &request) {
  return compose_sheet(rom_file, request, 1);
}

} // namespace tilepeek
