// What the export's commands share: the inputs no output may land on,
// warnings about the image, picture names, screens written, reports.
#pragma once

#include <initializer_list>
#include <string>
#include <vector>

#include "draw/screen_picture.h"
#include "files/output_files.h"
#include "tools/export/options.h"
#include "tools/rom_input.h"

namespace tilepeek::export_tool {

// The image operand ROM with --patch and --header, the catalogue in use
// with it (open_image).
image_in_use open_operand(const options &o);

// The files no output may land on: the image's, its patches', and the
// catalogue's.
std::vector<file_identity> inputs_of(const image_in_use &rom, const options &o);

// `dir` with one '/' at its end, as summaries name a directory.
std::string as_directory(const std::string &dir);

// A warning in `result` of how many of sprites first..last of `rom`'s
// catalogue lie partly or wholly outside it.
void warn_about_missing_sprites(const image_in_use &rom, int first, int last,
                                command_result &result);

// Holds in `result` what nothing could check about the patches applied:
// an IPS that changes the image's size or bytes past the catalogue.
void warn_about_unchecked_patches(const image_in_use &rom,
                                  command_result &result);

// An output name that must end in one of `extensions` (any case); checked
// after check_output, which has named anything odd about the path.
void check_picture_name(const std::string &out,
                        std::initializer_list<const char *> extensions,
                        const char *what);

// Writes the 640x480 screen `draw` makes as `out`: a .bmp by the viewer's
// screenshot writer, or a .png of the same pixels.
void write_screen(const std::string &out, bool force,
                  const screen_drawing &draw);

// Writes `text` to standard output a small piece at a time. After a
// failed write of a piece larger than its buffer, glibc's stream (2.36)
// counts the failure's -1 as a byte written and copies from past the end
// of the piece: a long report onto a full disk read past its string. A
// failed write is reported when standard output is closed.
void print_report(const std::string &text);

} // namespace tilepeek::export_tool
