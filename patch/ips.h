// IPS patches: written from two images, applied in memory.
#pragma once
