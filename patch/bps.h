// BPS patches (format 1): written from two images, applied in memory.
#pragma once
