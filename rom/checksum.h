// The cartridge checksum pair: finding, summing and recomputing it.
#pragma once
