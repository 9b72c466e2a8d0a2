// The exception screen's stops that no exception raises: the processor
// calls them itself, and the report is the one of an exception.
#pragma once

#include <stdint.h>

// Processor `cpu`'s stack has run into its guard (startup/cpus.h): the run
// stops with the exception screen, type "Stack_Ovflw", the processor's
// number as the code and its guard's address on the address row; the log's
// exception line carries the type kVectorStackOverflow.  Called by the
// processor itself, at a point where its stack is shallow again.
[[noreturn]] void stack_overflow(int32_t cpu);
