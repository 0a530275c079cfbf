// A file that is written under a temporary name in its final directory and
// appears under its real name only once it is complete, so that a failed or
// interrupted write never leaves a partial file behind a final name.
// POSIX only; no graphics.
#pragma once

#include <cstddef>
#include <string>

enum class publish_result {
  published, // the file now stands under the name
  exists,    // something already has the name; it was left alone
  failed,    // see the error text
};

class staged_file {
public:
  staged_file() = default;
  staged_file(const staged_file &) = delete;
  staged_file &operator=(const staged_file &) = delete;
  // Removes the temporary file if it was never published.
  ~staged_file();

  // Creates an empty temporary file in `directory`, exclusively and with
  // mode 0666 less the umask. Returns false with `error` set on failure.
  bool open(const std::string &directory, std::string &error);

  // Creates the temporary file in the directory of `final_path`, where it
  // must lie for publishing to be a link or rename rather than a copy.
  bool open_beside(const std::string &final_path, std::string &error);

  // Appends `size` bytes (buffered). Returns false once any write has
  // failed; the first failure's reason is kept for close().
  bool write(const void *data, std::size_t size);

  // Flushes and closes the temporary file. Returns false with `error` set
  // if any write, the flush or the close failed.
  bool close(std::string &error);

  // Gives the closed file the name `path`, never replacing or writing
  // through anything that has it, a symlink included (link(2) fails on an
  // existing name). On `exists` the file stays staged for another name.
  publish_result publish_new(const std::string &path, std::string &error);

  // Gives the closed file the name `path`, atomically replacing a file of
  // that name (rename(2)); a symlink is replaced, not followed.
  bool publish_replacing(const std::string &path, std::string &error);

private:
  bool flush();

  int fd_ = -1;
  int write_errno_ = 0;
  bool closed_ = false;
  std::string temp_path_;
  std::size_t used_ = 0;
  unsigned char buffer_[1 << 16];
};
