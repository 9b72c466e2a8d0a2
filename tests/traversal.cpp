// The position of the running test.
#include "tests/traversal.h"

extern "C" {
uint32_t* p;
}
