#include "tools/import_images.h"
