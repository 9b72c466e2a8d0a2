// The run-time key handler.  Until keyboard input lands it reads nothing, so
// that nothing it polls is taken from under the caller.
#include "console/keyboard.h"

void check_input() {}
