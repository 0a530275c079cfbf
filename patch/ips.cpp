#include "patch/ips.h"
