// Writes a bitmap as BMP through the library's own writer into a staged
// file, catching every write error (the library drops its final flush's).
#pragma once

#include <cstdio>
#include <string>

#include "files/staged_file.h"

struct BITMAP;

namespace tilepeek {

// Writes `picture` with the library's BMP writer (a 16-bit picture becomes
// a 24-bit BMP) into the open `file`, then closes it. Returns false with
// `error` set when the writer or any write failed; the file is then left
// unpublished.
bool write_bmp(staged_file &file, BITMAP *picture, std::string &error);

} // namespace tilepeek
