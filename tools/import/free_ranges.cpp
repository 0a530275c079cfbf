// tilepeek-import's --free ranges, read once the image's layout (and so its
// mapping) is known.
#include <optional>
#include <string>
#include <vector>

#include "rom/layout.h"
#include "rom/snes_address.h"
#include "tools/cli.h"
#include "tools/import/import.h"

namespace tilepeek::import_tool {

namespace {

// One end of --free's range: an offset in decimal or 0x hex, or an SNES
// address read under `layout`'s mapping; -1 for anything else.
long free_end(const std::string &text, const image_layout &layout,
              const std::string &range) {
  if (looks_like_address(text)) {
    const std::optional<uint32_t> address = parse_snes_address(text);
    long offset = -1;
    if (!address)
      return -1;
    const address_fault fault = layout.offset_of_address(*address, offset);
    // The end of a range may be one past the image's last byte.
    if (fault == address_fault::past_end || fault == address_fault::none)
      return fault == address_fault::none ? offset : layout.catalogue_size();
    fail_usage("--free " + range + ": " +
               describe_address_fault(fault, *address, layout.mapping.kind));
  }
  const bool hex =
      text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
  const std::string digits = hex ? text.substr(2) : text;
  if (digits.empty() || digits.size() > 9 ||
      digits.find_first_not_of(hex ? "0123456789abcdefABCDEF" : "0123456789") !=
          std::string::npos)
    return -1;
  return std::stol(digits, nullptr, hex ? 16 : 10);
}

} // namespace

std::vector<free_range> read_free_ranges(const import_options &o,
                                         const image_layout &layout) {
  std::vector<free_range> ranges;
  for (const std::string &text : o.free) {
    const std::size_t dash = text.find('-', text.empty() ? 0 : 1);
    const long start = dash == std::string::npos
                           ? -1
                           : free_end(text.substr(0, dash), layout, text);
    const long end = dash == std::string::npos
                         ? -1
                         : free_end(text.substr(dash + 1), layout, text);
    if (start < 0 || end < 0)
      fail_usage("--free must be START-END, each an offset or an SNES "
                 "address, not '" +
                 text + "'");
    if (end <= start || end > layout.catalogue_size())
      fail_usage("--free " + text +
                 " is no range of the image's bytes (it "
                 "ends at " +
                 format_offset(layout.catalogue_size()) + ")");
    ranges.push_back({start, end});
  }
  return ranges;
}

} // namespace tilepeek::import_tool
