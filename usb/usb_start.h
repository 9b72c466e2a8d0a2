// The USB stack's start (its poll is usb_poll, usb/usb.h).
#pragma once

#include <stdint.h>

// Finds the xHCI controller, keeps its memory out of the test, starts it and
// enumerates what is plugged in.  Once per boot: a restart finds it running
// and only looks at the ports again.  Returns a note for the start-up
// screen (why a controller is not used, or a device skipped), or 0.
const char* usb_start();
