// Palette files: GIMP .gpl and JASC .pal.
#pragma once
