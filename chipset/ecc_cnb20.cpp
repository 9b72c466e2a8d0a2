// ECC of the CNB20 north bridges: ECC is there, its mode cannot be read.
#include "chipset/controller.h"
#include "chipset/families.h"

// The mode stays "not determined" (-1); the chipset line then shows
// detection, correction and scrubbing.
EccState setup_cnb20() { return {kEccDetect | kEccCorrect, -1}; }
