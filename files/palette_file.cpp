#include "files/palette_file.h"
