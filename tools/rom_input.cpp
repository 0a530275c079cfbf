#include "tools/rom_input.h"

#include <cerrno>
#include <cstring>
#include <sys/stat.h>

#include "files/whole_file.h"
#include "rom/checksum.h"

namespace {

// The smallest file that can hold a cartridge header at 0x7FDC: one bank.
constexpr long smallest_telling_size = 0x8000;

} // namespace

rom_input::rom_input(const std::string &path, copier_header header) {
  struct stat st {}; // of the file opened, not of whatever the path names now
  file = open_rom_image(path.c_str(), header, &headerless, &st);
  if (file == nullptr)
    fail("cannot open " + path + ": " +
         (errno == EINVAL ? "not a regular file" : std::strerror(errno)));
  size = static_cast<long>(st.st_size);
  identity = {st.st_dev, st.st_ino};
}

rom_input::~rom_input() { std::fclose(file); }

coverage rom_input::covers(long offset, long length) const {
  const long begin = file_offset(offset);
  if (begin >= 0 && begin + length <= size)
    return coverage::whole;
  if (begin + length <= 0 || begin >= size)
    return coverage::none;
  return coverage::part;
}

copier_header parse_header_choice(const std::string &value) {
  return parse_choice<copier_header>(value, "--header",
                                     {{"auto", copier_header::detect},
                                      {"yes", copier_header::present},
                                      {"no", copier_header::absent}});
}

const char *describe_copier_header(const rom_input &rom, copier_header asked) {
  switch (asked) {
  case copier_header::present:
    return "yes (as --header yes says)";
  case copier_header::absent:
    return "no (as --header no says; offsets are read 512 bytes earlier)";
  case copier_header::detect:
    break;
  }
  if (rom.headerless)
    return "no (offsets are read 512 bytes earlier)";
  if (rom.size < smallest_telling_size)
    return "cannot tell (the file is too small to hold a cartridge header); "
           "read as if it had one";
  if (rom.size % smallest_telling_size == copier_header_bytes)
    return "yes (512 bytes)";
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
  fail("cannot open " + path + ": " + error);
}

} // namespace

image_file read_image_file(const std::string &path) {
  return read_image_bytes(path, largest_image_file, true);
}

image_file read_image_head(const std::string &path, std::size_t count) {
  return read_image_bytes(path, count, false);
}

bool bytes_lack_header(const std::vector<uint8_t> &bytes,
                       copier_header header) {
  if (header != copier_header::detect)
    return header == copier_header::absent;
  const auto at = [&](long offset) -> const uint8_t * {
    return static_cast<std::size_t>(offset) + 4 <= bytes.size()
               ? &bytes[static_cast<std::size_t>(offset)]
               : nullptr;
  };
  return looks_headerless(static_cast<long>(bytes.size()),
                          at(checksum_pair_low), at(checksum_pair_high));
}

std::vector<uint8_t> catalogue_view(const std::vector<uint8_t> &bytes,
                                    bool headerless) {
  std::vector<uint8_t> view;
  view.reserve(bytes.size() + (headerless ? copier_header_bytes : 0));
  if (headerless)
    view.assign(copier_header_bytes, 0);
  view.insert(view.end(), bytes.begin(), bytes.end());
  return view;
}
