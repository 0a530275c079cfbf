// The tools' outputs: names checked before any work, files published.
#include "tools/cli.h"

#include <functional>
#include <string>
#include <vector>

#include "files/output_files.h"
#include "files/staged_file.h"

namespace tilepeek {

// Checks output names before a tool starts its work, and puts finished files in place after it.
// The check_ functions refuse a bad name early; write_output then stages a file, lets a callback
// fill it, and publishes it under its final name. The name is tested again at publishing, since it
// can be taken while the tool works. Failures throw through fail or fail_usage, except in
// output_published, which hands its message back to the caller.
bool check_output_taken(const std::string &path,
                        const std::vector<file_identity> &inputs,
                        const std::function<void()> &check_name) {
  if (path == "-")
    fail_usage("'-' is not a file name here: outputs never go to standard "
               "output; give a file name");
  if (path.empty())
    fail_usage("an output's name is empty");
  std::string error;
  const output_name found = examine_output(path, inputs, error);
  if (found == output_name::refused)
    fail("cannot write " + path + ": " + error);
  if (check_name)
    check_name(); // a name refused anyway is told first
  // A missing directory is reported only after check_name, so a wrong kind of name is told first.
  if (found == output_name::no_directory)
    fail("cannot write " + path + ": " + error);
  return found == output_name::taken;
}

// The name is examined even with force, which excuses only a name that is already taken.
void check_output(const std::string &path, bool force,
                  const std::vector<file_identity> &inputs,
                  const std::function<void()> &check_name) {
  if (check_output_taken(path, inputs, check_name) && !force)
    fail(path + " exists; use --force to replace it");
}

void make_output_directory(const std::string &dir) {
  std::string error;
  if (!prepare_output_directory(dir, error))
    fail(error);
}

bool output_published(staged_file &file, const std::string &path, bool force,
                      std::string &message) {
  std::string error;
  if (force) {
    if (file.publish_replacing(path, error))
      return true;
    message = "cannot write " + path + ": " + error;
    return false;
  }
  // Without force, a name taken since check_output is still refused here, with the same message as
  // there.
  switch (file.publish_new(path, error)) {
  case publish_result::published:
    return true;
  case publish_result::exists:
    message = path + " exists; use --force to replace it";
    return false;
  case publish_result::failed:
    break;
  }
  message = "cannot write " + path + ": " + error;
  return false;
}

void publish_output(staged_file &file, const std::string &path, bool force) {
  std::string message;
  if (!output_published(file, path, force, message))
    fail(message);
}

void write_output(
    const std::string &path, bool force,
    const std::function<bool(staged_file &, std::string &)> &write) {
  staged_file file;
  std::string error;
  // The callback runs only once staging has succeeded, and a failure in either throws before
  // publishing, so nothing appears under path.
  if (!stage_output(file, path, error) || !write(file, error))
    fail("cannot write " + path + ": " +
         (error.empty() ? std::string("unknown error") : error));
  publish_output(file, path, force);
}

void write_output_bytes(const std::string &path, bool force,
                        const std::string &bytes) {
  write_output(path, force, [&](staged_file &file, std::string &error) {
    // No result is looked at here; close decides whether the bytes count as written.
    file.write(bytes.data(), bytes.size());
    return file.close(error);
  });
}

} // namespace tilepeek
