// Processor identification, clock calibration against timer channel 2 and
// the copy bandwidths of the caches and of main memory.
#include "sysinfo/cpu_info.h"

#include "console/screen.h"
#include "hw/hw.h"
#include "hw/ports.h"
#include "paging/windows.h"
#include "state/variables.h"

extern "C" {
uint32_t st_low, st_high, cal_low, cal_high, end_low, end_high;
}

namespace {

constexpr uint32_t kFeaturePae = 1u << 6;
constexpr uint32_t kFeatureTsc = 1u << 4;

// Cyrix configuration registers: index at 0x22, data at 0x23.
constexpr uint16_t kCyrixIndex = 0x22, kCyrixData = 0x23;
constexpr uint8_t kCyrixDir0 = 0xFE;
// The family the entry code gives a Cyrix 486 without CPUID.
constexpr uint8_t kCyrix486 = 2;

// 59,659 input clocks of 1,193,182 Hz: 50 ms.
constexpr uint16_t kCount50ms = 59659;
constexpr uint32_t kCalibrationMs = 50;
// Fewer polls than this: the timer never counted.  A counter that moved
// less than this over 50 ms is too slow to time anything with.
constexpr uint32_t kMinPolls = 4;
constexpr uint32_t kMinTicks = 50000;
// A channel that never reaches its count must not hang the start-up.  A
// read of port 0x61 crosses to the legacy bus and takes about a
// microsecond, so this many polls last seconds, far beyond the 50 ms.
constexpr uint32_t kMaxPolls = 1u << 22;

// The clock display switches to whole megahertz where the tenths would
// round up to 1000.0.
constexpr uint32_t kMaxTenthsKhz = 999949;

// The copies run from 1 MB up: the tester runs below it at start-up, and
// testing overwrites all of it later anyway.
constexpr uint32_t kCopyPage = 0x100;
// Identity-mapped memory ends at 2 GB while paging is off.
constexpr uint32_t kIdentityPages = 0x80000;
constexpr uint32_t kCacheReps = 50, kMemoryReps = 40;

constexpr int32_t kClockRow = 1, kL1Row = 2, kL2Row = 3, kMemRow = 4;
constexpr int32_t kBandwidthCol = 15;

uint8_t read_dir0() {
  outb(kCyrixDir0, kCyrixIndex);
  return inb(kCyrixData);
}

// KB of RAM from 1 MB up to the end of the memory-map range holding it,
// the tested top and the identity-mapped 2 GB: the copies stay inside it.
uint32_t room_kb() {
  uint32_t top = v->upper_limit < kIdentityPages ? v->upper_limit : kIdentityPages;
  for (int32_t i = 0; i < v->memmap_count && i < kMaxMemmap; i++) {
    const MemRange& r = v->memmap[i];
    if (r.start_page > kCopyPage || r.end_page <= kCopyPage) continue;
    uint32_t end = r.end_page < top ? r.end_page : top;
    return end > kCopyPage ? (end - kCopyPage) * 4 : 0;
  }
  return 0;
}

// Bandwidth of a block of `kb` KB, when it and its copy fit; without a
// calibrated clock there is nothing to express it in.
uint32_t bandwidth_of(uint32_t kb, uint32_t reps, uint32_t room) {
  if (kb == 0 || kb > room / 2 || v->clocks_per_ms == 0) return 0;
  return copy_bandwidth(mapping(kCopyPage), kb * 1024, reps);
}

void show_bandwidth(int32_t row, uint32_t mbs) {
  if (!mbs) return;
  cprint(row, kBandwidthCol, "      MB/s");
  dprint(row, kBandwidthCol, mbs, 6, 0);
}

void show_l1(uint32_t l1) {
  cprint(kL1Row, 10, "    K      ");
  dprint(kL1Row, 11, l1, 3, 0);
}

void show_l2(uint32_t l2) {
  cprint(kL2Row, 9, "     K     ");
  cprint(kL2Row, 0, "L2 Cache:    ?K");
  dprint(kL2Row, 10, l2, 4, 0);
}

uint32_t memory_block_kb(uint32_t l1, uint32_t l2, uint32_t room) {
  uint32_t kb = 5 * (l1 + l2);
  if (2 * kb + 1 > room) kb = room ? (room - 1) / 2 : 0;
  return kb;
}

// Sizes, bandwidths and the start of elapsed time.  Without a time-stamp
// counter only the sizes are shown.
void measure(const CpuSummary& s, bool tsc) {
  if (tsc) {
    uint32_t khz = measure_cpu_clock();
    if (khz) extclock = show_clock(s.clock_col, khz);
  }
  uint32_t room = tsc ? room_kb() : 0;
  if (s.l1_kb) {
    show_l1(s.l1_kb);
    if (tsc) show_bandwidth(kL1Row, bandwidth_of(s.l1_kb / 4, kCacheReps, room));
  }
  if (s.l2_kb) {
    show_l2(s.l2_kb);
    uint32_t kb = s.l2_kb < s.l1_kb ? s.l1_kb / 4 + s.l2_kb / 4 : s.l1_kb;
    if (tsc) show_bandwidth(kL2Row, bandwidth_of(kb, kCacheReps, room));
  }
  if (!tsc) return;
  uint32_t kb = memory_block_kb(s.l1_kb, s.l2_kb, room);
  show_bandwidth(kMemRow, bandwidth_of(kb, kMemoryReps, room));
  uint64_t now = rdtsc();
  v->start_tsc_hi = (uint32_t)(now >> 32);
  v->start_tsc_lo = (uint32_t)now;
  // Elapsed time divides by the calibration: without one there is no
  // usable counter.
  v->has_tsc = v->clocks_per_ms != 0;
}

// The physical address width from extended leaf 0x80000008, 0 where the
// processor has no such leaf (a processor without extended leaves answers
// 0x80000000 with values of its highest standard leaf, below 0x80000000).
uint32_t physical_address_bits() {
  uint32_t top = cpuid(0x80000000).eax;
  if (top < 0x80000008 || top > 0x8000FFFF) return 0;
  return cpuid(0x80000008).eax & 0xFF;
}

}  // namespace

