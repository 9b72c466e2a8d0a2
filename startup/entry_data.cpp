// Records that the entry code fills on every entry.
#include "startup/cpu_id.h"

extern "C" {
CpuId cpu_id;
}

#include "startup/mem_info.h"

// In the initialised data, 16-byte aligned: the real-mode query reaches it
// as segment:0.
extern "C" {
__attribute__((section(".data.mem_info"), aligned(16))) MemInfo mem_info = {};
}
