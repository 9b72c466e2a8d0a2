// The settings line head (memory clock and DDR rate) and the timing group
// of the chipsets whose CAS latency comes as a real.
#include "chipset/fsb.h"
#include "console/screen.h"

namespace {
constexpr int32_t kSettingsRow = 6;
}

extern "C" void print_fsb_info(float mem_clock, const char* label) {
  cprint(kSettingsRow, col2, "Settings: ");
  col2 += 10;
  cprint(kSettingsRow, col2, label);
  col2 += 6;
  dprint(kSettingsRow, col2, (uint32_t)mem_clock, 3, 0);
  col2 += 3;
  cprint(kSettingsRow, col2 + 1, "Mhz ");
  col2 += 5;
  cprint(kSettingsRow, col2, "(DDR");
  col2 += 4;
  dprint(kSettingsRow, col2, (uint32_t)(2 * mem_clock), 3, 0);
  col2 += 3;
  cprint(kSettingsRow, col2, ")");
  col2 += 1;
}

extern "C" void print_timings_info(float cas, int32_t rcd, int32_t rp, int32_t ras) {
  put_cas_label();
  if (cas == 1.5f) {
    put_timing("1.5");
  } else if (cas == 2.5f) {
    put_timing("2.5");
  } else {
    dprint(kSettingsRow, col2, (uint32_t)cas, 1, 0);
    col2 += 1;
  }
  put_timing("-");
  put_timing_number((uint32_t)rcd);
  put_timing_number((uint32_t)rp);
  dprint(kSettingsRow, col2, (uint32_t)ras, ras <= 9 ? 1 : 2, 0);
  col2 += ras <= 9 ? 2 : 3;
}
