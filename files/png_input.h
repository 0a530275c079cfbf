// PNG files read as untrusted input.
#pragma once
