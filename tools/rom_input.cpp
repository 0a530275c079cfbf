// The image as a tool opens it, whole or patched, and --catalogue's file.
#include "tools/rom_input.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>

#include "edit/image_info.h"
#include "files/catalogue_file.h"
#include "files/whole_file.h"

namespace tilepeek {

namespace {

// A path as a message shows it: an empty one quoted, so that "cannot open
// '': ..." says what was given.
std::string shown_path(const std::string &path) {
  return path.empty() ? "''" : path;
}

} // namespace

rom_input::rom_input(const std::string &path, copier_header header) {
  struct stat st {}; // of the file opened, not of whatever the path names now
  file = open_rom_image(path.c_str(), header, &layout, &st);
  if (file == nullptr) {
    const int reason = errno;
    fail("cannot open " + shown_path(path) + ": " +
         (reason == EINVAL ? "not a regular file" : std::strerror(reason)));
  }
  identity = {st.st_dev, st.st_ino};
}

rom_input::~rom_input() { std::fclose(file); }

copier_header parse_header_choice(const std::string &value) {
  return parse_choice<copier_header>(value, "--header",
                                     {{"auto", copier_header::detect},
                                      {"yes", copier_header::present},
                                      {"no", copier_header::absent}});
}

mapping_kind parse_mapping_choice(const std::string &value) {
  return parse_choice<mapping_kind>(value, "--mapping",
                                    {{"lorom", mapping_kind::lorom},
                                     {"hirom", mapping_kind::hirom},
                                     {"exlorom", mapping_kind::exlorom},
                                     {"exhirom", mapping_kind::exhirom},
                                     {"none", mapping_kind::none}});
}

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
  switch (asked) {
  case copier_header::present:
    return "yes (as --header yes says)";
  case copier_header::absent:
    return "no (as --header no says; offsets are read 512 bytes earlier)";
  case copier_header::detect:
    break;
  }
  const std::string doubt = describe_layout_doubt(layout);
  if (!doubt.empty())
    return "taken to be there, as nothing tells: " + doubt +
           " (--header no if not)";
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

void refuse_file_size(const std::string &path, unsigned long long size) {
  fail("cannot read " + path + ": " + std::to_string(size) +
       " bytes is over the " + describe_whole_file_limit() +
       " the tools read whole; no cartridge is that large");
}

image_file read_image_file(const std::string &path) {
  image_file image;
  std::string error;
  struct stat st {};
  switch (read_regular_file(path, whole_file_limit, true, image.bytes, error,
                            &st)) {
  case file_read::read:
    image.identity = {st.st_dev, st.st_ino};
    return image;
  case file_read::too_large:
    refuse_file_size(path, static_cast<unsigned long long>(st.st_size));
  case file_read::failed:
    break;
  }
  fail("cannot open " + shown_path(path) + ": " + error);
}

whole_image read_whole_image(const std::string &path, copier_header header,
                             const std::vector<std::string> &patches,
                             const mapping_choice &mapping) {
  image_file file = read_image_file(path);
  refuse_patch_as_image(path, file.bytes.data(), file.bytes.size(),
                        patch_given_as::rom);
  whole_image image;
  image.bytes = std::move(file.bytes);
  image.inputs.push_back(file.identity);
  apply_patch_files(image.bytes, patches, image.applied, image.inputs);
  image.layout =
      layout_of_bytes(image.bytes.data(), image.bytes.size(), header);
  image.layout.mapping = chosen_mapping(image.layout.mapping, mapping);
  warn_about_layout(path, patches, image.layout);
  return image;
}

catalogue read_catalogue_option(const std::string &path,
                                std::vector<file_identity> &inputs) {
  if (path.empty())
    return builtin_catalogue();
  catalogue entries;
  std::string error;
  struct stat facts {};
  if (!read_catalogue_file(path, entries, error, &facts))
    fail(error);
  inputs.push_back({facts.st_dev, facts.st_ino});
  return entries;
}

namespace {

// The first bytes of the file behind `rom`'s stream, as far as they go,
// so that the file checked is the one opened.
std::vector<uint8_t> read_stream_head(const rom_input &rom, std::size_t count) {
  std::vector<uint8_t> head(count);
  seek_file_start(rom.view());
  head.resize(std::fread(head.data(), 1, count, rom.file));
  std::clearerr(rom.file);
  return head;
}

constexpr std::size_t longest_patch_magic = 5; // "PATCH"

} // namespace

image_source::image_source(const std::string &path, copier_header header,
                           const std::vector<std::string> &patches,
                           patch_given_as given,
                           const mapping_choice &mapping) {
  if (patches.empty()) {
    opened_ = std::make_unique<rom_input>(path, header);
    const std::vector<uint8_t> head =
        read_stream_head(*opened_, longest_patch_magic);
    refuse_patch_as_image(path, head.data(), head.size(), given);
    file = opened_->file;
    layout = opened_->layout;
    layout.mapping = chosen_mapping(layout.mapping, mapping);
    inputs.push_back(opened_->identity);
    warn_about_layout(path, {}, layout);
    return;
  }
  image_file image = read_image_file(path);
  inputs.push_back(image.identity);
  refuse_patch_as_image(path, image.bytes.data(), image.bytes.size(), given);
  apply_patch_files(image.bytes, patches, applied, inputs);
  patched_ = std::make_unique<memory_rom>(std::move(image.bytes), header);
  file = patched_->file();
  layout = patched_->layout();
  layout.mapping = chosen_mapping(layout.mapping, mapping);
  warn_about_layout(path, patches, layout);
}

std::vector<std::string>
image_source::unchecked_reach(const catalogue &entries) const {
  return unchecked_reach_of(applied, layout, entries);
}

} // namespace tilepeek
