// Arbitrary bytes as an IPS or BPS patch, applied to a small fixed image.
// The first byte chooses: bit 0 the format (BPS when set), bit 1 the
// image (set: 1 KiB, clear: 64 KiB of seeded random bytes), bit 2, for
// BPS, a footer mended to carry the image's CRC-32 and the patch's own, so
// that mutations get past those checks into the actions. (The target's
// CRC-32 is left as the input has it: the fuzzer's comparison tracing
// finds it.) fuzz/run's seeds follow these bits. What comes out must
// hold the appliers' promises, and a patch made from the image to the
// output, in either format, must give the output back.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>
#include <zlib.h>

#include "edit/demo_image.h"
#include "patch/bps.h"
#include "patch/ips.h"

using namespace tilepeek;

namespace {

void require(bool holds) {
  if (!holds)
    std::abort(); // libFuzzer keeps the input that got here
}

const std::vector<uint8_t> &fuzz_source(bool large) {
  static const std::vector<uint8_t> large_image =
      make_random_image(0x1B5, 64 * 1024);
  static const std::vector<uint8_t> small_image =
      make_random_image(0x1B6, 1024);
  return large ? large_image : small_image;
}

uint32_t crc_of(const uint8_t *data, std::size_t size) {
  return static_cast<uint32_t>(crc32_z(0, data, size));
}

uint32_t little_endian32(const uint8_t *at) {
  return at[0] | uint32_t{at[1]} << 8 | uint32_t{at[2]} << 16 |
         uint32_t{at[3]} << 24;
}

void put_little_endian32(uint8_t *at, uint32_t value) {
  for (int i = 0; i < 4; ++i)
    at[i] = static_cast<uint8_t>(value >> (8 * i));
}

// Both writers from `source` to `output`, each patch applied again.
void check_remade(const std::vector<uint8_t> &source,
                  const std::vector<uint8_t> &output) {
  std::vector<uint8_t> patch, again;
  std::string error;
  require(make_ips_patch(source, output, patch, error));
  require(apply_ips_patch(source, patch.data(), patch.size(), again, error));
  require(again == output);
  require(make_bps_patch(source, output, patch, error));
  require(apply_bps_patch(source, patch.data(), patch.size(), again, error));
  require(again == output);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size == 0)
    return 0;
  const bool bps = data[0] & 1;
  const std::vector<uint8_t> &source = fuzz_source(!(data[0] & 2));
  std::vector<uint8_t> patch(data + 1, data + size);
  if (bps && (data[0] & 4) && patch.size() >= bps_footer_bytes) {
    uint8_t *footer = patch.data() + patch.size() - bps_footer_bytes;
    put_little_endian32(footer, crc_of(source.data(), source.size()));
    put_little_endian32(footer + 8, crc_of(patch.data(), patch.size() - 4));
  }

  std::vector<uint8_t> output;
  std::string error;
  const bool applied =
      bps ? apply_bps_patch(source, patch.data(), patch.size(), output, error)
          : apply_ips_patch(source, patch.data(), patch.size(), output, error);
  if (!applied) {
    require(output.empty() && !error.empty());
    return 0;
  }
  require(output.size() <= whole_file_limit);
  if (bps)
    require(crc_of(output.data(), output.size()) ==
            little_endian32(patch.data() + patch.size() - 8));
  if (output.size() <= 1 << 20)
    check_remade(source, output);
  return 0;
}
