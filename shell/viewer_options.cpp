#include "shell/viewer_options.h"

#include <getopt.h>

#include "files/export_names.h"

namespace tilepeek {

namespace {

enum option_key {
  key_help = 'h',
  key_version = 256,
  key_catalogue,
  key_patch,
  key_header,
  key_window,
  key_mapping,
};

// clang-format off
const option long_options[] = {
    {"catalogue", required_argument, nullptr, key_catalogue},
    {"patch",     required_argument, nullptr, key_patch},
    {"header",    required_argument, nullptr, key_header},
    {"mapping",   required_argument, nullptr, key_mapping},
    {"window",    no_argument,       nullptr, key_window},
    {"help",      no_argument,       nullptr, key_help},
    {"version",   no_argument,       nullptr, key_version},
    {nullptr, 0, nullptr, 0},
};
// clang-format on

bool take_value(int key, const std::string &value, viewer_options &o,
                std::string &error) {
  if (value.empty()) {
    error = "an option needs a non-empty value";
    return false;
  }
  switch (key) {
  case key_catalogue:
    if (!o.catalogue_path.empty()) { // one catalogue at a time
      error = "option '--catalogue' may be given only once";
      return false;
    }
    o.catalogue_path = value;
    return true;
  case key_patch:
    if (!has_extension(value, ".ips") && !has_extension(value, ".bps")) {
      error =
          "--patch's file name must end in .ips or .bps, not '" + value + "'";
      return false;
    }
    o.patches.push_back(value);
    return true;
  case key_mapping:
    o.mapping = mapping_named(value);
    if (!o.mapping)
      error = "--mapping must be lorom, hirom, exlorom, exhirom or none, not "
              "'" +
              value + "'";
    return o.mapping.has_value();
  default:
    break;
  }
  if (value == "auto" || value == "yes" || value == "no") {
    o.header = value == "auto"  ? copier_header::detect
               : value == "yes" ? copier_header::present
                                : copier_header::absent;
    return true;
  }
  error = "--header must be auto, yes or no, not '" + value + "'";
  return false;
}

} // namespace

std::string viewer_help() {
  return "Usage: tilepeek [OPTIONS] rom.smc\n"
         "Shows the sprites of the catalogue, 40 a page, read from rom.smc.\n"
         "Options:\n"
         "  --catalogue FILE      where the sprites and palettes lie: a\n"
         "                        catalogue file, or the catalogue.json\n"
         "                        'tilepeek-export sprites' writes (default:\n"
         "                        the built-in catalogue)\n"
         "  --patch FILE          apply the IPS or BPS patch FILE (.ips, "
         ".bps)\n"
         "                        in memory first; repeat it to apply several\n"
         "  --header auto|yes|no  whether rom.smc has the 512-byte copier\n"
         "                        header (default auto: detected)\n"
         "  --mapping KIND        how SNES addresses map to the image: lorom,\n"
         "                        hirom, exlorom, exhirom or none (default:\n"
         "                        the catalogue's \"mapping\", else the\n"
         "                        cartridge header's)\n"
         "  --window              a 640x480 window instead of the full screen\n"
         "  -h, --help            this help\n"
         "  --version             the version\n"
         "Live reload follows the image, the catalogue and every patch.\n";
}

bool parse_viewer_options(int argc, char **argv, viewer_options &options,
                          std::string &error) {
  options = viewer_options{};
  opterr = 0; // the messages are ours
  optind = 0; // a fresh scan, also when parsed before
  int key;
  while ((key = getopt_long(argc, argv, ":h", long_options, nullptr)) != -1) {
    const std::string word =
        optind > 0 && optind <= argc ? argv[optind - 1] : "";
    switch (key) {
    case key_help:
      options.help = true;
      break;
    case key_version:
      options.version = true;
      break;
    case key_window:
      options.window = true;
      break;
    case key_catalogue:
    case key_patch:
    case key_header:
    case key_mapping:
      if (!take_value(key, optarg, options, error))
        return false;
      break;
    case ':':
      error = "option '" + word + "' needs a value";
      return false;
    default:
      error = "unknown option '" + word + "'";
      return false;
    }
  }
  if (optind < argc)
    options.rom = argv[optind];
  return true;
}

} // namespace tilepeek
