// The chipset line (row 5), the settings line (row 6) and the ECC column:
// the printer's layout of decoded records, and the whole way from
// registers, MSRs and register windows to the text of every family.
#include <gtest/gtest.h>

#include "chipset/mca.h"
#include "errors/error.h"
#include "fakes/chipset_world.h"
#include "startup/cpu_id.h"

namespace {

// PCI vendor identifiers, as a host bridge reports them in its configuration header.
constexpr uint32_t kAmd = 0x1022, kIntel = 0x8086;
// Scan code of F1. Put in pending_key it makes the start-up skip the clock and timing readers, so
// a test can look at the name and ECC text alone.
constexpr uint32_t kScanF1 = 0x3B;

// A Pentium 4 (family 15, model 2) at `khz` with bus ratio `ratio`.
void pentium4(uint32_t khz, uint32_t ratio) {
  cpu_id.family = 15;
  cpu_id.model = 2;
  fake::msrs[0x2C] = (uint64_t)ratio << 24;
  extclock = khz;
}

// Trailing blanks are left out of both texts but leading ones count: a row 6 that starts with the
// timings begins with " / CAS". An empty string means that nothing may be written there.
struct Screen {
  const char* row5;  // from column 10
  const char* row6;
};

void expect_screen(const Screen& s) {
  EXPECT_EQ(chipset_line(), s.row5);
  EXPECT_EQ(settings_line(), s.row6);
}

// Zeroing the report first leaves the FSB field, the mobile model and the platform unset, so the
// memory clock is the one piece printed. The DDR rate is passed in and not doubled here because it
// can be odd: 99 MHz goes with DDR199.
ClockReport mem_clock(uint32_t mhz, uint32_t ddr, ClockLabel label) {
  ClockReport r = {};
  r.mem_clock_known = true;
  r.mem_label = label;
  r.mem_clock_mhz = mhz;
  r.ddr_rate_mhz = ddr;
  return r;
}

// CAS comes in tenths so that half clocks stay integers: 25 is printed as 2.5 and 30 as 3. The
// other three are whole clocks.
TimingReport timings(uint32_t cas_tenths, uint32_t rcd, uint32_t rp, uint32_t ras,
                     Channels channels = Channels::kNotShown) {
  // The values go in by position, so this line depends on the order of the fields in TimingReport.
  // The leading true is its shown flag, which the Layout test clears to hide the whole piece.
  return {true, PatMode::kNotShown, DramType::kNotShown, cas_tenths, rcd, rp, ras, channels};
}

TEST(SettingsLine, FsbInfo) {
  struct Case {
    ClockReport clocks;
    const char* shown;
  } cases[] = {
      {mem_clock(200, 400, ClockLabel::kRam), "Settings: RAM : 200 Mhz (DDR400)"},
      {mem_clock(133, 266, ClockLabel::kRam), "Settings: RAM : 133 Mhz (DDR266)"},
      {mem_clock(99, 199, ClockLabel::kFsb), "Settings: FSB :  99 Mhz (DDR199)"},
  };
  for (const Case& c : cases) {
    machine(kIntel, 0x1237);
    show_clocks(c.clocks);
    // The clock is padded to three places, so 99 takes as much room as 200 and each case ends at
    // column 32: 10 for "Settings: ", 6 for the label, 8 for the clock and 8 for the rate.
    EXPECT_EQ(settings_line(), c.shown);
    EXPECT_EQ(col2, 32);
  }
}

// col2 ends one past the text: " / CAS : 2.5-3-3-8" is 18 characters long and leaves col2 at 19,
// while a whole CAS is two characters shorter and leaves 17. A two-digit field adds one more.
TEST(SettingsLine, TimingsInfo) {
  struct Case {
    TimingReport t;
    const char* shown;
    int32_t col2;
  } cases[] = {
      {timings(25, 3, 3, 8), " / CAS : 2.5-3-3-8", 19},
      {timings(30, 2, 2, 5), " / CAS : 3-2-2-5", 17},
      {timings(15, 4, 4, 10), " / CAS : 1.5-4-4-10", 20},
      {timings(20, 3, 3, 9), " / CAS : 2-3-3-9", 17},
      {timings(30, 3, 3, 11), " / CAS : 3-3-3-11", 18},
      {timings(20, 12, 3, 8), " / CAS : 2-12-3-8", 18},  // a wide field moves the dash along
  };
  for (const Case& c : cases) {
    machine(kIntel, 0x1237);
    show_timings(c.t);
    EXPECT_EQ(settings_line(), c.shown);
    EXPECT_EQ(col2, c.col2) << c.shown;
  }
}

// The pieces around the numbers: where each goes on rows 5 and 6, and
// where col ends.
TEST(SettingsLine, Layout) {
  ClockReport fsb_only = {};
  fsb_only.fsb_field = FsbField::kSlash;
  fsb_only.fsb_mhz = 7;
  ClockReport mobile = mem_clock(166, 332, ClockLabel::kRam);
  mobile.model = MobileModel::kI852;
  mobile.fsb_field = FsbField::kSlashTight;
  mobile.fsb_mhz = 133;
  mobile.platform = Platform::kCentrino;
  ClockReport dashed = mem_clock(1234, 5, ClockLabel::kRam);
  dashed.fsb_field = FsbField::kDash;
  dashed.fsb_mhz = 200;
  TimingReport pat = timings(25, 3, 3, 8, Channels::kDual128);
  pat.pat = PatMode::kDisabled;
  // An unknown CAS is dropped together with its dash, giving "2-2-12". An unknown tRAS, as in the
  // first case below, leaves the dash before it: "3-4-4-".
  TimingReport type = timings(kNotKnown, 2, 2, 12, Channels::kDualInterleaved);
  type.dram_type = DramType::kDdr2;
  TimingReport hidden = timings(20, 3, 3, 7, Channels::kSingle64);
  // With shown cleared neither the timings nor the channel text may appear, although both are
  // filled in.
  hidden.shown = false;
  // In these cases the FSB field is what moves col on: its 16 characters take it from 17 to 33.
  // The PAT, memory type and platform texts follow without moving it, so the mobile case ends at
  // 41, right after "133 Mhz", and the type case stays at 17.
  struct Case {
    ClockReport clocks;
    TimingReport t;
    Screen screen;
    int32_t col;
  } cases[] = {
      {fsb_only, timings(30, 4, 4, kNotKnown), {"Intel   / FSB :   7 Mhz", " / CAS : 3-4-4-"}, 33},
      {mobile,
       timings(20, 4, 3, 8),
       {"Intel i852PM/GM / FSB : 133 Mhz / Centrino Mobile Platform",
        "Settings: RAM : 166 Mhz (DDR332) / CAS : 2-4-3-8"},
       41},
      // A clock wider than its field runs into "Mhz", as the fixed columns have it.
      {dashed,
       pat,
       {"Intel   - FSB : 200 Mhz - PAT : Disabled",
        "Settings: RAM : 1234Mhz (DDR  5) / CAS : 2.5-3-3-8 / Dual Channel (128 bits)"},
       33},
      {ClockReport{},
       type,
       {"Intel   - Type : DDR-II", " / CAS : 2-2-12 / Dual Channel (Interleaved)"},
       17},
      {ClockReport{}, hidden, {"Intel", ""}, 17},
  };
  // As after a name "Intel " and its blank, with no ECC to show.
  for (const Case& c : cases) {
    machine(kIntel, 0x1237);
    cprint(5, 10, "Intel ");
    // cprint is given its own row and column, so col is set by hand to the place where the readers
    // go on: "Intel " fills columns 10 to 15 and 16 is the blank.
    col = 17;
    // Clocks come before timings, since both write row 6 through col2 and the CAS text has to
    // start where the memory clock ended.
    show_clocks(c.clocks);
    show_timings(c.t);
    expect_screen(c.screen);
    EXPECT_EQ(col, c.col) << c.screen.row5;
  }
}

// The ratio decides whether the FSB is shown at all. A clock of 0 with a valid ratio still prints
// "  0 Mhz", while a ratio of 0 must drop the field instead of dividing by it.
TEST(FsbReader, CpuRatio) {
  struct Case {
    uint32_t device, khz, ratio;
    Screen screen;
  } cases[] = {
      // 2800 / 15 = 186, integer division.
      {0x1A30, 2800000, 15, {"Intel i845 (ECC : Disabled) / FSB : 186 Mhz", ""}},
      {0x1A30, 0, 15, {"Intel i845 (ECC : Disabled) / FSB :   0 Mhz", ""}},
      {0x1A30, 2800000, 0, {"Intel i845 (ECC : Disabled)", ""}},  // no ratio: nothing to show
      {0x2550, 2800000, 15, {"Intel E7505 (ECC : Disabled) / FSB : 186 Mhz", ""}},
  };
  for (const Case& c : cases) {
    machine(kIntel, c.device);
    // Family, ratio and clock have to be in place before find_controller, which reads them while
    // it builds the line.
    pentium4(c.khz, c.ratio);
    find_controller();
    expect_screen(c.screen);
  }
}

// The memory clock shown for the E7500 and E7501 is the FSB itself, 2800 / 15 = 186, and the DDR
// rate is twice the truncated figure: 372, not the 373 that 186.67 would give. The E7520 and E7320
// show no memory clock, so their row 6 starts with the timings.
TEST(TimingReader, E7500AndE7520) {
  struct Case {
    uint32_t device;
    std::vector<Reg> regs;
    Screen screen;
  } cases[] = {
      {0x2540,
       {{0, 0, 0x7C, 4, 0x00400000}, {0, 0, 0x78, 4, 0x00000412}},
       {"Intel E7500 (ECC : Disabled) / FSB : 186 Mhz",
        "Settings: RAM : 186 Mhz (DDR372) / CAS : 2-2-3-5 / Dual Channel (128 bits)"}},
      {0x254C,
       {{0, 0, 0x78, 4, 0x00000600}},
       {"Intel E7501 (ECC : Disabled) / FSB : 186 Mhz",
        "Settings: RAM : 186 Mhz (DDR372) / CAS : 2.5-3-3-7 / Single Channel (64 bits)"}},
      {0x3590,
       {{0, 0, 0x78, 4, 0x00004404}, {0, 0, 0x9A, 2, 12}},
       {"Intel E7520 (ECC : Disabled) / FSB : 186 Mhz",
        " / CAS : 3-4-3-12 / Dual Channel (128 bits)"}},
      {0x3592,
       {{0, 0, 0x78, 4, 0x0000C20C}, {0, 0, 0x9A, 2, 11}},
       {"Intel E7320 (ECC : Disabled) / FSB : 186 Mhz",
        " / CAS : 5-3-4-14 / Single Channel (64 bits)"}},
  };
  for (const Case& c : cases) {
    machine(kIntel, c.device, c.regs);
    pentium4(2800000, 15);
    find_controller();
    expect_screen(c.screen);
  }
}

// Both processor clocks work out to an FSB of 200 MHz (2200 / 11 and 2300 / 11.5), which the
// memory clock is scaled from without being shown itself. The last two cases differ just in the
// field from bit 20 of dram_hi: 0 gives 100 MHz and 7 gives 200. In the timing word 0x03703005 the
// digits 3, 7 and 3 make up the 3-3-7 and the lowest is the CAS code: 5 is 2.5, 2 is 3, 1 is 2,
// and 3 has no CAS, so the text drops it.
TEST(FsbReader, K8) {
  struct Case {
    bool fid_control;
    uint32_t fid, khz, dram_hi, timing, config;
    Screen screen;
  } cases[] = {
      {true,
       14,
       2200000,
       2u << 20,
       0x03703005,
       0,
       {"AMD 8000 (ECC : Disabled)",
        "Settings: RAM : 133 Mhz (DDR266) / CAS : 2.5-3-3-7 / Single Channel (64 bits)"}},
      {false,
       15,
       2300000,
       4u << 20,
       0x02C02003,
       1u << 16,
       {"AMD 8000 (ECC : Disabled)",
        "Settings: RAM : 150 Mhz (DDR300) / CAS : 2-2-12 / Dual Channel (128 bits)"}},
      {true,
       14,
       2200000,
       5u << 20,
       0x02502001,
       0,
       {"AMD 8000 (ECC : Disabled)",
        "Settings: RAM : 166 Mhz (DDR333) / CAS : 2-2-2-5 / Single Channel (64 bits)"}},
      {true,
       14,
       2200000,
       0,
       0x03703002,
       0,
       {"AMD 8000 (ECC : Disabled)",
        "Settings: RAM : 100 Mhz (DDR200) / CAS : 3-3-3-7 / Single Channel (64 bits)"}},
      {true,
       14,
       2200000,
       7u << 20,
       0x03703002,
       0,
       {"AMD 8000 (ECC : Disabled)",
        "Settings: RAM : 200 Mhz (DDR400) / CAS : 3-3-3-7 / Single Channel (64 bits)"}},
  };
  for (const Case& c : cases) {
    // These registers belong to the memory controller inside the processor, which answers as
    // device 0x18, function 2, and not to the chipset that row 5 names. Bit 16 of 0x90 tells 128
    // bits from 64.
    machine(kAmd, 0x1100,
            {{0x18, 2, 0x90, 4, c.config},
             {0x18, 2, 0x94, 4, c.dram_hi},
             {0x18, 2, 0x88, 4, c.timing}});
    cpu_id.family = 15;
    // ext_info selects which of the two MSRs the reader takes the clock code from, and each case
    // writes its code to just that one.
    cpu_id.ext_info = c.fid_control ? 2 : 0;
    if (c.fid_control) {
      // Bits 6 to 15 are set around the code, 14 becoming 0xFFCE, so the expected clock comes out
      // only if the reader keeps the low six bits.
      fake::msrs[0xC0010042] = 0xFFC0u | c.fid;
    } else {
      fake::msrs[0xC0010015] = (uint64_t)c.fid << 24;
    }
    extclock = c.khz;
    find_controller();
    expect_screen(c.screen);
  }
}

// The ratios follow from the clocks: 1466 / 11 = 133 for code 0, 3800 / 19 = 200 for code 1 with
// bit 19 set, and 1600 / 8 = 200 for code 10. On the nForce2 0x23 scales 200 MHz by 2/3 to 133.
// Where the low digit of 0x70 is 0, as in 0x20, the ratio is taken from 0x7C, and 0x11 leaves 200.
// Register 0x48 together with 0x40 or 0x44 reads as dual channel, 0x40 alone as single.
TEST(FsbReader, SisAndNforce2) {
  struct Case {
    uint32_t device;
    uint64_t hwcr;
    uint32_t khz;
    std::vector<Reg> regs;
    Screen screen;
  } cases[] = {
      {0x0735, 0, 1466000, {}, {"SiS 735", "Settings: FSB : 133 Mhz (DDR266)"}},
      {0x0748, 1u << 19 | 1u << 24, 3800000, {}, {"SiS 748", "Settings: FSB : 200 Mhz (DDR400)"}},
      {0x01E0,
       10u << 24,
       1600000,
       {{0, 3, 0x70, 4, 0x23},
        {0, 1, 0x90, 4, 0x30330000},
        {0, 1, 0xA0, 4, 0x60},
        {0, 2, 0x48, 4, 1},
        {0, 2, 0x40, 4, 1}},
       {"nVidia nForce2 SPP / FSB : 200 Mhz",
        "Settings: RAM : 133 Mhz (DDR266) / CAS : 2.5-3-3-6 / Dual Channel (128 bits)"}},
      {0x01E0,
       10u << 24,
       1600000,
       {{0, 3, 0x70, 4, 0x20},
        {0, 3, 0x7C, 4, 0x11},
        {0, 1, 0x90, 4, 0x22778000},
        {0, 1, 0xA0, 4, 0x20},
        {0, 2, 0x48, 4, 1},
        {0, 2, 0x44, 4, 1}},
       {"nVidia nForce2 SPP / FSB : 200 Mhz",
        "Settings: RAM : 200 Mhz (DDR400) / CAS : 2-7-2-15 / Dual Channel (128 bits)"}},
      // No ratio in either register: no memory clock, rather than a division by 0.
      {0x01E0,
       10u << 24,
       1600000,
       {{0, 3, 0x70, 4, 0}, {0, 1, 0x90, 4, 0x30330000}, {0, 1, 0xA0, 4, 0x30}, {0, 2, 0x40, 4, 1}},
       {"nVidia nForce2 SPP / FSB : 200 Mhz", " / CAS : 3-3-3-6 / Single Channel (64 bits)"}},
  };
  for (const Case& c : cases) {
    machine(0x10DE, 0, c.regs);
    // The table holds no vendor, so it is told from the device: 0x01E0 is the nVidia bridge and
    // the other two are SiS. This sets the real identity over the device 0 given to machine above.
    fake::pci_host_bridge(c.device == 0x01E0 ? 0x10DE : 0x1039, c.device);
    cpu_id.family = 6;
    fake::msrs[0xC0010015] = c.hwcr;
    extclock = c.khz;
    find_controller();
    expect_screen(c.screen);
  }
}

// Fixture for the readers that take their data from a memory-mapped register window. One mapping
// is shared by its tests and cleared before each of them, but not between the cases of a loop, so
// each case has to write the registers its expected text depends on.
class WindowReaders : public ::testing::Test {
 protected:
  static uint8_t* win;
  // The address goes into 32-bit configuration registers, so the window must lie below 4 GB. The
  // cast would cut a higher address without notice.
  static uint32_t base() { return (uint32_t)(uintptr_t)win; }
  void SetUp() override {
    // Mapped by the first test that runs and kept for the others.
    if (!win) win = window(0xFED14000);
    memset(win, 0, 0x4000);
  }
};
uint8_t* WindowReaders::win;

// The FSB is 3200 / 16 = 200 throughout, and the memory clock is a fraction of it picked by
// clock_cfg: 0x0C00 gives 266.67, shown as 266 and DDR533, and 0x0402 gives 160. The timings, the
// channel count and the ECC bit come from the window.
TEST_F(WindowReaders, I875) {
  struct Case {
    uint32_t clock_cfg, dram_cfg, timing, control;
    uint8_t dram_ctl;
    Screen screen;
  } cases[] = {
      {0x0001,
       0,
       0x105,
       0x00404000,
       0,
       {"Intel i875P (ECC : Disabled) - FSB : 200 Mhz - PAT : Enabled",
        "Settings: RAM : 200 Mhz (DDR400) / CAS : 2.5-3-3-8 / Dual Channel (128 bits)"}},
      // ECC on: no room for the FSB.
      {0x0001,
       0,
       0x105,
       0x00404000,
       0x04,
       {"Intel i875P (ECC : Detect / Correct) - PAT : Enabled",
        "Settings: RAM : 200 Mhz (DDR400) / CAS : 2.5-3-3-8 / Dual Channel (128 bits)"}},
      {0x0801,
       1,
       0x042,
       0x00204000,
       0,
       {"Intel i875P (ECC : Disabled) - FSB : 200 Mhz - PAT : Disabled",
        "Settings: RAM : 300 Mhz (DDR600) / CAS : 3-4-2-10 / Single Channel (64 bits)"}},
      {0x0C00,
       0,
       0x3A5,
       0x00600000,
       0,
       {"Intel i875P (ECC : Disabled) - FSB : 200 Mhz - PAT : Disabled",
        "Settings: RAM : 266 Mhz (DDR533) / CAS : 2-3-3-3 / Dual Channel (128 bits)"}},
      {0x0402,
       0,
       0x105,
       0,
       0,
       {"Intel i875P (ECC : Disabled) - FSB : 200 Mhz - PAT : Disabled",
        "Settings: RAM : 160 Mhz (DDR320) / CAS : 2.5-3-3-8 / Single Channel (64 bits)"}},
  };
  for (const Case& c : cases) {
    poke32(win, 0x60, c.timing);
    poke32(win, 0x68, c.control);
    // Byte 0x6A lies inside the word just written at 0x68, so the order matters: the poke clears
    // the ECC bit left by the case before, then this adds the new one. For the second case 0x40
    // becomes 0x44.
    win[0x6A] = (uint8_t)(win[0x6A] | c.dram_ctl);
    // The window is filled before this call, so its contents have to outlast machine(). Register
    // 0x10 of device 6 holds the address the reader follows to it.
    machine(kIntel, 0x2578,
            {{0, 0, 0xC6, 2, c.clock_cfg}, {6, 0, 0x10, 4, base()}, {6, 0, 0x40, 4, c.dram_cfg}});
    pentium4(3200000, 16);
    find_controller();
    expect_screen(c.screen);
  }
  // The overflow device's window unplaced: the memory clock, nothing else.
  machine(kIntel, 0x2570, {{0, 0, 0xC6, 2, 1}});
  pentium4(3200000, 16);
  find_controller();
  // The memory clock survives because its register, 0xC6, is in configuration space. Timings and
  // channels need the window and are left out.
  expect_screen(
      {"Intel i848/i865 (ECC : Disabled) - FSB : 200 Mhz", "Settings: RAM : 200 Mhz (DDR400)"});
}

// The same clock code reads differently by memory type and by device: 0x10 is 160 MHz with type 0
// but 133 with type 2, and 0x20 with type 2 is 200 on 0x2584 but 300 on 0x2590. A new row
// therefore has to name all three.
TEST_F(WindowReaders, I925MemoryClock) {
  struct Case {
    uint32_t device, type, clock;
    const char* head;
  } cases[] = {
      {0x2584, 0, 0x10, "Settings: RAM : 160 Mhz (DDR320)"},
      {0x2584, 0, 0x20, "Settings: RAM : 200 Mhz (DDR400)"},
      {0x2584, 2, 0x24, "Settings: RAM : 150 Mhz (DDR300)"},
      {0x2584, 2, 0x14, "Settings: RAM : 200 Mhz (DDR400)"},
      {0x2584, 2, 0x10, "Settings: RAM : 133 Mhz (DDR266)"},
      {0x2584, 2, 0x20, "Settings: RAM : 200 Mhz (DDR400)"},
      {0x2590, 2, 0x20, "Settings: RAM : 300 Mhz (DDR600)"},
      {0x2580, 2, 0x30, "Settings: RAM : 266 Mhz (DDR533)"},
      {0x2580, 2, 0x31, "Settings: RAM : 300 Mhz (DDR600)"},
      {0x2590, 2, 0x31, "Settings: RAM : 400 Mhz (DDR800)"},
      {0x2584, 2, 0x00, "Settings: RAM : 200 Mhz (DDR400)"},
  };
  for (const Case& c : cases) {
    poke32(win, 0xC00, c.clock);
    poke32(win, 0x120, c.type);
    // Bit 0 is a flag beside the address. The reader has to strip it, or each window register
    // would be read one byte off.
    machine(kIntel, c.device, {{0, 0, 0x44, 4, base() | 1}});
    pentium4(3200000, 16);
    find_controller();
    // The clock text is exactly 32 characters long. The timings behind it are not this test's
    // concern.
    EXPECT_EQ(settings_line().substr(0, 32), c.head) << std::hex << c.device << " " << c.clock;
  }
}

// The two low digits of the timing word are each two less than shown: 0x22 gives 4-4 and 0x33
// gives 5-5. The CAS code depends on the memory type, code 1 being 4 for DDR-II and 2.5 for DDR-I.
// For the i945 0x00A80033 holds tRAS from bit 19, 0xA8 >> 3 = 21, where four bits from bit 20
// would give 10. Channel code 2 is interleaved, 1 asymmetric, and 0 and 3 single.
TEST_F(WindowReaders, I925AndI945Timings) {
  struct Case {
    uint32_t device, type, clock, timing, channels;
    Screen screen;
  } cases[] = {
      {0x2584,
       2,
       0x30,
       0x00C00122,
       2,
       {"Intel i925X/XE (ECC : Disabled) - FSB : 200 Mhz - Type : DDR-II",
        "Settings: RAM : 266 Mhz (DDR533) / CAS : 4-4-4-12 / Dual Channel (Interleaved)"}},
      {0x2580,
       0,
       0x20,
       0x00800111,
       1,
       {"Intel i915P/G (ECC : Disabled) - FSB : 200 Mhz - Type : DDR-I",
        "Settings: RAM : 200 Mhz (DDR400) / CAS : 2.5-3-3-8 / Dual Channel (Asymmetric)"}},
      {0x2590,
       1,
       0x00,
       0x00700200,
       3,
       {"Intel i915PM/GM (ECC : Disabled) - FSB : 200 Mhz - Type : DDR-I",
        "Settings: RAM : 200 Mhz (DDR400) / CAS : 2-2-2-7 / Single Channel (64 bits)"}},
      // The i945 reads its clock code as 16 bits and has a fifth tRAS bit.
      {0x2770,
       2,
       0x30,
       0x00A80033,
       0,
       {"Intel i945P/G (ECC : Disabled) - FSB : 200 Mhz - Type : DDR-II",
        "Settings: RAM : 333 Mhz (DDR666) / CAS : 5-5-5-21 / Single Channel (64 bits)"}},
  };
  for (const Case& c : cases) {
    poke32(win, 0xC00, c.clock);
    poke32(win, 0x120, c.type);
    poke32(win, 0x114, c.timing);
    poke32(win, 0x200, c.channels);
    machine(kIntel, c.device, {{0, 0, 0x44, 4, base() | 1}});
    pentium4(3200000, 16);
    find_controller();
    expect_screen(c.screen);
  }
  // No window anywhere (register 0x9C empty too): the FSB only.
  machine(kIntel, 0x2584);
  pentium4(3200000, 16);
  find_controller();
  expect_screen({"Intel i925X/XE (ECC : Disabled) - FSB : 200 Mhz", ""});
}

// The FSB is truncated to 133 before it is scaled: 5/4 of it is 166.25, shown as 166 and DDR332,
// and 5/3 is 221.67, shown as 221 and DDR443. Device 0x3580 is named by the processor, i855 for
// family 6 and i852 for family 15. The values 0xFFF8 and 0xF3FF hold a clock code of 0 with the
// bits around it set, so the reader has to mask.
TEST(FsbReader, I855) {
  struct Case {
    uint32_t device;
    uint8_t family;
    uint32_t ratio, wlan;
    std::vector<Reg> regs;
    Screen screen;
  } cases[] = {
      {0x3580,
       6,
       12,
       0,
       {{0, 3, 0xC0, 2, 6}, {0, 1, 0x60, 4, 0x21}},
       {"Intel i855GM/GME / FSB : 133 Mhz / Mobile Platform",
        "Settings: RAM : 166 Mhz (DDR332) / CAS : 2-4-3-8"}},
      {0x3580,
       6,
       12,
       0x1043,
       {{0, 3, 0xC0, 2, 0xFFF8}, {0, 1, 0x60, 4, 0x60E}},
       {"Intel i855GM/GME / FSB : 133 Mhz / Centrino Mobile Platform",
        "Settings: RAM : 177 Mhz (DDR354) / CAS : 2.5-2-2-5"}},
      {0x3580,
       15,
       12,
       0,
       {{0, 3, 0xC0, 2, 7}, {0, 1, 0x60, 4, 0x405}},
       {"Intel i852PM/GM / FSB : 133 Mhz / Mobile Platform",
        "Settings: RAM : 221 Mhz (DDR443) / CAS : 2.5-3-3-6"}},
      {0x3580,
       6,
       12,
       0,
       {{0, 3, 0xC0, 2, 2}, {0, 1, 0x60, 4, 0x200}},
       {"Intel i855GM/GME / FSB : 133 Mhz / Mobile Platform",
        "Settings: RAM : 133 Mhz (DDR266) / CAS : 2.5-4-4-7"}},
      {0x3340,
       6,
       12,
       0,
       {{0, 0, 0xC6, 2, 0x0400}, {0, 0, 0x78, 4, 0x211}},
       {"Intel i855PM / FSB : 133 Mhz / Mobile Platform",
        "Settings: RAM : 177 Mhz (DDR354) / CAS : 2-3-2-6"}},
      {0x3340,
       6,
       12,
       0,
       {{0, 0, 0xC6, 2, 0xF3FF}, {0, 0, 0x78, 4, 0x600}},
       {"Intel i855PM / FSB : 133 Mhz / Mobile Platform",
        "Settings: RAM : 133 Mhz (DDR266) / CAS : 2.5-3-3-"}},
      // No ratio: the model and the platform, no clocks.
      {0x3580,
       6,
       0,
       0,
       {{0, 1, 0x60, 4, 0x21}},
       {"Intel i855GM/GME  / Mobile Platform", " / CAS : 2-4-3-8"}},
  };
  for (const Case& c : cases) {
    machine(kIntel, c.device, c.regs);
    // Register 0x02 is the device identifier in a PCI header. A wireless card found here, behind
    // bus 2, turns "Mobile Platform" into "Centrino Mobile Platform".
    if (c.wlan) fake::pci_set(2, 2, 0, 0x02, 2, c.wlan);
    cpu_id.family = c.family;
    cpu_id.model = 9;
    // The ratio sits at bit 22 of one MSR and at bit 24 of the other, depending on the processor
    // family. Both are written because the table mixes families 6 and 15.
    fake::msrs[0x2A] = (uint64_t)c.ratio << 22;
    fake::msrs[0x2C] = (uint64_t)c.ratio << 24;
    extclock = 1600000;
    find_controller();
    expect_screen(c.screen);
  }
}

// The chipset line after the name: ECC text by mode, the polling column,
// the readers skipped, and every row against any register contents.
class ChipsetLine : public ::testing::Test {
 protected:
  // A chipset without ECC is the starting point. Tests that need another one call machine again.
  void SetUp() override { machine(kIntel, 0x1237); }
};

TEST_F(ChipsetLine, NoConfigurationAccessLeavesTheLineEmpty) {
  // Both the fake hardware and the program's own record of the access mechanism are cleared, so
  // neither a probe nor the stored value offers a way in.
  fake::pci.mech = 0;
  pci_mech = 0;
  find_controller();
  EXPECT_EQ(mem_ctrl.index, 0);
  EXPECT_EQ(mem_ctrl.ecc_cap, 0);
  EXPECT_EQ(mem_ctrl.ecc_mode, 0);
  EXPECT_EQ(chipset_line(), "");
  EXPECT_EQ(settings_line(), "");
  EXPECT_EQ(ecc_column(), "off");
}

// The pieces after the name, for each capability and mode.
TEST_F(ChipsetLine, EccTextByMode) {
  // The texts show the mode bits: 0x02 detects, 0x04 corrects, 0x08 scrubs and 0x10 is Chipkill,
  // which is mentioned only if the capability has it too. A mode of -1 has all bits set, so it
  // reads as correcting with Scrub+, yet without Chipkill when the capability is 0x06. A
  // capability of 0 prints no ECC text.
  struct Case {
    int32_t cap, mode;
    const char* line;
    int32_t col;  // where the readers go on
  } cases[] = {
      {0x06, 0x00, "Intel i875P (ECC : Disabled)", 38},
      {0x06, 0x01, "Intel i875P (ECC : Disabled)", 38},
      {0x06, 0x02, "Intel i875P (ECC : Detect)", 36},
      {0x06, 0x06, "Intel i875P (ECC : Detect / Correct)", 46},
      {0x16, 0x06, "Intel i875P (ECC : Detect / Correct - Chipkill : Off)", 63},
      {0x16, 0x16, "Intel i875P (ECC : Detect / Correct - Chipkill : On)", 62},
      {0x0E, 0x0E, "Intel i875P (ECC : Detect / Correct) Scrub+", 53},
      {0x0E, 0x08, "Intel i875P (ECC : Disabled) Scrub+", 45},
      {0x06, -1, "Intel i875P (ECC : Detect / Correct) Scrub+", 53},
      {0x00, 0x00, "Intel i875P", 22},
  };
  for (const Case& c : cases) {
    machine(kIntel, 0x2578);
    // With the readers skipped, col stays where the ECC text ended and can be compared.
    pending_key = kScanF1;
    // The record is filled by hand, so this checks the printer apart from the decoders. Row 84 is
    // the i875P.
    mem_ctrl = MemCtrl{84, 0, c.cap, c.mode};
    show_controller();
    EXPECT_EQ(chipset_line(), c.line);
    EXPECT_EQ(col, c.col) << c.line;
    EXPECT_EQ(col2, 0);
  }
}

// A setting of -1 takes the chipset's default, 0 turns polling off and any other value asks for
// it. Asking works only if the mode has the detect bit, 0x02. Capitals, " ON", mark polling forced
// on against a default of off.
TEST_F(ChipsetLine, PollingSwitch) {
  struct Case {
    uint32_t device;
    int32_t mode, setting;
    int32_t poll_on;
    const char* shown;
  } cases[] = {
      {0x2531, 0x06, -1, 1, " on"},  // i860: on by default
      {0x2531, 0x06, 0, 0, "off"},  {0x2531, 0x06, 1, 1, " on"},
      {0x1A30, 0x06, -1, 0, "off"},  // i845: off by default, "(2) On" forces it
      {0x1A30, 0x06, 1, 1, " ON"},  {0x1A30, 0x06, 7, 1, " ON"},
      {0x2578, 0x00, 1, 0, "off"},  // no detection: polling cannot go on
      {0x2578, 0x01, 1, 0, "off"},  {0x2540, 0x0E, -1, 1, " on"},
  };
  for (const Case& c : cases) {
    machine(kIntel, c.device);
    // poll_on starts as the opposite of the expected value, so a call that left it alone would
    // fail.
    mem_ctrl = MemCtrl{row_of(kIntel, c.device), 1 - c.poll_on, 0x06, c.mode};
    set_ecc_polling(c.setting);
    EXPECT_EQ(mem_ctrl.poll_on, c.poll_on) << std::hex << c.device << " " << c.setting;
    EXPECT_EQ(ecc_column(), c.shown) << std::hex << c.device << " " << c.setting;
  }
}

// A processor with machine-check banks: they are polled unless the operator
// turns polling off, and the column names them where the chipset's log is
// not polled.
TEST_F(ChipsetLine, PollingSwitchWithMachineCheckBanks) {
  struct Case {
    uint32_t device;
    int32_t mode, setting;
    bool mca;
    const char* shown;
  } cases[] = {
      {0x1237, 0x00, -1, true, "MCA"},  // i440fx: no ECC of its own
      {0x1237, 0x00, 1, true, "MCA"},  {0x1237, 0x00, 0, false, "off"},
      {0x2531, 0x06, -1, true, " on"},  // i860: its log named, both polled
      {0x2531, 0x06, 0, false, "off"},
  };
  for (const Case& c : cases) {
    machine(kIntel, c.device);
    cpu_id.max_leaf = 1;
    // Both feature bits are set, and max_leaf of 1 says that the feature word was read from the
    // processor.
    cpu_id.features = kCpuidMce | kCpuidMca;
    mem_ctrl = MemCtrl{row_of(kIntel, c.device), 0, 0x06, c.mode};
    set_ecc_polling(c.setting);
    EXPECT_EQ(mca_polling(), c.mca) << std::hex << c.device << " " << c.setting;
    EXPECT_EQ(ecc_column(), c.shown) << std::hex << c.device << " " << c.setting;
  }
  // These globals outlive the test. They are put back so that a later test finds no machine-check
  // banks and its ECC column can read "off".
  cpu_id = CpuId{};
  choose_mca_polling(0);
}

// An E7500 with ECC correcting and the scrubber running.
TEST_F(ChipsetLine, E7500FoundWithScrubbing) {
  machine(kIntel, 0x2540, {{0, 0, 0x7C, 4, 0x00200000}, {0, 0, 0x52, 2, 0x0001}});
  // Without this the FSB and memory texts would follow "Scrub+" and the comparison of the whole
  // line would fail.
  pending_key = kScanF1;
  find_controller();
  EXPECT_EQ(mem_ctrl.index, 78);
  EXPECT_EQ(mem_ctrl.ecc_cap, 0x0E);
  EXPECT_EQ(mem_ctrl.ecc_mode, 0x0E);
  EXPECT_EQ(mem_ctrl.poll_on, 1);
  EXPECT_EQ(chipset_line(), "Intel E7500 (ECC : Detect / Correct) Scrub+");
  EXPECT_EQ(ecc_column(), " on");
}

// The default machine of the emulator: named, no ECC, nothing on row 6.
TEST_F(ChipsetLine, I440fxNamedWithEccOff) {
  find_controller();
  EXPECT_EQ(chipset_line(), "Intel i440fx");
  EXPECT_EQ(ecc_column(), "off");
  EXPECT_EQ(settings_line(), "");
  // Asking for polling changes nothing here, because the chipset has no error detection to poll.
  set_ecc_polling(1);
  EXPECT_EQ(ecc_column(), "off");
}

// F1 held while the screen is built, or no FPU for the readers' reals:
// the chipset line stands, row 6 stays empty.
TEST_F(ChipsetLine, ReadersSkipped) {
  const std::vector<Reg> i875 = {{0, 0, 0xC6, 2, 0x0001}};
  // Pass 0 is the control: its readers run and must fill row 6, otherwise the empty row of the
  // other two passes would prove nothing.
  for (int skip = 0; skip < 3; skip++) {
    machine(kIntel, 0x2578, i875);
    cpu_id.family = 15;
    cpu_id.model = 2;
    fake::msrs[0x2C] = 16u << 24;
    extclock = 3200000;
    if (skip == 1) pending_key = kScanF1;
    // This replaces the whole feature word: MSRs can still be read, but the FPU bit is gone.
    if (skip == 2) cpu_id.features = kMsr;
    find_controller();
    EXPECT_EQ(chipset_line().substr(0, 28), "Intel i875P (ECC : Disabled)");
    EXPECT_EQ(settings_line().empty(), skip != 0) << skip;
  }
}

// A restart looks everything up again; a mode nothing determines stays so.
TEST_F(ChipsetLine, RestartRepeatsTheLookup) {
  machine(0x1166, 0x0008);
  pending_key = kScanF1;
  for (int run = 0; run < 2; run++) {
    // Set before each run so that the 0 expected below shows the lookup choosing the default anew
    // instead of keeping the previous value.
    mem_ctrl.poll_on = 1;
    find_controller();
    EXPECT_EQ(mem_ctrl.index, 56);
    EXPECT_EQ(mem_ctrl.ecc_cap, 0x06);
    EXPECT_EQ(mem_ctrl.ecc_mode, -1);
    EXPECT_EQ(mem_ctrl.poll_on, 0);
    EXPECT_EQ(chipset_line(), "CNB20HE (ECC : Detect / Correct) Scrub+");
  }
}

// Register contents are outside input: for every row and a few patterns in
// every register, MSR and window byte, start-up and polling stay on their
// rows (5, 6 and the status line) and nothing divides by zero.
TEST_F(ChipsetLine, EveryRowSurvivesAnyRegisterContents) {
  static uint8_t* win = window(0xFEC00000);
  const uint32_t base = (uint32_t)(uintptr_t)win;
  for (uint8_t pattern : {0x00, 0xFF, 0xA5, 0x5A}) {
    // Row 0 is the entry for an unknown controller and has no identifiers to look up.
    for (int32_t i = 1; i < kChipsetRows; i++) {
      machine(chipset_table[i].vendor_id, chipset_table[i].device_id);
      for (uint32_t dev : {0u, 1u, 6u, 0x18u}) {
        for (uint32_t fn = 0; fn < 4; fn++) {
          // Starting at 0x40 spares the standard header, so the vendor and device identifiers
          // survive and the lookup still finds the row under test.
          for (uint32_t reg = 0x40; reg < 0x100; reg += 4) {
            fake::pci_set(0, dev, fn, reg, 4, pattern * 0x01010101u);
          }
        }
      }
      // These two addresses must be written after the flood, which covers 0x44. A pattern such as
      // 0xA5A5A5A5 taken as a window address would send the readers outside the mapped memory.
      fake::pci_set(0, 6, 0, 0x10, 4, base);
      fake::pci_set(0, 0, 0, 0x44, 4, base | (pattern & 1));
      memset(win, pattern, 0x4000);
      for (uint32_t msr : {0x2Au, 0x2Cu, 0x17Bu, 0xC0010015u, 0xC0010042u}) {
        fake::msrs[msr] = pattern * 0x0101010101010101ull;
      }
      // The odd patterns, 0xFF and 0xA5, run as family 15 and the even ones as family 6, so both
      // ways of reading the ratio meet odd contents. The model takes each value from 0 to 3 once.
      cpu_id.family = pattern & 1 ? 15 : 6;
      cpu_id.model = pattern & 3;
      cpu_id.ext_info = pattern;
      extclock = 3000000;
      find_controller();
      // The lookup may have left polling off, so it is forced on to run the row's poll routine
      // against the same contents.
      mem_ctrl.poll_on = 1;
      poll_errors();
      for (int r = 0; r < 25; r++) {
        if (r == 5 || r == 6 || r == 10) continue;
        EXPECT_EQ(rtrim(fake::row(r)), "") << chipset_table[i].name << " row " << r;
      }
      // A column of 80 is one past the last on the screen, the furthest a full row may leave it.
      EXPECT_LE(col, 80) << chipset_table[i].name;
      EXPECT_LE(col2, 80) << chipset_table[i].name;
    }
  }
}

}  // namespace
