#include "tools/rom_input.h"

#include <cerrno>
#include <cstring>
#include <sys/stat.h>

namespace {

// The smallest file that can hold a cartridge header at 0x7FDC: one bank.
constexpr long smallest_telling_size = 0x8000;

} // namespace

rom_input::rom_input(const std::string &path, copier_header header) {
  file = open_rom_image(path.c_str(), header, &headerless);
  if (file == nullptr)
    fail("cannot open " + path + ": " +
         (errno == EINVAL ? "not a regular file" : std::strerror(errno)));
  struct stat st {};
  if (stat(path.c_str(), &st) == 0) {
    size = static_cast<long>(st.st_size);
    identity = {st.st_dev, st.st_ino};
  }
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
  return "yes (512 bytes)";
}
