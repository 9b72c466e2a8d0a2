// The processor's caches: CR0's cache-disable and not-write-through bits,
// and the Cache field of the status line.
#include "paging/cache.h"

#include "console/screen.h"
#include "hw/hw.h"
#include "startup/cpu_id.h"

namespace {

constexpr int32_t kStatusRow = 10;
constexpr int32_t kCacheCol = 40;

bool is_386_without_cpuid() { return (int32_t)cpu_id.max_leaf <= 0 && cpu_id.family == 3; }

}  // namespace

void set_cache(int32_t mode) {
  if (is_386_without_cpuid()) {
    cprint(kStatusRow, kCacheCol, "none");
    return;
  }
  if (mode == 0) {
    write_cr0(read_cr0() | kCr0Cd);
    wbinvd();
    cprint(kStatusRow, kCacheCol, "off");
  } else if (mode == 1) {
    write_cr0(read_cr0() & ~(kCr0Cd | kCr0Nw));
    cprint(kStatusRow, kCacheCol, " on");
  }
}
