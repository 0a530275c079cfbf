// The sprite and palette directories read, and the palette files in
// them read, checked and chosen between.
#include "edit/import_detail.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <sys/stat.h>

#include "files/export_names.h"
#include "files/palette_file.h"
#include "files/whole_file.h"

namespace tilepeek {

namespace import_detail {

namespace {

constexpr std::size_t palette_file_limit = 64 * 1024; // bytes; GIMP's ~500

// A regular file of at most `limit` bytes, whole, as text.
bool read_small_file(const std::string &path, std::size_t limit,
                     std::string &text, std::string &error) {
  std::vector<uint8_t> bytes;
  struct stat st {};
  switch (read_regular_file(path, limit, true, bytes, error, &st)) {
  case file_read::read:
    text.assign(bytes.begin(), bytes.end());
    return true;
  case file_read::too_large:
    error = "too large for a palette file (" + std::to_string(st.st_size) +
            " bytes)";
    return false;
  // `error` already holds read_regular_file's reason.
  case file_read::failed:
    break;
  }
  return false;
}

// The names plan_import reads (files/export_names.h).
bool is_sprite_file_name(const std::string &name) {
  return parse_sprite_file_name(name) >= 0;
}
// Judges the form of the name alone. Whether the catalogue has a palette of that number is left to
// palette_number.
bool is_palette_file_name(const std::string &name) {
  std::string digits;
  bool gpl = false;
  return parse_palette_file_name(name, digits, gpl);
}

bool read_palette_file(const std::string &path, bool gpl, int count,
                       wide_rgb_palette &colours, std::string &error) {
  std::string text, why;
  // The parser runs only if the file was read. Either one leaves a bare reason in `why`, and the
  // path is put before it here, once.
  if (!read_small_file(path, palette_file_limit, text, why) ||
      !(gpl ? parse_gpl_palette(text, colours.data(), count, why)
            : parse_pal_palette(text, colours.data(), count, why))) {
    error = path + ": " + why;
    return false;
  }
  return true;
}

// The first of entries 1..count-1 (entry 0 is never written) at which `a`
// and `b` differ once rounded to 15 bits, or 0 when they agree.
int first_difference(const wide_rgb_palette &a, const wide_rgb_palette &b,
                     int count) {
  // Starting at 1 is also what leaves 0 free to mean that they agree.
  for (int i = 1; i < count; ++i)
    if (round_colour(a[i]) != round_colour(b[i]))
      return i;
  return 0;
}

// The palette number `digits` names in a table of `count` palettes, or -1:
// decimal, without a leading 0.
int palette_number(const std::string &digits, int count) {
  // Three digits at most keep std::stoi within range, and refusing a leading 0 gives each palette
  // one spelling. In a table of 16, "15" gives 15, while "16" and "07" give -1.
  if (digits.empty() || digits.size() > 3 ||
      (digits.size() > 1 && digits[0] == '0'))
    return -1;
  const int number = std::stoi(digits);
  return number < count ? number : -1;
}

} // namespace

std::string join_path(const std::string &dir, const std::string &name) {
  // "gfx" and "gfx/" both lead to "gfx/0001.png".
  return !dir.empty() && dir.back() == '/' ? dir + name : dir + "/" + name;
}

bool list_names(const std::string &dir, std::vector<std::string> &names,
                std::string &error) {
  DIR *d = opendir(dir.c_str());
  if (d == nullptr) {
    // Saved at once, since building the message may itself change errno.
    const int failure = errno;
    error = "cannot read " + (dir.empty() ? std::string("''") : dir) + ": " +
            std::strerror(failure);
    return false;
  }
  // readdir returns null both at the end and on an error, and only errno tells them apart. It is
  // cleared before the loop and saved before closedir can overwrite it.
  errno = 0;
  while (const dirent *e = readdir(d))
    names.emplace_back(e->d_name);
  const int failure = errno;
  closedir(d);
  if (failure != 0) {
    error = "cannot read " + dir + ": " + std::strerror(failure);
    return false;
  }
  // readdir gives names in no set order. Sorting makes the warnings, and which clash is refused
  // first, the same on every run.
  std::sort(names.begin(), names.end());
  return true;
}

bool sprite_file_names(const std::string &dir, std::vector<std::string> &names,
                       std::vector<std::string> &warnings, std::string &error) {
  if (!list_names(dir, names, error))
    return false;
  std::map<int, std::string> seen; // names differing only in case
  for (const std::string &name : names) {
    const int number = parse_sprite_file_name(name);
    // Only a misnamed PNG earns a warning; other files are passed over in silence.
    if (number < 0 && has_extension(name, ".png"))
      warnings.push_back(join_path(dir, name) +
                         ": ignored: a sprite's picture is named "
                         "NNNN.png, its number in four digits");
    if (number < 0)
      continue;
    // emplace keeps the entry already there, so on a clash `first` still holds the earlier path
    // and the refusal can name both.
    const auto [first, fresh] = seen.emplace(number, join_path(dir, name));
    if (!fresh) {
      error = first->second + " and " + join_path(dir, name) +
              " are both sprite " + std::to_string(number) +
              "; keep one of them";
      return false;
    }
  }
  // Leaves the order as it was, so the names handed back are still sorted.
  names.erase(std::remove_if(names.begin(), names.end(),
                             [](const std::string &name) {
                               return !is_sprite_file_name(name);
                             }),
              names.end());
  return true;
}

bool changes_palette(const wide_rgb_palette &colours,
                     const wide_colour_words &words, int count) {
  // The mask drops bit 15, which is no part of the colour: a word of 0x9234 is compared as 0x1234,
  // and a set top bit alone does not make the palette count as edited.
  for (int i = 1; i < count; ++i)
    if (round_colour(colours[i]) !=
        (words[static_cast<std::size_t>(i)] & 0x7FFFu))
      return true;
  return false;
}

void warn_about_entry_0(const palette_files &files,
                        std::vector<std::string> &warnings) {
  // An empty path means the file is absent and its colours were never read. Both files are
  // checked, including one that choose_palette_file passes over.
  const auto check = [&](const std::string &path,
                         const wide_rgb_palette &colours) {
    if (!path.empty() && round_colour(colours[0]) != 0)
      warnings.push_back(path + ": ignored: entry 0 changed, but entry 0 is "
                                "transparent and never written");
  };
  check(files.gpl, files.gpl_colours);
  check(files.pal, files.pal_colours);
}

bool choose_palette_file(palette_files &files, const wide_colour_words &words,
                         std::string &error) {
  const bool has_gpl = !files.gpl.empty(), has_pal = !files.pal.empty();
  // The .gpl is the default. The .pal is used when it is alone, or when the two disagree and only
  // it differs from the image.
  bool use_gpl = has_gpl;
  files.read_from = has_gpl ? files.gpl : files.pal;
  if (has_gpl && has_pal) {
    const int at =
        first_difference(files.gpl_colours, files.pal_colours, files.count);
    const bool gpl_edited =
        changes_palette(files.gpl_colours, words, files.count);
    const bool pal_edited =
        changes_palette(files.pal_colours, words, files.count);
    // If the image and the .gpl have red at entry 3 and the .pal has blue, only pal_edited is true
    // and the .pal wins. Two files that disagree cannot both match the image, so the one case
    // without a branch is that of an edited .gpl, which is already chosen.
    if (at == 0) {
      files.read_from = files.gpl + " and " + files.pal;
    } else if (gpl_edited && pal_edited) {
      error = files.gpl + " and " + files.pal +
              " both change the palette and disagree at entry " +
              std::to_string(at) + ": " +
              format_hex_colour(files.gpl_colours[at]) + " and " +
              format_hex_colour(files.pal_colours[at]) + "; keep one of them";
      return false;
    } else if (pal_edited) {
      use_gpl = false;
      files.read_from = files.pal;
    }
  }
  // Files that agree do so after rounding, so taking the .gpl's colours for both loses nothing.
  files.colours = use_gpl ? files.gpl_colours : files.pal_colours;
  return true;
}

// Sorts out all the names before opening a file, so two files for one place are refused without
// either being read.
bool read_palette_dir(const std::string &dir, const std::vector<int> &widths,
                      std::map<int, palette_files> &found, std::string &error) {
  const int count = static_cast<int>(widths.size());
  std::vector<std::string> names;
  if (!list_names(dir, names, error))
    return false;
  std::vector<std::string> misnamed;
  for (const std::string &name : names) {
    std::string digits;
    bool gpl = false;
    if (!parse_palette_file_name(name, digits, gpl))
      continue;
    const int number = palette_number(digits, count);
    if (number < 0) {
      misnamed.push_back(name);
      continue;
    }
    // Makes the palette's entry at its first file. `count` has to be set here, as the reading
    // below takes it for the number of colours to parse.
    palette_files &files = found[number];
    files.count = widths[static_cast<std::size_t>(number)];
    std::string &path = gpl ? files.gpl : files.pal;
    if (!path.empty()) { // the same name in another case
      error = path + " and " + join_path(dir, name) + " are both palette " +
              digits + "'s " + (gpl ? "GIMP" : "JASC") +
              " file; keep one of them";
      return false;
    }
    path = join_path(dir, name);
  }
  for (auto &[number, files] : found) {
    if (!files.gpl.empty() && !read_palette_file(files.gpl, true, files.count,
                                                 files.gpl_colours, error))
      return false;
    if (!files.pal.empty() && !read_palette_file(files.pal, false, files.count,
                                                 files.pal_colours, error))
      return false;
  }
  // Reported last, so a clash of names or a bad file is refused first. A table of 8 palettes gives
  // "palette0 to palette7".
  if (!misnamed.empty()) {
    error = join_path(dir, misnamed.front()) + ": palette files are palette0 " +
            "to palette" + std::to_string(count - 1) +
            " (.gpl or .pal), the palette numbers the catalogue uses";
    return false;
  }
  return true;
}
} // namespace import_detail

using import_detail::is_palette_file_name;
using import_detail::is_sprite_file_name;
using import_detail::join_path;
using import_detail::list_names;

// A directory that cannot be read adds no paths and its reason is dropped. Names are not checked
// for clashes or for numbers out of the table, so files that the import would refuse are listed
// too.
std::vector<std::string> list_import_inputs(const import_request &request) {
  std::vector<std::string> paths, names;
  std::string ignored;
  if (list_names(request.sprites_dir, names, ignored))
    for (const std::string &name : names)
      if (is_sprite_file_name(name))
        paths.push_back(join_path(request.sprites_dir, name));
  // list_names appends. Without this, a palette-named file in the sprites directory would be
  // listed as if it lay in the palettes directory.
  names.clear();
  if (!request.palettes_dir.empty() &&
      list_names(request.palettes_dir, names, ignored))
    for (const std::string &name : names)
      if (is_palette_file_name(name))
        paths.push_back(join_path(request.palettes_dir, name));
  return paths;
}

} // namespace tilepeek
