#include "rom/checksum.h"
