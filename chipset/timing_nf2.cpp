// Memory timings and channel mode of the nForce2.
#include "chipset/families.h"
#include "chipset/fsb.h"
#include "chipset/regs.h"

namespace {
constexpr uint32_t kTimingFn = 1;
constexpr uint32_t kBankFn = 2;
constexpr uint32_t kRegTiming = 0x90;  // 0:0.1 tRAS 18..15, tRCD 23..20, tRP 31..28
constexpr uint32_t kRegCas = 0xA0;     // 0:0.1 bits 6..4
// 0:0.2: bit 0 of each says the memory banks behind it are populated.
constexpr uint32_t kRegBank0 = 0x40, kRegBank1 = 0x44, kRegBank2 = 0x48;
const char* const kCas[8] = {"", "", "2-", "3-", "", "", "2.5-", ""};
}  // namespace

void timings_nf2() {
  uint32_t t = conf_read(kHostDev, kTimingFn, kRegTiming, 4);
  uint32_t a = conf_read(kHostDev, kTimingFn, kRegCas, 4);
  bool dual = bit(conf_read(kHostDev, kBankFn, kRegBank2, 4), 0) &&
              (bit(conf_read(kHostDev, kBankFn, kRegBank1, 4), 0) ||
               bit(conf_read(kHostDev, kBankFn, kRegBank0, 4), 0));
  put_cas_label();
  put_timing(kCas[field(a, 6, 4)]);
  put_timing_number(field(t, 23, 20));
  put_timing_number(field(t, 31, 28));
  put_ras(field(t, 18, 15));
  put_slash();
  put_channels(dual, " Dual Channel (128 bits)", " Single Channel (64 bits)");
}
