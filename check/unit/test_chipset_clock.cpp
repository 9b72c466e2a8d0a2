// The FSB, memory clock and timing readers of every family against
// registers, MSRs and register windows: the fields of what they report.
#include <gtest/gtest.h>

#include <sstream>

#include "fakes/chipset_world.h"

namespace {

constexpr uint32_t kAmd = 0x1022, kIntel = 0x8086, kNvidia = 0x10DE, kSis = 0x1039;

// A Pentium 4 (family 15, model 2) with bus ratio `ratio`.
void pentium4(uint32_t ratio) {
  cpu_id.family = 15;
  cpu_id.model = 2;
  fake::msrs[0x2C] = (uint64_t)ratio << 24;
}

// The fields of a report, one text per report for readable failures.
std::string fields(const ClockReport& r) {
  // The whole report becomes one string, so a failed comparison prints both reports side by side
  // and names every field that differs. Enums are printed as their numbers.
  std::ostringstream o;
  o << "model " << (int)r.model << " mem ";
  // Label, clock and DDR rate count only when the clock is known. Otherwise a dash stands for all
  // three, and values left in them cannot fail a test.
  if (r.mem_clock_known) {
    o << (r.mem_label == ClockLabel::kFsb ? "fsb " : "ram ") << r.mem_clock_mhz << "/"
      << r.ddr_rate_mhz;
  } else {
    o << "-";
  }
  // The FSB figure is compared even when no FSB field is shown, so a reader has to leave the
  // expected number there in that case too.
  o << " fsb " << (int)r.fsb_field << " " << r.fsb_mhz << " platform " << (int)r.platform;
  return o.str();
}

// Nothing is left out for a hidden report: a row that expects TimingReport{} also requires that
// the reader leaves each field at its default.
std::string fields(const TimingReport& t) {
  std::ostringstream o;
  o << (t.shown ? "shown" : "hidden") << " pat " << (int)t.pat << " type " << (int)t.dram_type
    << " " << (int32_t)t.cas_tenths << " " << (int32_t)t.rcd_clocks << " " << (int32_t)t.rp_clocks
    << " " << (int32_t)t.ras_clocks << " channels " << (int)t.channels;
  return o.str();
}

// Builds an expected report. A negative mem_mhz leaves the memory clock unknown and its fields
// zero, and then ddr_mhz and label have no effect.
ClockReport clocks(MobileModel model, int32_t mem_mhz, uint32_t ddr_mhz, FsbField fsb,
                   uint32_t fsb_mhz, Platform platform = Platform::kNone,
                   ClockLabel label = ClockLabel::kRam) {
  ClockReport r = {};
  r.model = model;
  if (mem_mhz >= 0) {
    r.mem_clock_known = true;
    r.mem_label = label;
    r.mem_clock_mhz = (uint32_t)mem_mhz;
    r.ddr_rate_mhz = ddr_mhz;
  }
  r.fsb_field = fsb;
  r.fsb_mhz = fsb_mhz;
  r.platform = platform;
  return r;
}

constexpr MobileModel kNoModel = MobileModel::kNone;
// Zero cannot stand for a missing clock, because 0.4 MHz truncates to a known clock of 0.
constexpr int32_t kNoMem = -1;

// The clock in single precision, truncated, and twice that, truncated.
TEST(MemClock, Truncated) {
  // Doubling comes before truncation: 99.5 gives a clock of 99 but a rate of 199, not 198.
  struct Case {
    float mhz;
    uint32_t clock, ddr;
  } cases[] = {{200.0f, 200, 400}, {133.33f, 133, 266}, {99.5f, 99, 199}, {0.4f, 0, 0}};
  for (const Case& c : cases) {
    ClockReport r = {};
    set_mem_clock(r, c.mhz, ClockLabel::kFsb);
    EXPECT_EQ(fields(r), fields(clocks(kNoModel, (int32_t)c.clock, c.ddr, FsbField::kNone, 0,
                                       Platform::kNone, ClockLabel::kFsb)));
  }
}

// Each row puts the ratio where that processor keeps it, some with stray bits set around it.
// Family 6 has it from bit 22 of 0x2A, family 15 models 0 and 1 in bits 8 to 11 of the same
// register, later models from bit 24 of 0x2C. In models 0 and 1 a code below 8 has 16 added: 0
// gives 16 and 7 gives 23, while 8 and 15 stand. In 0x2C only the low four bits of the top byte
// count, so 0xEF gives 15, and 0 stays 0, meaning no ratio.
TEST(BusRatio, ByFamilyAndModel) {
  struct Case {
    uint8_t family, model;
    uint32_t msr;
    uint64_t value;
    int32_t ratio;
  } cases[] = {
      {6, 9, 0x2A, 17u << 22 | 0xF00, 17}, {15, 0, 0x2A, 0xFC3FF0FF, 16},
      {15, 1, 0x2A, 8u << 8, 8},           {15, 1, 0x2A, 7u << 8, 23},
      {15, 1, 0x2A, 15u << 8, 15},         {15, 2, 0x2C, 0xEF000000, 15},
      {15, 3, 0x2C, 0x00FFFFFF, 0},
  };
  for (const Case& c : cases) {
    machine(kIntel, 0x1237);
    cpu_id.family = c.family;
    cpu_id.model = c.model;
    fake::msrs[c.msr] = c.value;
    EXPECT_EQ(get_bus_ratio(), c.ratio) << std::hex << c.value;
  }
  // A processor without MSRs is not asked.
  machine(kIntel, 0x1237);
  // Only the FPU feature is left, so the processor does not announce MSRs. The register is still
  // filled, which gives a read that skips the feature check something to find.
  cpu_id.features = kFpu;
  fake::msrs[0x2A] = 17u << 22;
  EXPECT_EQ(get_bus_ratio(), 0);
}

// The multiplier is 4 plus half the frequency ID, so ID 14 gives 4 + 7 = 11.
TEST(FsbReader, K8Multiplier) {
  EXPECT_EQ(k8_multiplier(14), 11.0);
  EXPECT_EQ(k8_multiplier(15), 11.5);
  EXPECT_EQ(k8_multiplier(0), 4.0);
  EXPECT_EQ(k8_multiplier(63), 35.5);
}

// The FSB is the processor's clock divided by its ratio, cut to whole MHz before the memory clock
// is made from it: 2800 / 15 is 186, and the E7500's rate is 372, where 186.67 doubled would give
// 373. Without a ratio the i845 reports nothing. The nForce2 takes its multiplier from hwcr
// instead, so it still shows 200 when its memory ratio is missing. The i855GM and i852 rows share
// a device ID but differ in processor family.
TEST(FsbReader, Fields) {
  struct Case {
    const char* what;
    uint32_t vendor, device;
    uint8_t family;
    uint32_t cpu_mhz, ratio;
    uint64_t hwcr;
    std::vector<Reg> regs;
    ClockReport expected;
  } cases[] = {
      {"i845",
       kIntel,
       0x1A30,
       15,
       2800,
       15,
       0,
       {},
       clocks(kNoModel, kNoMem, 0, FsbField::kSlash, 186)},
      {"i845 no ratio", kIntel, 0x1A30, 15, 2800, 0, 0, {}, ClockReport{}},
      {"E7500",
       kIntel,
       0x2540,
       15,
       2800,
       15,
       0,
       {},
       clocks(kNoModel, 186, 372, FsbField::kSlash, 186)},
      {"i875P",
       kIntel,
       0x2578,
       15,
       3200,
       16,
       0,
       {{0, 0, 0xC6, 2, 0x0801}},
       clocks(kNoModel, 300, 600, FsbField::kDash, 200)},
      {"SiS 735",
       kSis,
       0x0735,
       6,
       1466,
       0,
       0,
       {},
       clocks(kNoModel, 133, 266, FsbField::kNone, 0, Platform::kNone, ClockLabel::kFsb)},
      {"nForce2",
       kNvidia,
       0x01E0,
       6,
       1600,
       0,
       10u << 24,
       {{0, 3, 0x70, 4, 0x23}},
       clocks(kNoModel, 133, 266, FsbField::kSlashTight, 200)},
      {"nForce2 no ratio",
       kNvidia,
       0x01E0,
       6,
       1600,
       0,
       10u << 24,
       {{0, 3, 0x70, 4, 0}},
       clocks(kNoModel, kNoMem, 0, FsbField::kSlashTight, 200)},
      {"i855GM",
       kIntel,
       0x3580,
       6,
       1600,
       12,
       0,
       {{0, 3, 0xC0, 2, 6}},
       clocks(MobileModel::kI855gm, 166, 332, FsbField::kSlashTight, 133, Platform::kMobile)},
      {"i852",
       kIntel,
       0x3580,
       15,
       1600,
       0,
       0,
       {},
       clocks(MobileModel::kI852, kNoMem, 0, FsbField::kNone, 0, Platform::kMobile)},
      {"i855PM",
       kIntel,
       0x3340,
       6,
       1600,
       12,
       0,
       {{0, 0, 0xC6, 2, 0x0400}},
       clocks(kNoModel, 177, 354, FsbField::kSlashTight, 133, Platform::kMobile)},
  };
  for (const Case& c : cases) {
    machine(c.vendor, c.device, c.regs);
    cpu_id.family = c.family;
    // These models select the two register layouts filled below: family 6 model 9 reads 0x2A,
    // family 15 model 2 reads 0x2C.
    cpu_id.model = c.family == 6 ? 9 : 2;
    fake::msrs[0x2A] = (uint64_t)c.ratio << 22;
    fake::msrs[0x2C] = (uint64_t)c.ratio << 24;
    fake::msrs[0xC0010015] = c.hwcr;
    // read_clocks is given only the processor's speed, so the controller must be looked up after
    // the machine is set and before the read.
    identify_controller();
    EXPECT_EQ(fields(read_clocks(c.cpu_mhz)), fields(c.expected)) << c.what;
  }
  // An AMD64 at 2200 MHz with frequency ID 14 (11x), memory ratio code 2.
  machine(kAmd, 0x1100, {{0x18, 2, 0x94, 4, 2u << 20}});
  cpu_id.ext_info = 2;
  // The bits above the six-bit ID are set to show that they are masked off. 2200 / 11 is a 200 MHz
  // base, from which the memory runs at 133.
  fake::msrs[0xC0010042] = 0xFFC0u | 14;
  identify_controller();
  EXPECT_EQ(fields(read_clocks(2200)), fields(clocks(kNoModel, 133, 266, FsbField::kNone, 0)));
  // The Centrino's wireless adapter names the platform.
  machine(kIntel, 0x3340);
  // Register 2 of a PCI function holds its device ID. The i855PM row above has the same bridge
  // without this adapter and expects kMobile.
  fake::pci_set(2, 2, 0, 0x02, 2, 0x1043);
  identify_controller();
  EXPECT_EQ(read_clocks(1600).platform, Platform::kCentrino);
}

TimingReport timings(uint32_t cas_tenths, uint32_t rcd, uint32_t rp, uint32_t ras,
                     Channels channels, PatMode pat = PatMode::kNotShown,
                     DramType type = DramType::kNotShown) {
  return {true, pat, type, cas_tenths, rcd, rp, ras, channels};
}

TEST(TimingReader, Fields) {
  constexpr Channels kNone = Channels::kNotShown, kSingle = Channels::kSingle64,
                     kDual = Channels::kDual128;
  // The same word can mean different things by family: 0x600 in register 0x78 gives tRAS 7 on the
  // E7501 but no known tRAS on the i855PM. In the k8 word 0x02C02003 the digit C is tRAS 12. The
  // rows without a window base expect a report that is not shown.
  struct Case {
    const char* what;
    uint32_t vendor, device;
    std::vector<Reg> regs;
    TimingReport expected;
  } cases[] = {
      {"E7500",
       kIntel,
       0x2540,
       {{0, 0, 0x7C, 4, 0x00400000}, {0, 0, 0x78, 4, 0x412}},
       timings(20, 2, 3, 5, kDual)},
      {"E7501", kIntel, 0x254C, {{0, 0, 0x78, 4, 0x600}}, timings(25, 3, 3, 7, kSingle)},
      {"E7520",
       kIntel,
       0x3590,
       {{0, 0, 0x78, 4, 0x4404}, {0, 0, 0x9A, 2, 12}},
       timings(30, 4, 3, 12, kDual)},
      // CAS code 3 stands for no latency.
      {"k8",
       kAmd,
       0x1100,
       {{0x18, 2, 0x88, 4, 0x02C02003}, {0x18, 2, 0x90, 4, 1u << 16}},
       timings(kNotKnown, 2, 2, 12, kDual)},
      {"nForce2",
       kNvidia,
       0x01E0,
       {{0, 1, 0x90, 4, 0x22778000}, {0, 1, 0xA0, 4, 0x20}, {0, 2, 0x48, 4, 1}, {0, 2, 0x44, 4, 1}},
       timings(20, 7, 2, 15, kDual)},
      {"nForce2 one bank",
       kNvidia,
       0x01E0,
       {{0, 1, 0xA0, 4, 0x60}, {0, 2, 0x40, 4, 1}},
       timings(25, 0, 0, 0, kSingle)},
      {"i852", kIntel, 0x3580, {{0, 1, 0x60, 4, 0x21}}, timings(20, 4, 3, 8, kNone)},
      {"i855PM no tRAS",
       kIntel,
       0x3340,
       {{0, 0, 0x78, 4, 0x600}},
       timings(25, 3, 3, kNotKnown, kNone)},
      {"i875 no window", kIntel, 0x2570, {{6, 0, 0x10, 4, 0}}, TimingReport{}},
      {"i925 no window", kIntel, 0x2584, {}, TimingReport{}},
  };
  for (const Case& c : cases) {
    machine(c.vendor, c.device, c.regs);
    identify_controller();
    EXPECT_EQ(fields(read_timings()), fields(c.expected)) << c.what;
  }
}

// The i875 and i9xx readers take their words from the register window.
TEST(TimingReader, WindowFields) {
  static uint8_t* win = window(0xFED18000);
  // The readers follow the base register as a real address, so the window has to lie below 4 GB
  // for this cast to keep it whole.
  const uint32_t base = (uint32_t)(uintptr_t)win;
  memset(win, 0, 0x4000);
  poke32(win, 0x60, 0x042);
  poke32(win, 0x68, 0x00204000);
  machine(kIntel, 0x2578, {{6, 0, 0x10, 4, base}, {6, 0, 0x40, 4, 1}});
  identify_controller();
  EXPECT_EQ(fields(read_timings()),
            fields(timings(30, 4, 2, 10, Channels::kSingle64, PatMode::kDisabled)));
  // The window keeps its words; only register 0x40 of device 6 is no longer set, and that turns
  // PAT from disabled to enabled.
  machine(kIntel, 0x2578, {{6, 0, 0x10, 4, base}});
  identify_controller();
  EXPECT_EQ(read_timings().pat, PatMode::kEnabled);
  // The i945's tRAS has a fifth bit.
  memset(win, 0, 0x4000);
  // tRAS starts at bit 19: 0x00A80033 >> 19 is 21, where four bits would give only 5.
  poke32(win, 0x114, 0x00A80033);
  poke32(win, 0x120, 2);
  // Bit 0 of the base register is not part of the address and must be masked before the window is
  // read.
  machine(kIntel, 0x2770, {{0, 0, 0x44, 4, base | 1}});
  identify_controller();
  EXPECT_EQ(fields(read_timings()), fields(timings(50, 5, 5, 21, Channels::kSingle64,
                                                   PatMode::kNotShown, DramType::kDdr2)));
  // The word at 0x114 is deliberately not cleared: the i925 takes tRAS from bit 20 instead, so the
  // same word now gives 10.
  poke32(win, 0x200, 1);
  poke32(win, 0x120, 0);
  machine(kIntel, 0x2584, {{0, 0, 0x44, 4, base | 1}});
  identify_controller();
  EXPECT_EQ(fields(read_timings()), fields(timings(30, 5, 5, 10, Channels::kDualAsymmetric,
                                                   PatMode::kNotShown, DramType::kDdr1)));
}

}  // namespace
