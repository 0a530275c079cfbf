// Catalogue files: the JSON that tells the tools where another image
// keeps its sprites and palettes (docs/catalogue-format.md, its schema
// docs/catalogue.schema.json), read as untrusted input and written
// normalised. The atlas `tilepeek-export sprites` writes (catalogue.json)
// reads as one too.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <vector>

#include "rom/catalogue.h"
#include "rom/layout.h"

namespace tilepeek {

// The largest catalogue file read, in bytes (16 MiB): room for the atlas
// of a catalogue of the most sprites, about 190 bytes a sprite.
constexpr std::size_t catalogue_file_limit = std::size_t{16} << 20;

// The largest offset a catalogue holds: 32 bits, far past the largest
// image the tools read.
constexpr long largest_catalogue_offset = 0xFFFFFFFFL;

// How deep a catalogue's text may nest: a catalogue file needs 5 levels
// (the catalogue, its blocks, a block, its pointers, a pointer); a few
// more leave room for keys to come. Deeper text is refused as it is read.
constexpr std::size_t deepest_catalogue = 8;

// The most keys one object of a catalogue may have: a sprite has at most
// ten, and this bounds what reading an object keeps.
constexpr std::size_t largest_catalogue_keys = 1024;

// The most packed blocks a catalogue lists, and pointers a block has.
constexpr std::size_t largest_catalogue_blocks = 4096;
constexpr std::size_t largest_block_pointers = 256;

// The longest string or number in a catalogue's text, in bytes (64 KiB):
// a longer one is refused as it is read, before it is gathered whole.
constexpr std::size_t largest_catalogue_value = std::size_t{64} << 10;

// Reads catalogue text `text` into `out`, in one streaming pass that
// keeps only what the catalogue is made of. Either a catalogue file
// ("format": "tilepeek-catalogue", "version": 1) or an export atlas (no
// "format"; each sprite's palette_offset, the offsets counted as its
// "copier_header" says, and each sprite's "file" in `out.files` when the
// atlas names them). Keys it does not know are ignored. Numbers are told
// by value, as JSON Schema tells them: 2.0 is 2, -0 is 0. Returns false
// with `error` set to one printable line without the file's name: "line
// L, column C: ..." for text that is not JSON or is cut short, nests
// deeper than deepest_catalogue, repeats a key in one object or has an
// object of over largest_catalogue_keys keys; "sprite N: key "K": ..." or
// "key "K": ..." for a missing key, a wrong type or a value out of range,
// any value quoted cut to 32 characters.
bool parse_catalogue(std::string_view text, catalogue &out, std::string &error);

// Reads the regular file `path` (never waiting on a FIFO; at most
// catalogue_file_limit bytes) and parses it. Returns false with `error`
// set to one line that starts with the file's name. `*facts` (if not
// null) gets the file's fstat, as read_regular_file gives it.
bool read_catalogue_file(const std::string &path, catalogue &out,
                         std::string &error, struct stat *facts = nullptr);

// Reads the offsets `entries` gives as SNES addresses (its `addresses`)
// to catalogue offsets in the image laid out as `layout`, with the
// mapping it has (image_layout::offset_of_address), and empties the list.
// False with `error` set to "sprite N: key "rom_offset": $00:1234 lies in
// no ROM under lorom" (or "palette P: ...") for the first address that
// reads to no byte of the image, or that names one under no mapping.
bool resolve_catalogue_addresses(catalogue &entries, const image_layout &layout,
                                 std::string &error);

// What relocate found for one sprite, written beside its entry.
struct sprite_note {
  std::string relocation;    // its class ("moved"); "" writes nothing
  std::vector<long> also_at; // other offsets where it lies whole
  long also_at_count = 0;    // all of them, when also_at lists only some
};

// The catalogue file of `entries`: format, version, its name, image and
// mapping if it has them, the palettes, its blocks if it has any (one a
// line, the room only where the catalogue gave it), then one sprite a
// line (a sprite in a block by its block and block_offset), every offset
// as a hex string ("0x110200") and the image's CRC-32 as eight hex
// digits. Each sprite whose offset has an address in `layout` carries
// it as "snes_address" ("$A2:8200") after its rom_offset, which reading
// ignores. With
// `notes` (one a sprite, or none), each sprite's note goes in keys of its
// own, "relocation", "also_at" and, when also_at_count is more than
// also_at lists, "also_at_count", which reading ignores; and each block's
// of `block_notes` (one a block, or none), its class, in "relocation"
// after its pointers, which reading ignores too. Cannot fail.
std::string format_catalogue(const catalogue &entries,
                             const std::vector<sprite_note> &notes = {},
                             const image_layout &layout = {},
                             const std::vector<std::string> &block_notes = {});

} // namespace tilepeek
