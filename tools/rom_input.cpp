#include "tools/rom_input.h"

#include <cerrno>
#include <cstring>
#include <sys/stat.h>

#include "files/whole_file.h"
#include "rom/checksum.h"

namespace tilepeek {

namespace {

// The smallest file that can hold a cartridge header at 0x7FDC: one bank.
constexpr long smallest_telling_size = cartridge_bank;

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

const char *describe_copier_header(const image_layout &layout,
                                   copier_header asked) {
  switch (asked) {
  case copier_header::present:
    return "yes (as --header yes says)";
  case copier_header::absent:
    return "no (as --header no says; offsets are read 512 bytes earlier)";
  case copier_header::detect:
    break;
  }
  if (layout.headerless)
    return "no (offsets are read 512 bytes earlier)";
  if (layout.file_size < smallest_telling_size)
    return "cannot tell (the file is too small to hold a cartridge header); "
           "read as if it had one";
  if (layout.file_size % smallest_telling_size == copier_header_bytes)
    return "yes (512 bytes)";
  if (layout.file_size % smallest_telling_size == 0)
    return "taken to be there (the size is a whole number of 32 KiB banks, as "
           "without one, but no valid cartridge header stands at 0x7FDC or "
           "0xFFDC)";
  return "taken to be there (the size fits neither layout, and no valid "
         "cartridge header stands where a headerless image has one)";
}

namespace {

image_file read_image_bytes(const std::string &path, std::size_t limit,
                            bool whole) {
  image_file image;
  std::string error;
  struct stat st {};
  switch (read_regular_file(path, limit, whole, image.bytes, error, &st)) {
  case file_read::read:
    image.identity = {st.st_dev, st.st_ino};
    return image;
  case file_read::too_large:
    fail("cannot read " + path + ": " + std::to_string(st.st_size) +
         " bytes is over the " + describe_whole_file_limit() +
         " the tools read whole; no cartridge is that large");
  case file_read::failed:
    break;
  }
  fail("cannot open " + shown_path(path) + ": " + error);
}

} // namespace

image_file read_image_file(const std::string &path) {
  return read_image_bytes(path, largest_image_file, true);
}

image_file read_image_head(const std::string &path, std::size_t count) {
  return read_image_bytes(path, count, false);
}

std::unique_ptr<memory_rom>
read_patched_image(const std::string &rom_path, const std::string &patch_path,
                   patch_format format, copier_header header,
                   std::vector<file_identity> &inputs) {
  const image_file patch = read_image_file(patch_path);
  inputs.push_back(patch.identity);
  if (patch_format_of(patch.bytes.data(), patch.bytes.size()) != format)
    fail(
        patch_path + ": " +
        (format == patch_format::ips ? "not an IPS patch" : "not a BPS patch") +
        " (it does not start with \"" + patch_magic(format) + "\")");
  const image_file source = read_image_file(rom_path);
  std::vector<uint8_t> target;
  std::string error;
  if (!apply_patch(format, source.bytes, patch.bytes, target, error))
    fail(patch_path + ": " + error);
  return std::make_unique<memory_rom>(std::move(target), header);
}

image_source::image_source(const std::string &path, copier_header header)
    : opened_(std::make_unique<rom_input>(path, header)) {
  file = opened_->file;
  layout = opened_->layout;
  inputs.push_back(opened_->identity);
}

image_source::image_source(const std::string &path, copier_header header,
                           const std::string &patch_path, patch_format format)
    : patched_(read_patched_image(path, patch_path, format, header, inputs)) {
  file = patched_->file();
  layout = patched_->layout();
}

} // namespace tilepeek
