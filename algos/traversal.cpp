// The position of the running test.
#include "algos/traversal.h"

extern "C" {
uint32_t* p;
}
