// The tester's lasting state.
#include "state/variables.h"

extern "C" {

Variables variables;
Variables* v = &variables;

}  // extern "C"
