// Edited sprite pictures and palettes turned back into the image's bytes.
#pragma once
