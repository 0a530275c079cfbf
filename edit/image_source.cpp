// The image in use read as one value: its file, its patches, its layout
// and its catalogue.
#include "edit/image_source.h"

#include <cerrno>
#include <cstring>
#include <new>
#include <sys/stat.h>
#include <utility>

#include "edit/blocks.h"
#include "files/catalogue_file.h"
#include "files/export_names.h"
#include "files/whole_file.h"
#include "patch/bps.h"
#include "rom/file_limit.h"

namespace tilepeek {

// Goes by the name alone; apply_patches then checks that the file's first bytes agree with it.
patch_format patch_format_named(const std::string &path) {
  return has_extension(path, ".ips")   ? patch_format::ips
         : has_extension(path, ".bps") ? patch_format::bps
                                       : patch_format::none;
}

// `header` is left as it was when the word is none of the three, so a caller must look at the
// result before using it.
bool copier_header_named(const std::string &word, copier_header &header) {
  const bool named = word == "auto" || word == "yes" || word == "no";
  if (named)
    header = word == "auto"  ? copier_header::detect
             : word == "yes" ? copier_header::present
                             : copier_header::absent;
  return named;
}

std::string header_word_refusal(const std::string &word) {
  return "--header must be auto, yes or no, not '" + word + "'";
}

// Ownership of the stream passes to this object, and `other` is left with a null file so that its
// destructor does not close the same stream.
image_in_use &image_in_use::operator=(image_in_use &&other) noexcept {
  if (this != &other) {
    // The old stream is closed before `bytes` is replaced, because it may be reading from that
    // buffer.
    if (file != nullptr)
      std::fclose(file);
    file = std::exchange(other.file, nullptr);
    layout = other.layout;
    bytes = std::move(other.bytes); // the buffer the stream reads moves along
    applied = std::move(other.applied);
    inputs = std::move(other.inputs);
    entries = std::move(other.entries);
  }
  return *this;
}

// The body runs before the members are destroyed, so a stream over `bytes` is closed while its
// buffer still exists.
image_in_use::~image_in_use() {
  if (file != nullptr)
    std::fclose(file);
}

bool read_catalogue_in_use(const std::string &path, catalogue &entries,
                           std::vector<file_identity> &inputs,
                           std::string &error) {
  // The built-in catalogue comes from no file, so nothing is added to `inputs`.
  if (path.empty()) {
    entries = builtin_catalogue();
    return true;
  }
  struct stat facts {};
  if (!read_catalogue_file(path, entries, error, &facts))
    return false;
  entries.file = path;
  // Device and inode identify the file itself, whatever path led to it.
  inputs.push_back({facts.st_dev, facts.st_ino});
  return true;
}

std::string file_size_refusal(const std::string &path,
                              unsigned long long size) {
  return "cannot read " + path + ": " + std::to_string(size) +
         " bytes is over the " + describe_whole_file_limit() +
         " the tools read whole; no cartridge is that large";
}

namespace {

// A path as a message shows it: an empty one quoted, so that "cannot open
// '': ..." says what was given.
std::string shown_path(const std::string &path) {
  return path.empty() ? "''" : path;
}

// Reads the regular file `path` whole into `bytes`, never waiting on a
// FIFO; `errno_out` gets the reason's errno (EFBIG for a file too large).
bool read_whole(const std::string &path, std::vector<uint8_t> &bytes,
                file_identity &identity, int &errno_out, std::string &error) {
  struct stat st {};
  // Cleared so that an errno left by some earlier call is not reported as the reason for this
  // failure; if the read sets none, EINVAL stands in below.
  errno = 0;
  std::string why;
  switch (read_regular_file(path, whole_file_limit, true, bytes, why, &st)) {
  case file_read::read:
    identity = {st.st_dev, st.st_ino};
    return true;
  case file_read::too_large:
    errno_out = EFBIG;
    error =
        file_size_refusal(path, static_cast<unsigned long long>(st.st_size));
    return false;
  case file_read::failed:
    break;
  }
  errno_out = errno != 0 ? errno : EINVAL;
  error = "cannot open " + shown_path(path) + ": " + why;
  return false;
}

// The refusal of the image `path` when its first `size` bytes at `head`
// begin as an IPS or BPS patch, pointing where `given` says; "" for
// anything else.
std::string patch_as_image(const std::string &path, const uint8_t *head,
                           std::size_t size, patch_given_as given) {
  // Judged by content, not by name, so a patch with an image's extension is caught too.
  const patch_format format = patch_format_of(head, size);
  if (format == patch_format::none)
    return "";
  const std::string what =
      format == patch_format::ips ? "an IPS patch" : "a BPS patch";
  const std::string start = path + ": it is " + what + ", not an image; ";
  // The advice depends on where the file was given. For NEW the switch is left without an answer,
  // and the last line advises the extension that marks the file as a patch, such as .ips.
  switch (given) {
  case patch_given_as::rom:
    return start + "give the image as ROM and this file with --patch";
  case patch_given_as::diff_old:
    return start + "give it as NEW, or apply it to OLD with --patch";
  case patch_given_as::diff_new:
    break;
  }
  return start + "name it ." + (format == patch_format::ips ? "ips" : "bps") +
         " to apply it";
}

const char *article_name(patch_format format) {
  return format == patch_format::ips ? "an IPS" : "a BPS";
}

constexpr std::size_t longest_patch_magic = 5; // "PATCH"

// The image opened on disk as a stream, its first bytes checked.
bool open_streamed(const image_request &request, image_in_use &image,
                   load_failure &failure) {
  struct stat st {}; // of the file opened, not of whatever the path names now
  image.file =
      open_rom_image(request.path.c_str(), request.header, &image.layout, &st);
  if (image.file == nullptr) {
    // EINVAL doubles as the mark for something that is not a regular file, so a failure that set
    // no errno gets that wording as well.
    failure.image_errno = errno != 0 ? errno : EINVAL;
    failure.line =
        "cannot open " + shown_path(request.path) + ": " +
        (failure.image_errno == EINVAL ? "not a regular file"
                                       : std::strerror(failure.image_errno));
    return false;
  }
  image.inputs.push_back({st.st_dev, st.st_ino});
  uint8_t head[longest_patch_magic] = {};
  // The magic must be read from byte 0, wherever opening the image left the stream.
  seek_file_start(image.view());
  const std::size_t got = std::fread(head, 1, sizeof head, image.file);
  // A file shorter than the buffer sets the end-of-file flag, which must not linger for later
  // readers of the stream.
  std::clearerr(image.file);
  // The message is also the verdict: an empty line means the bytes are no patch. On a refusal the
  // stream stays in `image`, whose destructor closes it.
  failure.line = patch_as_image(request.path, head, got, request.given);
  return failure.line.empty();
}

// The image read whole, patched in memory and laid out.
bool read_patched(const image_request &request, image_in_use &image,
                  load_failure &failure) {
  file_identity identity;
  if (!read_whole(request.path, image.bytes, identity, failure.image_errno,
                  failure.line))
    return false;
  image.inputs.push_back(identity);
  failure.line = patch_as_image(request.path, image.bytes.data(),
                                image.bytes.size(), request.given);
  // The order matters: a file that is itself a patch is refused with its own message before
  // apply_patches could change the bytes or overwrite the line.
  if (!failure.line.empty() ||
      !apply_patches(image.bytes, request.patches, image.applied, image.inputs,
                     failure.line))
    return false;
  // Laid out only after patching, since a patch can change both the size and the headers that the
  // layout is read from.
  image.layout =
      layout_of_bytes(image.bytes.data(), image.bytes.size(), request.header);
  // The stream reads straight from `bytes`, so it is opened last: resizing the vector afterwards
  // could leave it on a freed buffer.
  image.file = open_rom_memory(image.bytes.data(), image.layout);
  if (image.file == nullptr)
    throw std::bad_alloc();
  return true;
}

} // namespace

// Applies the patches in the order given, each to the result of the one before. On failure the
// effects of earlier patches stay in `bytes`, `applied` and `inputs`; load_image copes by working
// on a local image that it drops.
bool apply_patches(std::vector<uint8_t> &bytes,
                   const std::vector<std::string> &paths,
                   std::vector<applied_patch> &applied,
                   std::vector<file_identity> &inputs, std::string &error) {
  for (std::size_t k = 0; k < paths.size(); ++k) {
    const std::string &path = paths[k];
    const patch_format format = patch_format_named(path);
    std::vector<uint8_t> patch;
    file_identity identity;
    // The error line already holds the reason, so the errno is not passed on for a patch.
    int ignored = 0;
    if (!read_whole(path, patch, identity, ignored, error))
      return false;
    inputs.push_back(identity);
    if (patch.empty()) {
      error =
          path + ": the file is empty, not " + article_name(format) + " patch";
      return false;
    }
    // Name and content must agree: a BPS patch named fix.ips is refused here rather than parsed as
    // IPS.
    if (patch_format_of(patch.data(), patch.size()) != format) {
      error = path + ": not " + article_name(format) +
              " patch (it does not start with \"" + patch_magic(format) + "\")";
      return false;
    }
    // The size is taken before the patch runs, because applying it can resize `bytes`; the size
    // after is filled in below.
    applied_patch done{path, format, bytes.size(), 0, {}, 0};
    std::string why;
    if (!apply_patch_in_place(format, bytes, patch, done.changed_end, why)) {
      error = path + ": " + why +
              (k == 0 ? "" : " (applied after " + paths[k - 1] + ")");
      return false;
    }
    done.size_after = bytes.size();
    // A BPS patch carries the CRC-32 of the image it was made for; IPS has no such field, so its
    // record keeps the initial value.
    if (format == patch_format::bps)
      done.source_crc32 = bps_source_crc32(patch.data(), patch.size());
    applied.push_back(done);
  }
  return true;
}

// Everything is built in the local `read` and moved into `image` at the end, so a failed load
// leaves the caller's image as it was and closes whatever was opened.
bool load_image(const image_request &request, catalogue entries,
                image_in_use &image, load_failure &failure) {
  if (request.patches.size() > largest_patch_count) {
    failure.line = "--patch may be given at most " +
                   std::to_string(largest_patch_count) + " times";
    return false;
  }
  image_in_use read;
  // Patches are applied in memory, so giving one forces the whole-file path even when the request
  // did not ask for it.
  const bool whole = request.whole || !request.patches.empty();
  if (!(whole ? read_patched(request, read, failure)
              : open_streamed(request, read, failure)))
    return false;
  // The mapping must be settled before the catalogue's addresses are resolved, as that step works
  // from this layout.
  read.layout.mapping =
      chosen_mapping(read.layout.mapping, {request.mapping, entries.mapping});
  if (!resolve_catalogue_addresses(entries, read.layout, failure.line)) {
    failure.line = entries.file + ": " + failure.line;
    return false;
  }
  read.entries = std::move(entries);
  // Blocks are looked for in the finished image, patches included, so this follows the move of the
  // entries into `read`.
  find_blocks(read.view(), read.entries);
  // The move assignment closes the stream of the image held before.
  image = std::move(read);
  return true;
}

// The catalogue is read first, so a bad one fails before the image is opened.
bool load_image(const image_request &request, const std::string &catalogue_path,
                image_in_use &image, load_failure &failure) {
  catalogue entries;
  // Kept apart until the end because loading replaces the whole of `image`, and identities put
  // there earlier would be lost.
  std::vector<file_identity> catalogue_input;
  if (!read_catalogue_in_use(catalogue_path, entries, catalogue_input,
                             failure.line))
    return false;
  if (!load_image(request, std::move(entries), image, failure))
    return false;
  image.inputs.insert(image.inputs.end(), catalogue_input.begin(),
                      catalogue_input.end());
  return true;
}

} // namespace tilepeek
