// SNES addresses: how the console's 24-bit address space ($BB:AAAA, bank
// and address in the bank) reaches the cartridge's bytes. The cartridge
// header's map mode byte says which of the mappings a cartridge uses; an
// image whose header says none of them, or that has no valid header, has
// no addresses.
//
// Offsets here are cartridge offsets: the image without its 512-byte
// copier header (rom/layout.h turns catalogue offsets into these).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace tilepeek {

enum class mapping_kind { none, lorom, hirom, exlorom, exhirom };

// The 32-byte cartridge header: its places in the cartridge data, in the
// order a tie between valid ones is broken, and the bytes read in it.
constexpr long cartridge_header_places[] = {0x40FFC0, 0x407FC0, 0xFFC0, 0x7FC0};
constexpr int cartridge_header_bytes = 32;
constexpr int header_map_mode = 0x15;      // the map mode byte
constexpr int header_checksum_pair = 0x1C; // complement, then checksum
constexpr uint8_t map_mode_fastrom = 0x10; // bit 4: 120 ns ROM

// The extended mappings keep the second part of the cartridge from 4 MiB.
constexpr long extended_half = 0x400000;

// Why the mapping is as it is.
enum class mapping_evidence {
  no_header, // no valid cartridge header: none
  header,    // the map mode byte of the valid header at header_at
  option,    // --mapping
  catalogue, // the catalogue's "mapping"
};

struct snes_mapping {
  mapping_kind kind = mapping_kind::none;
  bool fastrom = false; // the header's bit 4; lorom banks from 0x80
  mapping_evidence evidence = mapping_evidence::no_header;
  long header_at = -1;  // cartridge offset of the header read, or -1
  uint8_t map_mode = 0; // the byte read there

  bool maps() const { return kind != mapping_kind::none; }
  bool operator==(const snes_mapping &) const = default;
};

// "lorom", "hirom", "exlorom", "exhirom", "none".
const char *mapping_name(mapping_kind kind);
// The kind named `name` (as mapping_name gives it), or nullopt.
std::optional<mapping_kind> mapping_named(const std::string &name);

// What the map mode byte's low nibble says: 0 lorom, 1 hirom, 2 exlorom,
// 5 exhirom, and 3 (the SA-1's) reads as its default, lorom; any other is
// none.
mapping_kind mapping_of_map_mode(uint8_t map_mode);

// What names a mapping beside the cartridge header: --mapping, then a
// catalogue's "mapping".
struct mapping_choice {
  std::optional<mapping_kind> option, catalogue;
};

// The mapping `detected` (the header's) as `choice` tells it: the
// option's kind, else the catalogue's, else as detected; the header's
// FastROM bit kept.
snes_mapping chosen_mapping(snes_mapping detected,
                            const mapping_choice &choice);

// The 24-bit SNES address of cartridge offset `cartridge` (>= 0), or
// nullopt where the mapping gives it none: under none, under lorom and
// hirom from 4 MiB, and past 8 MiB for the extended ones. lorom: bank
// C >> 15 (+0x80 for FastROM, or from 0x3F0000 where banks 0x7E and 0x7F
// are RAM), address 0x8000 + (C & 0x7FFF); hirom: bank 0xC0 + (C >> 16),
// address C & 0xFFFF; exlorom below 4 MiB: bank 0x80 + (C >> 15), from
// 4 MiB bank (C - 4 MiB) >> 15; exhirom below 4 MiB as hirom, from 4 MiB
// bank 0x40 + ((C - 4 MiB) >> 16).
std::optional<uint32_t> snes_address_of(const snes_mapping &mapping,
                                        long cartridge);

// Why an address reads to no offset.
enum class address_fault {
  none,       // it reads to an offset
  no_mapping, // the image has no mapping
  unmapped,   // the mapping maps no ROM there (RAM, I/O, lorom below 0x8000)
  past_end,   // it maps to a cartridge offset the image does not reach
};

// The cartridge offset every form of `address` reads (any FastROM or
// mirror bank with an address in the ROM's part), into `cartridge`, for a
// cartridge of `cartridge_size` bytes; or the fault.
address_fault cartridge_offset_of(const snes_mapping &mapping, uint32_t address,
                                  long cartridge_size, long &cartridge);

// The map mode a cartridge of `kind` is made with: 0x20 lorom, 0x21
// hirom, 0x32 exlorom, 0x35 exhirom (the extended ones FastROM, as those
// cartridges are); 0x20 for none.
uint8_t made_map_mode(mapping_kind kind);

// The place of the header of a cartridge of `kind`: 0x7FC0 lorom (and
// none), 0xFFC0 hirom, 0x407FC0 exlorom, 0x40FFC0 exhirom.
long header_place(mapping_kind kind);

// Writes the map mode of `kind` (made_map_mode) into the header of the
// `size` bytes of cartridge data at `data` (header_place), then its
// checksum pair for all of the data, so that the header is valid. False,
// changing nothing, where the header does not fit in the data.
bool write_cartridge_header(uint8_t *data, std::size_t size, mapping_kind kind);

// "$BB:AAAA", upper-case hex.
std::string format_snes_address(uint32_t address);

// `text` as an address: "$BB:AAAA" or "$BBAAAA", hex in either case.
// nullopt for anything else.
std::optional<uint32_t> parse_snes_address(const std::string &text);

// Whether `text` starts with "$", as only an address does.
inline bool looks_like_address(const std::string &text) {
  return !text.empty() && text[0] == '$';
}

// The fault as a message: "$00:1234 lies in no ROM under lorom", "$C0:0000
// is past the end of the image under hirom", "$A2:8200 is an SNES address,
// and the image has no mapping (--mapping)".
std::string describe_address_fault(address_fault fault, uint32_t address,
                                   mapping_kind kind);

} // namespace tilepeek
