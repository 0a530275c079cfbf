#include "files/png_input.h"
