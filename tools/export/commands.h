// The export's commands, one file each: the help each starts with, and
// what runs it, returning its exit status, summary and warnings.
#pragma once

#include <vector>

#include "tools/cli.h"
#include "tools/export/options.h"

namespace tilepeek::export_tool {

extern const char sprites_help[];
extern const char sheet_help[];
extern const char page_help[];
extern const char inspect_help[];
extern const char raw_help[];
extern const char palettes_help[];
extern const char info_help[];
extern const char diff_help[];
extern const char catalogue_help[];
extern const char check_help[];
extern const char relocate_help[];
extern const char unpack_help[];
extern const char pack_help[];
extern const char scan_help[];

// diff's help for the shared options, worded for OLD and NEW.
extern const std::vector<option_wording> diff_wording;

command_result export_sprites(const options &o);
command_result export_sheet(const options &o);
command_result export_page(const options &o);
command_result export_inspect(const options &o);
command_result export_raw(const options &o);
command_result export_palettes(const options &o);
command_result print_info(const options &o);
command_result export_diff(const options &o);
command_result export_catalogue(const options &o);
command_result export_check(const options &o);
command_result export_relocate(const options &o);
command_result export_unpack(const options &o);
command_result export_pack(const options &o);
command_result export_scan(const options &o);

} // namespace tilepeek::export_tool
