// What tilepeek-import's parts share: the options read from its command
// line, the outputs' kinds, and the steps its run takes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "edit/import_plan.h"
#include "files/output_set.h"
#include "options/option_table.h"
#include "rom/catalogue.h"
#include "rom/layout.h"
#include "tools/cli.h"
#include "tools/rom_input.h"

namespace tilepeek::import_tool {

// The outputs, in the order they are reported.
enum class output_kind { image, ips_patch, bps_patch };

// The output's kind as messages name it ("IPS patch").
constexpr const char *kind_name(output_kind kind) {
  return kind == output_kind::image       ? "image"
         : kind == output_kind::ips_patch ? "IPS patch"
                                          : "BPS patch";
}

// --force, --header, --patch and --jobs as the export reads them too.
struct import_options : shared_settings {
  std::string rom_path, sprites_dir, palettes;
  std::vector<std::pair<output_kind, std::string>> named; // kind, path
  std::string catalogue_path;    // --catalogue; "" for the built-in one
  std::vector<std::string> free; // --free, as given
};

// --free's ranges, read once the image is laid out as `layout`: START-END,
// each an offset as the catalogue counts them or an SNES address, END
// after START and at most the image's end; a usage error otherwise.
std::vector<free_range> read_free_ranges(const import_options &o,
                                         const image_layout &layout);

// The importer's table: its options and operands, the one source of its
// parse, help, man page SYNOPSIS and OPTIONS, and completion.
const program_table &import_program();

// The options `argv` gives; `answered` when --help or --version has
// been answered and the tool is to end with 0.
import_options read_options(int argc, char **argv, bool &answered);

// No two outputs under one name, each named for its kind.
void check_output_names(const import_options &o);

// Each output is written in full before any takes its name, so that a
// full disk leaves none of them; a publish that still fails takes back
// the names already given and puts back the files they replaced, and so
// does `outputs` until it is complete.
void write_outputs(const import_options &o, const std::vector<uint8_t> &before,
                   const std::vector<uint8_t> &after, output_set &outputs);

// What was done over `before` (ROM with its patches), after a line for
// each patch applied.
void report(const import_plan &plan, const std::vector<uint8_t> &before,
            const std::vector<applied_patch> &applied,
            const image_layout &layout, const catalogue &entries,
            const std::string &checksum_note);

// The summary in the order the options name the outputs, for a run that
// names any.
std::string summarise(const import_options &o);

} // namespace tilepeek::import_tool
