// The catalogue's table itself and its flag: lasting globals, filled
// once on first use (find_sprite_entry). Only the catalogue's own code
// and its tests reach them; everything else asks find_sprite_entry.
#pragma once

#include <atomic>

#include "rom/catalogue.h"

namespace tilepeek {

extern sprite_entry sprite_catalogue[catalogue_size];
// True until sprite_catalogue has been filled; the first lookups, on any
// threads, fill it once.
extern std::atomic<bool> catalogue_pending;

} // namespace tilepeek
