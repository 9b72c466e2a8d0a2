// The exception screen.  Until the full screen with its register and stack
// dump takes this place, it shows the vector and the instruction pointer and
// stops; the NMI returns so that testing resumes.
#include "console/screen.h"
#include "startup/trap_frame.h"

extern "C" void inter(TrapFrame* frame) {
  if (frame->vector == 2) return;
  cprint(12, 0, "Unexpected interrupt - vector ");
  hprint2(12, 30, frame->vector, 2);
  cprint(12, 34, "EIP ");
  hprint(12, 38, frame->eip);
  for (;;) {
  }
}
