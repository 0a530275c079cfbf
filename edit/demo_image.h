// Synthetic ROM images for tests and demos: the real cartridge image is not
// ours to ship. Pure byte work; no files, no graphics.
#pragma once

#include <cstddef>
#include <cstdint>
#include <random>
#include <vector>

#include "rom/layout.h"
#include "rom/random_image.h"

namespace tilepeek {

// 1.5 MiB of cartridge, which holds the whole catalogue (it ends at
// 0x1547C0) and the palette area; the demo image has it behind a copier
// header.
constexpr long demo_cartridge_size = 0x180000;
constexpr std::size_t demo_image_size =
    static_cast<std::size_t>(with_copier_header(demo_cartridge_size));

// The demo image, `size` bytes: every catalogue sprite framed in colour 1
// over a gradient of colours 2..13, with its own catalogue number in
// colour 15 (shadow 14) drawn in demo_digit_glyphs, as large as fits; the
// palettes of all seven palette numbers filled with distinct hues. Sprites
// or palettes that do not fit in `size` are cut off where the image ends.
std::vector<uint8_t> make_demo_image(std::size_t size = demo_image_size);

// The demo image's digits, 3 pixels by 5, '#' set. Each glyph spans its
// whole 3x5 box and is one 8-connected shape, so a reader can find it.
constexpr int glyph_width = 3;
constexpr int glyph_height = 5;
// clang-format off
constexpr const char *demo_digit_glyphs[10][glyph_height] = {
    {"###", "#.#", "#.#", "#.#", "###"}, // 0
    {"##.", ".#.", ".#.", ".#.", "###"}, // 1
    {"###", "..#", "###", "#..", "###"}, // 2
    {"###", "..#", ".##", "..#", "###"}, // 3
    {"#.#", "#.#", "###", "..#", "..#"}, // 4
    {"###", "#..", "###", "..#", "###"}, // 5
    {"###", "#..", "###", "#.#", "###"}, // 6
    {"###", "..#", "..#", ".#.", ".#."}, // 7
    {"###", "#.#", "###", "#.#", "###"}, // 8
    {"###", "#.#", "###", "..#", "###"}, // 9
};
// clang-format on

// Demo colour indices.
constexpr uint8_t demo_frame_colour = 1;
constexpr uint8_t demo_gradient_first = 2;
constexpr uint8_t demo_gradient_last = 13;
constexpr uint8_t demo_shadow_colour = 14;
constexpr uint8_t demo_text_colour = 15;

} // namespace tilepeek
