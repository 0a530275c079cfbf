/*
 * Hands Allegro's BMP writer a PACKFILE whose callbacks pass its bytes to a staged_file, which
 * remembers failed writes. write_bmp saves through the PACKFILE, closes it, then closes the staged
 * file, and succeeds only if both the save and that last close did.
 */
#include "draw/bmp_output.h"

#include <allegro.h>

#include "draw/page_layout.h"
#include "draw/page_renderer.h"

namespace tilepeek {

namespace {

// The library writes a PACKFILE only through these; reading is never asked.
int staged_fclose(void *) { return 0; }
int staged_getc(void *) { return EOF; }
int staged_ungetc(int, void *) { return EOF; }
long staged_fread(void *, long, void *) { return 0; }
int staged_putc(int c, void *userdata) {
  // As an unsigned char, byte 0xFF is returned as 255, distinct from the negative EOF.
  const unsigned char byte = static_cast<unsigned char>(c);
  auto *file = static_cast<staged_file *>(userdata);
  file->write(&byte, 1);
  return file->failed() ? EOF : byte;
}
long staged_fwrite(const void *p, long n, void *userdata) {
  // A negative count would turn into a huge size_t below.
  if (n <= 0)
    return 0;
  auto *file = static_cast<staged_file *>(userdata);
  file->write(p, static_cast<std::size_t>(n));
  return file->failed() ? 0 : n;
}
int staged_fseek(void *, int) { return -1; }
int staged_feof(void *) { return 0; }
int staged_ferror(void *) { return 0; }

PACKFILE_VTABLE staged_vtable = {
    staged_fclose, staged_getc,  staged_ungetc, staged_fread,  staged_putc,
    staged_fwrite, staged_fseek, staged_feof,   staged_ferror,
};

} // namespace

bool write_bmp(staged_file &file, BITMAP *picture, std::string &error) {
  PACKFILE *packfile = pack_fopen_vtable(&staged_vtable, &file);
  if (packfile == nullptr) {
    std::string ignored;
    file.close(ignored);
    error = "out of memory";
    return false;
  }
  const int written = save_bmp_pf(packfile, picture, nullptr);
  pack_fclose(packfile);
  // staged_fclose does nothing, so the staged file is still open here. If this close fails, what
  // it put in `error` is kept.
  const bool closed = file.close(error);
  if (written != 0 && closed)
    error = "the BMP writer failed";
  return written == 0 && closed;
}

} // namespace tilepeek
