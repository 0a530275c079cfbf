#include "patch/bps.h"
