/*
 * Converts between cartridge offsets and 24-bit SNES addresses, and between those addresses and
 * their text. A mapping starts from the header's map mode byte, may be overridden by
 * chosen_mapping, and then drives both directions: snes_address_of gives one address for an
 * offset, while cartridge_offset_of also takes its mirrors. The two directions must agree, so that
 * an address given out reads back to its offset. The extended mappings split at 4 MiB, with the
 * first part in the banks from 0x80 and the second in those below.
 */
#include "rom/snes_address.h"

#include <cctype>
#include <cstdio>

#include "rom/checksum.h"

namespace tilepeek {

namespace {

constexpr uint32_t ram_bank = 0x7E; // banks 0x7E and 0x7F are work RAM

// The parts are or'd together, so `in_bank` must stay within 16 bits or it would alter the bank.
uint32_t address(long bank, long in_bank) {
  return static_cast<uint32_t>(bank << 16 | in_bank);
}

// lorom's bank for cartridge offset `c` below 4 MiB, and its address.
uint32_t lorom_address(long c, bool high_banks) {
  // Offset 0x12345 is bank 2, address 0x8000 + 0x2345: $02:A345, or $82:A345 with `high_banks`.
  // From 0x3F0000 the bank would be RAM's 0x7E, so 0x80 is added either way, giving 0xFE.
  const long bank = c >> 15;
  return address(high_banks || bank >= long{ram_bank} ? bank + 0x80 : bank,
                 0x8000 + (c & 0x7FFF));
}

// exhirom's second part: from bank 0x40, its last two banks' upper
// halves in banks 0x3E and 0x3F, where banks 0x7E and 0x7F are RAM.
std::optional<uint32_t> exhirom_high(long c) {
  const long bank = 0x40 + ((c - extended_half) >> 16);
  const long in_bank = c & 0xFFFF;
  if (bank < long{ram_bank})
    return address(bank, in_bank);
  // Offset 0x7E8000 comes to bank 0x7E and is given as $3E:8000 instead. Offset 0x7E0000 gets no
  // address, as bank 0x3E shows ROM only from 0x8000.
  if (in_bank >= 0x8000)
    return address(bank - 0x40, in_bank);
  return std::nullopt;
}

// exlorom's second part: banks from 0x00, short of the RAM banks.
std::optional<uint32_t> exlorom_high(long c) {
  const long bank = (c - extended_half) >> 15;
  // This cuts off the last 64 KiB, from offset 0x7F0000; the banks from 0x80 cannot stand in, as
  // they hold the first part.
  if (bank >= long{ram_bank})
    return std::nullopt;
  return address(bank, 0x8000 + (c & 0x7FFF));
}

// The cartridge offset of an address in a lorom-style half: banks with
// ROM in their upper 32 KiB. -1 where the address is not ROM.
long lorom_offset(uint32_t bank, uint32_t in_bank) {
  // The RAM test uses the bank before bit 7 is masked off: 0x7E is refused, but $FE:8000 is ROM at
  // 0x3F0000.
  if (in_bank < 0x8000 || bank == ram_bank || bank == ram_bank + 1)
    return -1;
  return static_cast<long>((bank & 0x7F) << 15 | (in_bank & 0x7FFF));
}

// The same in a hirom-style half: banks 0x40-0x7D and 0xC0-0xFF whole,
// banks 0x00-0x3F and 0x80-0xBF in their upper 32 KiB.
long hirom_offset(uint32_t bank, uint32_t in_bank) {
  if (bank == ram_bank || bank == ram_bank + 1)
    return -1;
  if ((bank & 0x40) == 0 && in_bank < 0x8000)
    return -1;
  // Dropping the bank's top two bits folds the mirrors together: $00:FFC0, $40:FFC0, $80:FFC0 and
  // $C0:FFC0 all give 0xFFC0.
  return static_cast<long>((bank & 0x3F) << 16 | in_bank);
}

long rom_offset_of(mapping_kind kind, uint32_t address_) {
  const uint32_t bank = address_ >> 16, in_bank = address_ & 0xFFFF;
  switch (kind) {
  case mapping_kind::lorom:
    return lorom_offset(bank, in_bank);
  case mapping_kind::hirom:
    return hirom_offset(bank, in_bank);
  case mapping_kind::exlorom: {
    const long c = lorom_offset(bank, in_bank);
    // The sign is tested first, or -1 would turn into the valid-looking offset 0x3FFFFF. Here
    // $80:8000 is offset 0 and $00:8000 is 0x400000.
    return c < 0 || bank >= 0x80 ? c : extended_half + c;
  }
  case mapping_kind::exhirom: {
    const long c = hirom_offset(bank, in_bank);
    return c < 0 || bank >= 0x80 ? c : extended_half + c;
  }
  case mapping_kind::none:
    break;
  }
  return -1;
}

} // namespace

const char *mapping_name(mapping_kind kind) {
  switch (kind) {
  case mapping_kind::lorom:
    return "lorom";
  case mapping_kind::hirom:
    return "hirom";
  case mapping_kind::exlorom:
    return "exlorom";
  case mapping_kind::exhirom:
    return "exhirom";
  case mapping_kind::none:
    break;
  }
  return "none";
}

std::optional<mapping_kind> mapping_named(const std::string &name) {
  for (const mapping_kind kind :
       {mapping_kind::lorom, mapping_kind::hirom, mapping_kind::exlorom,
        mapping_kind::exhirom, mapping_kind::none})
    if (name == mapping_name(kind))
      return kind;
  return std::nullopt;
}

mapping_kind mapping_of_map_mode(uint8_t map_mode) {
  // The high nibble is ignored, so 0x21 and 0x31, which differ in the FastROM bit, are both hirom.
  switch (map_mode & 0x0F) {
  case 0x0:
  case 0x3: // SA-1, whose default mapping is lorom's
    return mapping_kind::lorom;
  case 0x1:
    return mapping_kind::hirom;
  case 0x2:
    return mapping_kind::exlorom;
  case 0x5:
    return mapping_kind::exhirom;
  default:
    return mapping_kind::none;
  }
}

snes_mapping chosen_mapping(snes_mapping detected,
                            const mapping_choice &choice) {
  // Presence decides, not the value: an option of `none` removes the mapping even where the
  // catalogue names one.
  if (choice.option) {
    detected.kind = *choice.option;
    detected.evidence = mapping_evidence::option;
  } else if (choice.catalogue) {
    detected.kind = *choice.catalogue;
    detected.evidence = mapping_evidence::catalogue;
  }
  return detected;
}

std::optional<uint32_t> snes_address_of(const snes_mapping &mapping,
                                        long cartridge) {
  const long c = cartridge;
  if (c < 0)
    return std::nullopt;
  const bool low_part = c < extended_half;
  switch (mapping.kind) {
  case mapping_kind::lorom:
    if (low_part)
      return lorom_address(c, mapping.fastrom);
    break;
  case mapping_kind::hirom:
    if (low_part)
      return address(0xC0 + (c >> 16), c & 0xFFFF);
    break;
  case mapping_kind::exlorom:
    if (low_part)
      return lorom_address(c, true); // whatever bit 4 says
    if (c < 2 * extended_half)
      return exlorom_high(c);
    break;
  case mapping_kind::exhirom:
    if (low_part)
      return address(0xC0 + (c >> 16), c & 0xFFFF);
    // Without this bound offset 0x808000 would come out as $40:8000, which is the address of
    // 0x408000.
    if (c < 2 * extended_half)
      return exhirom_high(c);
    break;
  case mapping_kind::none:
    break;
  }
  return std::nullopt;
}

address_fault cartridge_offset_of(const snes_mapping &mapping,
                                  uint32_t address_, long cartridge_size,
                                  long &cartridge) {
  if (!mapping.maps())
    return address_fault::no_mapping;
  // Bits above the 24 are dropped, as they would otherwise count as part of the bank and upset its
  // range tests.
  const long c = rom_offset_of(mapping.kind, address_ & 0xFFFFFF);
  if (c < 0)
    return address_fault::unmapped;
  // Addresses do not wrap round a small cartridge: in a 512 KiB lorom image $10:8000 is offset
  // 0x80000, just past the end. `cartridge` keeps its old value on a fault.
  if (c >= cartridge_size)
    return address_fault::past_end;
  cartridge = c;
  return address_fault::none;
}

uint8_t made_map_mode(mapping_kind kind) {
  switch (kind) {
  case mapping_kind::hirom:
    return 0x21;
  case mapping_kind::exlorom:
    return 0x32;
  case mapping_kind::exhirom:
    return 0x35;
  case mapping_kind::lorom:
  case mapping_kind::none:
    break;
  }
  return 0x20;
}

// Under its own mapping, each place is the offset that $00:FFC0 reads to, such as 0x400000 +
// 0x7FC0 for exlorom.
long header_place(mapping_kind kind) {
  switch (kind) {
  case mapping_kind::hirom:
    return 0xFFC0;
  case mapping_kind::exlorom:
    return 0x407FC0;
  case mapping_kind::exhirom:
    return 0x40FFC0;
  case mapping_kind::lorom:
  case mapping_kind::none:
    break;
  }
  return 0x7FC0;
}

bool write_cartridge_header(uint8_t *data, std::size_t size,
                            mapping_kind kind) {
  const auto place = static_cast<std::size_t>(header_place(kind));
  if (size < place + cartridge_header_bytes)
    return false;
  // The map mode goes in before the checksum, which covers this byte too.
  data[place + header_map_mode] = made_map_mode(kind);
  write_checksum_pair(data, size,
                      static_cast<long>(place) + header_checksum_pair);
  return true;
}

std::string format_snes_address(uint32_t address_) {
  char text[16];
  std::snprintf(text, sizeof text, "$%02X:%04X",
                static_cast<unsigned>(address_ >> 16 & 0xFF),
                static_cast<unsigned>(address_ & 0xFFFF));
  return text;
}

std::optional<uint32_t> parse_snes_address(const std::string &text) {
  std::string digits;
  if (text.size() == 8 && text[0] == '$' && text[3] == ':')
    digits = text.substr(1, 2) + text.substr(4);
  else if (text.size() == 7 && text[0] == '$')
    digits = text.substr(1);
  else
    return std::nullopt;
  // The shape tests leave exactly six characters, so the value cannot exceed 24 bits; a misplaced
  // colon fails the hex test.
  uint32_t value = 0;
  for (const char d : digits) {
    if (std::isxdigit(static_cast<unsigned char>(d)) == 0)
      return std::nullopt;
    value = value << 4 |
            static_cast<uint32_t>(
                std::isdigit(static_cast<unsigned char>(d)) != 0
                    ? d - '0'
                    : std::tolower(static_cast<unsigned char>(d)) - 'a' + 10);
  }
  return value;
}

std::string describe_address_fault(address_fault fault, uint32_t address_,
                                   mapping_kind kind) {
  const std::string shown = format_snes_address(address_);
  const std::string under = std::string(" under ") + mapping_name(kind);
  switch (fault) {
  case address_fault::no_mapping:
    return shown + " is an SNES address, and the image has no mapping "
                   "(--mapping gives one)";
  case address_fault::unmapped:
    return shown + " lies in no ROM" + under;
  case address_fault::past_end:
    return shown + " lies past the end of the image" + under;
  case address_fault::none:
    break;
  }
  return "";
}

} // namespace tilepeek
