// Memory timings and channel mode of the nForce2.
#include "chipset/families.h"
#include "chipset/regs.h"

namespace {
constexpr uint32_t kTimingFn = 1;
constexpr uint32_t kBankFn = 2;
constexpr uint32_t kRegTiming = 0x90;  // 0:0.1 tRAS 18..15, tRCD 23..20, tRP 31..28
constexpr uint32_t kRegCas = 0xA0;     // 0:0.1 bits 6..4
// 0:0.2: bit 0 of each says the memory banks behind it are populated.
constexpr uint32_t kRegBank0 = 0x40, kRegBank1 = 0x44, kRegBank2 = 0x48;
constexpr uint32_t kN = kNotKnown;
const uint32_t kCasTenths[8] = {kN, kN, 20, 30, kN, kN, 25, kN};
}  // namespace

TimingReport timings_nf2() {
  uint32_t t = conf_read(kHostDev, kTimingFn, kRegTiming, 4);
  uint32_t a = conf_read(kHostDev, kTimingFn, kRegCas, 4);
  bool dual = bit(conf_read(kHostDev, kBankFn, kRegBank2, 4), 0) &&
              (bit(conf_read(kHostDev, kBankFn, kRegBank1, 4), 0) ||
               bit(conf_read(kHostDev, kBankFn, kRegBank0, 4), 0));
  return {true,
          PatMode::kNotShown,
          DramType::kNotShown,
          kCasTenths[field(a, 6, 4)],
          field(t, 23, 20),
          field(t, 31, 28),
          field(t, 18, 15),
          dual ? Channels::kDual128 : Channels::kSingle64};
}
