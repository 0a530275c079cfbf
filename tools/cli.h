// The command-line conventions every tool shares.
#pragma once
