#include "tools/rom_input.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <sys/stat.h>

#include "edit/image_info.h"
#include "files/catalogue_file.h"
#include "files/printable.h"
#include "files/whole_file.h"
#include "patch/bps.h"
#include "rom/checksum.h"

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

patch_format patch_format_named(const std::string &path) {
  return has_extension(path, ".ips")   ? patch_format::ips
         : has_extension(path, ".bps") ? patch_format::bps
                                       : patch_format::none;
}

void add_patch_option(std::vector<std::string> &patches,
                      const std::string &value) {
  if (patch_format_named(value) == patch_format::none)
    fail_usage("--patch takes an IPS or BPS patch named .ips or .bps, not '" +
               value + "'");
  if (patches.size() >= largest_patch_count)
    fail_usage("--patch may be given at most " +
               std::to_string(largest_patch_count) + " times");
  patches.push_back(value);
}

namespace {

const char *format_name(patch_format format) {
  return format == patch_format::ips ? "IPS" : "BPS";
}

std::string byte_count(std::size_t n) {
  return std::to_string(n) + (n == 1 ? " byte" : " bytes");
}

} // namespace

void apply_patch_files(std::vector<uint8_t> &image,
                       const std::vector<std::string> &paths,
                       std::vector<applied_patch> &applied,
                       std::vector<file_identity> &inputs) {
  for (std::size_t k = 0; k < paths.size(); ++k) {
    const std::string &path = paths[k];
    const std::string after =
        k == 0 ? "" : " (applied after " + paths[k - 1] + ")";
    const patch_format format = patch_format_named(path);
    const image_file patch = read_image_file(path);
    inputs.push_back(patch.identity);
    if (patch.bytes.empty())
      fail(path + ": the file is empty, not " +
           (format == patch_format::ips ? "an IPS" : "a BPS") + " patch");
    if (patch_format_of(patch.bytes.data(), patch.bytes.size()) != format)
      fail(path + ": not " +
           (format == patch_format::ips ? "an IPS" : "a BPS") +
           " patch (it does not start with \"" + patch_magic(format) + "\")");
    applied_patch done;
    done.path = path;
    done.format = format;
    done.size_before = image.size();
    std::string error;
    if (!apply_patch_in_place(format, image, patch.bytes, done.changed_end,
                              error))
      fail(path + ": " + error + after);
    done.size_after = image.size();
    if (format == patch_format::bps)
      done.source_crc32 =
          bps_source_crc32(patch.bytes.data(), patch.bytes.size());
    applied.push_back(done);
  }
}

whole_image read_whole_image(const std::string &path, copier_header header,
                             const std::vector<std::string> &patches) {
  image_file file = read_image_file(path);
  refuse_patch_as_image(path, file.bytes.data(), file.bytes.size(),
                        patch_given_as::rom);
  whole_image image;
  image.bytes = std::move(file.bytes);
  image.inputs.push_back(file.identity);
  apply_patch_files(image.bytes, patches, image.applied, image.inputs);
  image.layout =
      layout_of_bytes(image.bytes.data(), image.bytes.size(), header);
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

std::string describe_unchecked_reach(const applied_patch &patch,
                                     const image_layout &layout,
                                     const catalogue &entries) {
  if (patch.format != patch_format::ips)
    return "";
  if (patch.size_after != patch.size_before)
    return std::string(patch.size_after > patch.size_before ? "grows"
                                                            : "shrinks") +
           " the image from " + byte_count(patch.size_before) + " to " +
           byte_count(patch.size_after);
  const long end = layout.file_offset(catalogue_end(entries));
  if (end >= 0 && patch.changed_end &&
      *patch.changed_end > static_cast<std::size_t>(end))
    return "changes bytes up to " + byte_count(*patch.changed_end) +
           " into the image, past the end of the catalogue at " +
           byte_count(static_cast<std::size_t>(end));
  return "";
}

std::string describe_applied_patch(const applied_patch &patch,
                                   const image_layout &layout,
                                   const catalogue &entries) {
  std::string text = patch.path + " (" + format_name(patch.format);
  if (patch.format == patch_format::bps) {
    char crc[9];
    std::snprintf(crc, sizeof crc, "%08lx",
                  static_cast<unsigned long>(patch.source_crc32));
    text += std::string("; its source CRC-32 ") + crc + " matched";
  }
  const std::string reach = describe_unchecked_reach(patch, layout, entries);
  if (!reach.empty())
    text += "; it " + reach;
  return text + ")";
}

void refuse_patch_as_image(const std::string &path, const uint8_t *head,
                           std::size_t size, patch_given_as given) {
  const patch_format format = patch_format_of(head, size);
  if (format == patch_format::none)
    return;
  const std::string what =
      format == patch_format::ips ? "an IPS patch" : "a BPS patch";
  const std::string extension = format == patch_format::ips ? "ips" : "bps";
  switch (given) {
  case patch_given_as::rom:
    fail(path + ": it is " + what + ", not an image; give the image as " +
         "ROM and this file with --patch");
  case patch_given_as::diff_old:
    fail(path + ": it is " + what + ", not an image; give it as NEW, or " +
         "apply it to OLD with --patch");
  case patch_given_as::diff_new:
    break;
  }
  fail(path + ": it is " + what + ", not an image; name it ." + extension +
       " to apply it");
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
                           patch_given_as given) {
  if (patches.empty()) {
    opened_ = std::make_unique<rom_input>(path, header);
    const std::vector<uint8_t> head =
        read_stream_head(*opened_, longest_patch_magic);
    refuse_patch_as_image(path, head.data(), head.size(), given);
    file = opened_->file;
    layout = opened_->layout;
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
  warn_about_layout(path, patches, layout);
}

std::vector<std::string>
image_source::unchecked_reach(const catalogue &entries) const {
  return unchecked_reach_of(applied, layout, entries);
}

std::vector<std::string>
unchecked_reach_of(const std::vector<applied_patch> &applied,
                   const image_layout &layout, const catalogue &entries) {
  std::vector<std::string> notes;
  for (const applied_patch &patch : applied) {
    const std::string reach = describe_unchecked_reach(patch, layout, entries);
    if (!reach.empty())
      notes.push_back(patch.path + " " + reach);
  }
  return notes;
}

void warn_about_unchecked_patches(const std::vector<applied_patch> &applied,
                                  const image_layout &layout,
                                  const catalogue &entries) {
  for (const std::string &note : unchecked_reach_of(applied, layout, entries))
    warn_at_end(note + "; an IPS patch carries no checksum to show which image "
                       "it is for");
}

void warn_about_layout(const std::string &path,
                       const std::vector<std::string> &patches,
                       const image_layout &layout) {
  const std::string line =
      layout_warning(printable(path), !patches.empty(), layout);
  if (!line.empty())
    warn_at_end(line);
}

void warn_about_differing_layouts(const std::string &first,
                                  const image_layout &first_layout,
                                  const std::string &second,
                                  const image_layout &second_layout) {
  if (first_layout.headerless == second_layout.headerless)
    return;
  const std::string &flat = first_layout.headerless ? first : second;
  const std::string &headered = first_layout.headerless ? second : first;
  warn_at_end(printable(flat) + " is read without a copier header and " +
              printable(headered) +
              " with one, so each catalogue offset lies 512 bytes apart in "
              "the two files (if not so, --header yes or no reads both "
              "alike)");
}

} // namespace tilepeek
