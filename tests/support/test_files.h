// Real files and streams for tests: temporary directories, image files on
// disk and in memory.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "rom/rom_file.h"

// A fresh directory under $TMPDIR (or /tmp), removed with its contents.
class temp_dir {
public:
  temp_dir();
  ~temp_dir();
  temp_dir(const temp_dir &) = delete;
  temp_dir &operator=(const temp_dir &) = delete;
  const std::string &path() const { return path_; }
  std::string file(const std::string &name) const { return path_ + "/" + name; }

private:
  std::string path_;
};

// Makes `dir` the working directory for the object's lifetime.
class working_dir {
public:
  explicit working_dir(const std::string &dir);
  ~working_dir();

private:
  std::string previous_;
};

void write_file(const std::string &path, const std::vector<uint8_t> &bytes);
std::vector<uint8_t> read_file(const std::string &path);
bool file_exists(const std::string &path); // lstat: a symlink counts
// Names in `dir`, sorted, without "." and "..".
std::vector<std::string> list_dir(const std::string &dir);

// The bytes as a read-only stream: a file on disk, or a memory stream.
enum class stream_kind { file, memory };
// Both kinds, and a name for each, for parameterised tests.
constexpr stream_kind stream_kinds[] = {stream_kind::file, stream_kind::memory};
inline const char *stream_kind_name(stream_kind kind) {
  return kind == stream_kind::file ? "file" : "memory";
}
class image_stream {
public:
  image_stream(const std::vector<uint8_t> &bytes, stream_kind kind);
  ~image_stream();
  image_stream(const image_stream &) = delete;
  image_stream &operator=(const image_stream &) = delete;
  FILE *get() const { return file_; }
  // The stream with the layout of a file that holds the copier header.
  tilepeek::rom_view view() const {
    return {file_,
            tilepeek::image_layout{false, static_cast<long>(bytes_.size())}};
  }

private:
  std::vector<uint8_t> bytes_;
  std::string path_;
  FILE *file_ = nullptr;
};

// A picture written as rows of hex digits, one colour index a digit.
std::vector<uint8_t> parse_picture(const std::vector<std::string> &rows);
