// The processor clock as shown at start-up, read by the bus and memory
// clock displays.  Alone in its file, so that a host test of those displays
// may stand in for it.
#include "sysinfo/cpu_info.h"

extern "C" {
uint32_t extclock;
}
