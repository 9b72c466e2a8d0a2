// The load options a UEFI boot entry or shell passes, as the tester's
// command line.
#pragma once

#include <stdint.h>

#include "startup/boot_info.h"

// Converts `bytes` bytes of UCS-2 options into out.cmdline (and its length
// and cut flag).  Options that are not text (a boot entry may carry binary
// data) give an empty line.  The tester ignores the line's first word, the
// program's name from a shell; options from a boot entry start with an
// option instead, and get a name put before them.
void take_load_options(const uint16_t* options, uint32_t bytes, BootInfo& out);