void identify_cpu() {
  v->has_tsc = 0;
  v->has_pae = 0;
  v->clocks_per_ms = 0;
  extclock = 0;
  bool cpuid = (int32_t)cpu_id.max_leaf > 0;
  uint8_t dir0 = !cpuid && cpu_id.family == kCyrix486 ? read_dir0() : 0;
  CpuSummary s = classify_cpu(cpu_id, dir0);
  if (cpuid && (cpu_id.features & kFeaturePae)) v->has_pae = 1;
  set_address_bits(v->has_pae ? physical_address_bits() : 0);
  if (s.name[0]) cprint(kClockRow, 0, s.name);
  if (!s.measure) return;
  measure(s, (cpu_id.features & kFeatureTsc) != 0);
}

uint32_t show_clock(int32_t col, uint32_t khz) {
  uint32_t r;
  if (khz <= kMaxTenthsKhz) {
    cprint(kClockRow, col, "    . MHz");
    r = khz + 50;
    dprint(kClockRow, col + 1, r / 1000, 3, 1);
    dprint(kClockRow, col + 5, (r / 100) % 10, 1, 0);
  } else {
    cprint(kClockRow, col, "      Mhz");
    r = khz + 500;
    dprint(kClockRow, col, r / 1000, 5, 0);
  }
  return r;
}

uint32_t measure_cpu_clock() {
  outb((uint8_t)((inb(kPort61) & ~kPort61Speaker) | kPort61Gate2), kPort61);
  outb(kPitCh2OneShot, kPitCmd);
  outb(kCount50ms & 0xFF, kPitCh2);
  outb(kCount50ms >> 8, kPitCh2);
  uint64_t start = rdtsc();
  uint32_t polls = 0;
  while (!(inb(kPort61) & kPort61Out2) && polls < kMaxPolls) polls++;
  uint64_t d = rdtsc() - start;
  st_low = (uint32_t)start;
  st_high = (uint32_t)(start >> 32);
  end_low = (uint32_t)d;
  end_high = (uint32_t)(d >> 32);
  if (polls < kMinPolls || polls >= kMaxPolls) return 0;
  if (end_high || end_low < kMinTicks) return 0;
  v->clocks_per_ms = end_low / kCalibrationMs;
  return v->clocks_per_ms;
}

uint32_t copy_bandwidth(uint32_t* start, uint32_t length, uint32_t reps) {
  uint32_t words = length / 4;
  if (words == 0 || reps == 0) return 0;
  uint32_t* above = start + words;
  uint64_t overhead = time_copies(start, above, 0, reps);
  cal_low = (uint32_t)overhead;
  cal_high = (uint32_t)(overhead >> 32);
  time_copies(start, above, words, 1);
  uint64_t t = time_copies(start, above, words, reps);
  // The copies cannot take less than the empty loop: the counter is not
  // usable.
  if (t < overhead) return 0;
  uint64_t d = t - overhead;
  end_low = (uint32_t)d;
  end_high = (uint32_t)(d >> 32);
  // In 64 bits: a big memory block on a fast or an emulated machine takes
  // more than 2^32 ticks (the image links libgcc's 64-bit division).
  uint64_t x = d / 2;
  x /= length;
  x *= 1024;
  x /= reps;
  if (x == 0 || x > v->clocks_per_ms) return 0;
  return v->clocks_per_ms / (uint32_t)x;
}

void report_cached() { aprint(10, 13, v->mem_pages); }
