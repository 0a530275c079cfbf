// The image as a tool opens it, whole or patched, and --catalogue's file.
#include "tools/rom_input.h"

#include "edit/image_info.h"

namespace tilepeek {

// Turns the words of --header and --mapping into choices, reads the catalogue and the image, and
// puts into words how the image was understood. A tool reads its catalogue first, since open_image
// needs the entries to load the image. The layout and mapping that come of it can then go to the
// two describe functions, which decide nothing themselves and only report the recorded evidence.
// Bad option words end in fail_usage and unreadable files in fail, so callers get usable values
// and check no error.
copier_header parse_header_choice(const std::string &value) {
  copier_header header = copier_header::detect;
  if (!copier_header_named(value, header))
    fail_usage(header_word_refusal(value));
  return header;
}

// Unlike tilepeek-mkrom's --mapping, this one also takes none, for an image to be read without a
// mapping.
mapping_kind parse_mapping_choice(const std::string &value) {
  return parse_choice<mapping_kind>(value, "--mapping",
                                    {{"lorom", mapping_kind::lorom},
                                     {"hirom", mapping_kind::hirom},
                                     {"exlorom", mapping_kind::exlorom},
                                     {"exhirom", mapping_kind::exhirom},
                                     {"none", mapping_kind::none}});
}

// The evidence picks the reason in brackets; no_header leaves the switch for the last line.
// FastROM is named only for a kind that maps.
std::string describe_mapping(const snes_mapping &mapping) {
  std::string line = mapping_name(mapping.kind);
  if (mapping.maps() && mapping.fastrom)
    line += ", FastROM";
  switch (mapping.evidence) {
  case mapping_evidence::option:
    return line + " (as --mapping says)";
  case mapping_evidence::catalogue:
    return line + " (as the catalogue's \"mapping\" says)";
  case mapping_evidence::header: {
    // Large enough: even with eight digits of map mode and sixteen of address the text is 78
    // characters and a terminator.
    char why[96];
    std::snprintf(why, sizeof why,
                  " (the map mode 0x%02X of the valid cartridge header at "
                  "0x%lX)",
                  unsigned{mapping.map_mode}, mapping.header_at);
    return line + why;
  }
  case mapping_evidence::no_header:
    break;
  }
  return line + " (no valid cartridge header; --mapping gives one)";
}

std::string describe_copier_header(const image_layout &layout,
                                   copier_header asked) {
  // A choice given by the user is reported as such, whatever the bytes suggest.
  switch (asked) {
  case copier_header::present:
    return "yes (as --header yes says)";
  case copier_header::absent:
    return "no (as --header no says; offsets are read 512 bytes earlier)";
  case copier_header::detect:
    break;
  }
  // Doubt is told before evidence, so a guessed layout is not presented as a finding.
  const std::string doubt = describe_layout_doubt(layout);
  if (!doubt.empty())
    return "taken to be there, as nothing tells: " + doubt +
           " (--header no if not)";
  // The pieces share one pair of brackets: yes and no open it, and either earlier or the text
  // itself closes it. A headerless checksum_found gives "no (a valid cartridge header stands where
  // an image without one has it; offsets are read 512 bytes earlier)".
  const std::string yes = "yes (512 bytes: ", no = "no (";
  const std::string earlier = "; offsets are read 512 bytes earlier)";
  switch (layout.evidence) {
  case header_evidence::header_size:
    return yes + "the size is a whole number of 32 KiB banks and 512)";
  case header_evidence::checksum_found:
    return layout.headerless
               ? no +
                     "a valid cartridge header stands where an image "
                     "without one has it" +
                     earlier
               : yes + "a valid cartridge header stands 512 bytes after "
                       "where an image without one has it)";
  case header_evidence::checksum_sum:
    return (layout.headerless ? no : yes) +
           "valid cartridge headers stand in both layouts, and this one's "
           "checksum is the image's sum" +
           (layout.headerless ? earlier : ")");
  case header_evidence::chosen:    // a layout made without detection
  case header_evidence::too_small: // the doubts, told above
  case header_evidence::banks_only:
  case header_evidence::neither_size:
  case header_evidence::both_pairs:
    break;
  }
  return layout.headerless ? "no (offsets are read 512 bytes earlier)"
                           : "yes (512 bytes)";
}

// Declared noreturn, which holds only as long as fail does not come back.
void refuse_file_size(const std::string &path, unsigned long long size) {
  fail(file_size_refusal(path, size));
}

catalogue read_catalogue_option(const std::string &path,
                                std::vector<file_identity> &inputs) {
  catalogue entries;
  std::string error;
  if (!read_catalogue_in_use(path, entries, inputs, error))
    fail(error);
  return entries;
}

image_in_use open_image(const image_request &request,
                        const catalogue &entries) {
  image_in_use image;
  load_failure failure;
  if (!load_image(request, entries, image, failure))
    fail(failure.line);
  // Comes after loading, as the layout is known only then; the request's patches decide how the
  // image is named in the warning.
  warn_about_layout(request.path, request.patches, image.layout);
  return image;
}

} // namespace tilepeek
