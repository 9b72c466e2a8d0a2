// Memory timings of the i855PM.
#include "chipset/families.h"
#include "chipset/fsb.h"
#include "chipset/regs.h"

namespace {
constexpr uint32_t kRegTiming = 0x78;  // bit 4 CAS 2, bit 2 tRCD 2, bit 0 tRP 2
const char* const kRas[4] = {"7", "6", "5", ""};
}  // namespace

void timings_i855pm() {
  uint32_t t = host_read(kRegTiming, 4);
  put_cas_label();
  put_timing(bit(t, 4) ? "2-" : "2.5-");
  put_timing(bit(t, 2) ? "2-" : "3-");
  put_timing(bit(t, 0) ? "2-" : "3-");
  put_timing(kRas[field(t, 10, 9)]);
}
