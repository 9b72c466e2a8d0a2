// Memory timings, PAT and channel mode of the i875P and i848/i865, from the
// window of the overflow device 0:6.0.
#include "chipset/families.h"
#include "chipset/regs.h"

namespace {
constexpr uint32_t kRegDramConfig = 0x40;  // 0:6.0, bits 1..0 nonzero: no PAT
constexpr uint32_t kWinTiming = 0x60;
constexpr uint32_t kWinControl = 0x68;  // bit 14 PAT, bits 22..21 channel mode
const uint32_t kCasTenths[4] = {25, 20, 30, 30};
const uint32_t kClocks[4] = {4, 3, 2, 2};  // tRCD and tRP codes
}  // namespace

TimingReport timings_i875() {
  uint32_t b = conf_read(kI875Overflow, 0, kRegBar0, 4);
  uint32_t x = conf_read(kI875Overflow, 0, kRegDramConfig, 4);
  if (!window_ok(b)) return timings_none();
  uint32_t ctl = window_read32(b, kWinControl);
  bool pat = field(x, 1, 0) == 0 && bit(ctl, 14);
  uint32_t t = window_read32(b, kWinTiming);
  return {true,
          pat ? PatMode::kEnabled : PatMode::kDisabled,
          DramType::kNotShown,
          kCasTenths[field(t, 6, 5)],
          kClocks[field(t, 3, 2)],
          kClocks[field(t, 1, 0)],
          10 - field(t, 9, 7),
          field(ctl, 22, 21) >= 2 ? Channels::kDual128 : Channels::kSingle64};
}
