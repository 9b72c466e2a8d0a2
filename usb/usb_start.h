// The USB stack's start (its poll is usb_poll, usb/usb.h).
#pragma once

#include <stdint.h>

// Finds the xHCI controller, keeps its memory out of the test, starts it and
// enumerates what is plugged in.  Once per boot: a restart finds it running
// and only looks at the ports again.  Shows and returns a note (why a
// controller is not used, or a device skipped) on the screen, or 0.
const char* usb_start();
