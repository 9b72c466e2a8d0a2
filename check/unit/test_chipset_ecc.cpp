// ECC setup and poll of every family: register contents against capability,
// mode, the chipset line, the events a poll returns and the clearing writes.
#include <gtest/gtest.h>

#include "fakes/chipset_world.h"

namespace fake {
// Google Test finds PrintTo through the namespace of the argument, so this overload has to live in
// fake beside ConfWrite or a failed comparison would not use it. A write prints in hex as
// device.function, register/length and value, for instance "18.3 reg 4c/4 = 7f801efc"; the first
// member, which w() sets to 0, is left out.
void PrintTo(const ConfWrite& w, std::ostream* os) {
  *os << std::hex << w.dev << "." << w.fn << " reg " << w.reg << "/" << w.len << " = " << w.value;
}
}  // namespace fake

// EccEvent is a global type, so its printer stays outside the anonymous namespace below. std::hex
// remains in force on the stream, which makes every number here hexadecimal.
void PrintTo(const EccEvent& e, std::ostream* os) {
  *os << std::hex << "page " << e.page << " offset " << e.offset << " corrected " << e.corrected
      << " syndrome " << e.syndrome << " channel " << e.channel;
}

namespace {

using fake::ConfWrite;

constexpr uint32_t kAmd = 0x1022, kIntel = 0x8086;
constexpr uint32_t kScanF1 = 0x3B;

// Fixes the first member at 0, so the tables spell out only device, function, register, length and
// value.
ConfWrite w(uint32_t dev, uint32_t fn, uint32_t reg, uint32_t len, uint32_t value) {
  return {0, dev, fn, reg, len, value};
}

// One machine and what identify_controller must make of it. The writes have to match in number,
// order and value, so an empty list demands that setup writes nothing. In cap and mode, 0x02 goes
// with detection, 0x04 with correction, 0x08 with scrubbing and 0x10 with chipkill; a mode of -1
// means that it could not be determined.
struct SetupCase {
  const char* what;
  uint32_t vendor, device;
  std::vector<Reg> regs;
  int32_t cap, mode;
  const char* line;
  std::vector<ConfWrite> writes;
};

// The chipset line the printer makes of it is checked without the readers
// (F1 held).
void run(const SetupCase& c) {
  // The assertions are shared by every table, so the trace is what tells which row failed.
  SCOPED_TRACE(c.what);
  machine(c.vendor, c.device, c.regs);
  pending_key = kScanF1;
  identify_controller();
  EXPECT_EQ(mem_ctrl.ecc_cap, c.cap);
  EXPECT_EQ(mem_ctrl.ecc_mode, c.mode);
  // Compared before show_controller runs, so a write made while printing cannot slip into the
  // setup list.
  EXPECT_EQ(fake::pci.writes, c.writes);
  show_controller();
  EXPECT_EQ(chipset_line(), c.line);
}

// K8 needs two registers: bit 17 of function 2 register 0x90 switches ECC on, and bits 22-23 of
// function 3 register 0x44 pick the kind. Value 3 gives chipkill, 1 plain ECC, and 2 the mode
// 0x01, which prints as Disabled. With bit 17 clear the kind is ignored. The log at 0x4C is read,
// masked and written back: all ones become 0x7F801EFC, while 0 stays 0.
TEST(EccSetup, AmdFamilies) {
  // The "off" rows of the AMD 751 and 76x set every bit except the ones that matter: bit 2 of 0x5A
  // (0xFFFB), and bits 10-11 of 0x48 (0xFFFFF3FF). A neighbouring bit taken by mistake would
  // therefore turn ECC on. The last two rows cover a mode of -1, printed as full correction with
  // scrubbing, and a chipset without ECC capability, whose line is the bare name although its
  // register is all ones.
  const SetupCase cases[] = {
      {"k8 chipkill",
       kAmd,
       0x1100,
       {{0x18, 2, 0x90, 4, 1u << 17}, {0x18, 3, 0x44, 4, 3u << 22}, {0x18, 3, 0x4C, 4, ~0u}},
       0x16,
       0x16,
       "AMD 8000 (ECC : Detect / Correct - Chipkill : On)",
       {w(0x18, 3, 0x4C, 4, 0x7F801EFC)}},
      {"k8 ecc",
       kAmd,
       0x1100,
       {{0x18, 2, 0x90, 4, 1u << 17}, {0x18, 3, 0x44, 4, 1u << 22}},
       0x16,
       0x06,
       "AMD 8000 (ECC : Detect / Correct - Chipkill : Off)",
       {w(0x18, 3, 0x4C, 4, 0)}},
      {"k8 unknown mode",
       kAmd,
       0x7454,
       {{0x18, 2, 0x90, 4, 1u << 17}, {0x18, 3, 0x44, 4, 2u << 22}},
       0x16,
       0x01,
       "AMD 8000 (ECC : Disabled)",
       {w(0x18, 3, 0x4C, 4, 0)}},
      {"k8 ecc off",
       kAmd,
       0x1100,
       {{0x18, 2, 0x90, 4, 0}, {0x18, 3, 0x44, 4, 3u << 22}},
       0x16,
       0,
       "AMD 8000 (ECC : Disabled)",
       {w(0x18, 3, 0x4C, 4, 0)}},
      {"amd751 on",
       kAmd,
       0x7006,
       {{0, 0, 0x5A, 2, 0x0004}},
       0x06,
       0x06,
       "AMD 751 (ECC : Detect / Correct)",
       {}},
      {"amd751 off",
       kAmd,
       0x7006,
       {{0, 0, 0x5A, 2, 0xFFFB}},
       0x06,
       0,
       "AMD 751 (ECC : Disabled)",
       {}},
      {"amd76x off",
       kAmd,
       0x700C,
       {{0, 0, 0x48, 4, 0xFFFFF3FF}},
       0x06,
       0,
       "AMD 762 (ECC : Disabled)",
       {}},
      {"amd76x detect",
       kAmd,
       0x700E,
       {{0, 0, 0x48, 4, 1u << 10}},
       0x06,
       0x02,
       "AMD 761 (ECC : Detect)",
       {}},
      {"amd76x correct",
       kAmd,
       0x700C,
       {{0, 0, 0x48, 4, 2u << 10}},
       0x06,
       0x06,
       "AMD 762 (ECC : Detect / Correct)",
       {}},
      {"amd76x 3",
       kAmd,
       0x700C,
       {{0, 0, 0x48, 4, 3u << 10}},
       0x06,
       0x06,
       "AMD 762 (ECC : Detect / Correct)",
       {}},
      {"cnb20", 0x1166, 0x0009, {}, 0x06, -1, "CNB20LE (ECC : Detect / Correct) Scrub+", {}},
      {"none", 0x10DE, 0x01A4, {{0, 0, 0x48, 4, ~0u}}, 0, 0, "nVidia nForce", {}},
  };
  for (const SetupCase& c : cases) run(c);
}

TEST(EccSetup, K8ArmsNorthbridgeMachineChecks) {
  machine(kAmd, 0x1100);
  pending_key = kScanF1;
  // The upper half must come through unchanged, while the low half turns from 3 into 0x10. Merely
  // setting the bit would leave 0x13 and fail.
  fake::msrs[0x17B] = 0xAAAA000000000003ull;
  identify_controller();
  EXPECT_EQ(fake::msrs[0x17B], 0xAAAA000000000010ull);
}

// The ECC code is in bits 20-21 of register 0x7C and its meaning depends on the family: 2 means
// ECC on the E7500, while 1 means none on the E7501 but ECC on the E7520. The scrub code in 0x52
// differs too, with 1 counting as running on the E7500 and E7501 and 2 on the E7520.
TEST(EccSetup, ServerFamilies) {
  // Shared by the E7500 and E7205 so that the same contents show the difference: the E7205 reports
  // no scrubbing and leaves 0xE0 alone, while the E7500 writes 0xFFFF back as 0x00FE.
  const std::vector<Reg> ecc_scrub = {
      {0, 0, 0x7C, 4, 0x00200000}, {0, 0, 0x52, 2, 0x0001}, {0, 0, 0xE0, 2, 0xFFFF}};
  // Both log registers get their low two bits written. The E7520 and E7320 rows use 16-bit writes
  // of 0x4747 instead, and set bit 5 of 0xF4 first, so 0x41 becomes 0x61.
  const std::vector<ConfWrite> logs_cleared = {w(0, 1, 0x80, 1, 3), w(0, 1, 0x82, 1, 3)};
  const SetupCase cases[] = {
      {"E7500",
       kIntel,
       0x2540,
       ecc_scrub,
       0x0E,
       0x0E,
       "Intel E7500 (ECC : Detect / Correct) Scrub+",
       {w(0, 0, 0xE0, 2, 0x00FE), w(0, 1, 0x80, 1, 3), w(0, 1, 0x82, 1, 3)}},
      {"E7205 has no scrubber", kIntel, 0x255D, ecc_scrub, 0x06, 0x06,
       "Intel E7205 (ECC : Detect / Correct)", logs_cleared},
      {"E7501 scrubbing without ECC",
       kIntel,
       0x254C,
       {{0, 0, 0x7C, 4, 0x00100000}, {0, 0, 0x52, 2, 0x0001}},
       0x0E,
       0x08,
       "Intel E7501 (ECC : Disabled) Scrub+",
       {w(0, 0, 0xE0, 2, 0), w(0, 1, 0x80, 1, 3), w(0, 1, 0x82, 1, 3)}},
      {"E7505",
       kIntel,
       0x2550,
       {{0, 0, 0x7C, 4, 0x00300000}},
       0x0E,
       0,
       "Intel E7505 (ECC : Disabled)",
       {w(0, 0, 0xE0, 2, 0), w(0, 1, 0x80, 1, 3), w(0, 1, 0x82, 1, 3)}},
      {"E7520 scrubbing",
       kIntel,
       0x3590,
       {{0, 0, 0x7C, 4, 0x00100000}, {0, 0, 0x52, 2, 0x0002}, {0, 0, 0xF4, 1, 0x41}},
       0x0E,
       0x0E,
       "Intel E7520 (ECC : Detect / Correct) Scrub+",
       {w(0, 0, 0xF4, 1, 0x61), w(0, 1, 0x80, 2, 0x4747), w(0, 1, 0x82, 2, 0x4747)}},
      {"E7320 no scrub code",
       kIntel,
       0x3592,
       {{0, 0, 0x7C, 4, 0x00200000}, {0, 0, 0x52, 2, 0x0003}},
       0x0E,
       0x06,
       "Intel E7320 (ECC : Detect / Correct)",
       {w(0, 0, 0xF4, 1, 0x20), w(0, 1, 0x80, 2, 0x4747), w(0, 1, 0x82, 2, 0x4747)}},
  };
  for (const SetupCase& c : cases) run(c);
}

// The two-bit ECC code moves between chipsets, and so does the meaning of its odd values. Code 3
// counts as correction on the i840 and i820, but gives mode 0x01, shown as Disabled, on the i845
// and i850. Code 1 is detection on the i440gx and again mode 0x01 on the i840.
TEST(EccSetup, DesktopFamilies) {
  // In the i925 row, 0x44 holds only low bits and so no window base. Setup therefore takes the
  // byte at 0x9C, 0xFE, and writes it as 0xF8 to 0x47, the top byte of 0x44. The i945 row already
  // has a base, and only bit 28 of 0x54 is set.
  const SetupCase cases[] = {
      {"i440gx detect only",
       kIntel,
       0x71A0,
       {{0, 0, 0x50, 4, 1u << 7}},
       0x06,
       0x02,
       "Intel i440gx (ECC : Detect)",
       {}},
      {"i440gx ecc",
       kIntel,
       0x71A2,
       {{0, 0, 0x50, 4, 2u << 7}},
       0x06,
       0x06,
       "Intel i440gx (ECC : Detect / Correct)",
       {}},
      {"i840 unexpected",
       kIntel,
       0x1A21,
       {{0, 0, 0x50, 2, 1u << 7}},
       0x06,
       0x01,
       "Intel i840 (ECC : Disabled)",
       {}},
      {"i840 3",
       kIntel,
       0x1A21,
       {{0, 0, 0x50, 2, 3u << 7}},
       0x06,
       0x06,
       "Intel i840 (ECC : Detect / Correct)",
       {}},
      {"i845 ecc",
       kIntel,
       0x2560,
       {{0, 0, 0x7C, 4, 2u << 20}},
       0x06,
       0x06,
       "Intel i845E/G/PE/GE (ECC : Detect / Correct)",
       {}},
      {"i845 3",
       kIntel,
       0x1A30,
       {{0, 0, 0x7C, 4, 3u << 20}},
       0x06,
       0x01,
       "Intel i845 (ECC : Disabled)",
       {}},
      {"i820 3",
       kIntel,
       0x2500,
       {{0, 0, 0xBE, 2, 3u << 7}},
       0x06,
       0x06,
       "Intel i820 (ECC : Detect / Correct)",
       {}},
      {"i850 3",
       kIntel,
       0x2530,
       {{0, 0, 0x50, 2, 3u << 7}},
       0x06,
       0x01,
       "Intel i850 (ECC : Disabled)",
       {}},
      {"i850 ecc",
       kIntel,
       0x2530,
       {{0, 0, 0x50, 2, 2u << 7}},
       0x06,
       0x06,
       "Intel i850 (ECC : Detect / Correct)",
       {}},
      {"i860 clears its log",
       kIntel,
       0x2531,
       {{0, 0, 0x50, 2, 2u << 7}, {0, 0, 0xC8, 2, 0xFFFF}},
       0x06,
       0x06,
       "Intel i860 (ECC : Detect / Correct)",
       {w(0, 0, 0xC8, 2, 3)}},
      {"i925 window placed",
       kIntel,
       0x2584,
       {{0, 0, 0x44, 4, 0x00003FFF}, {0, 0, 0x9C, 1, 0xFE}, {0, 0, 0x54, 4, 0x00000001}},
       0x06,
       0,
       "Intel i925X/XE (ECC : Disabled)",
       {w(0, 0, 0x54, 4, 0x10000001), w(0, 0, 0x47, 1, 0xF8)}},
      {"i945 window kept",
       kIntel,
       0x2770,
       {{0, 0, 0x44, 4, 0xFED14001}},
       0x06,
       0,
       "Intel i945P/G (ECC : Disabled)",
       {w(0, 0, 0x54, 4, 0x10000000)}},
  };
  for (const SetupCase& c : cases) run(c);
}

// The i875 reads its ECC mode through the overflow device's window.
TEST(EccSetup, I875ModeFromTheWindow) {
  // Mapped once and reused by both passes, which is why the loop clears it before setting a byte.
  static uint8_t* win = window(0xFECF0000);
  // The register that takes this address is 32 bits wide, so the cast keeps the address only while
  // the window lies below 4 GiB.
  const uint32_t base = (uint32_t)(uintptr_t)win;
  // The values are complements: 0x04 has only bit 2 set and 0xFB everything but bit 2, so this bit
  // alone must decide the mode.
  for (uint8_t ctl : {0x04, 0xFB}) {
    memset(win, 0, 0x1000);
    win[0x6A] = ctl;
    // The writes go in the order in which the window becomes usable: bit 1 of 0xF4 reveals the
    // overflow device, bit 1 of its command register turns on memory decoding, and then the error
    // log is cleared. The other bits stay, as 0x10 to 0x12 and 0x0005 to 0x0007 show.
    run({"i875P",
         kIntel,
         0x2578,
         {{0, 0, 0xF4, 1, 0x10}, {6, 0, 0x04, 2, 0x0005}, {6, 0, 0x10, 4, base}},
         0x06,
         ctl == 0x04 ? 0x06 : 0,
         ctl == 0x04 ? "Intel i875P (ECC : Detect / Correct)" : "Intel i875P (ECC : Disabled)",
         {w(0, 0, 0xF4, 1, 0x12), w(6, 0, 0x04, 2, 0x0007), w(0, 0, 0xC8, 2, 0x81)}});
  }
  // Overflow device still hidden (all ones) or its window unplaced: ECC off.
  for (uint32_t bar : {0u, ~0u}) {
    // The same three writes are expected although no window can be read; only the mode falls back
    // to 0.
    run({"i848 without window",
         kIntel,
         0x2570,
         {{6, 0, 0x10, 4, bar}},
         0x06,
         0,
         "Intel i848/i865 (ECC : Disabled)",
         {w(0, 0, 0xF4, 1, 0x02), w(6, 0, 0x04, 2, 0x0002), w(0, 0, 0xC8, 2, 0x81)}});
  }
}

// Register contents before a single poll, then the events in the order they are reported and the
// writes that clear the log. Empty lists mean that a quiet chipset must not be written to.
struct PollCase {
  const char* what;
  uint32_t vendor, device;
  std::vector<Reg> regs;
  std::vector<EccEvent> events;
  std::vector<ConfWrite> writes;
};

// The record is filled in by hand instead of through identify_controller, whose clearing writes
// would wipe the log under test and end up in the write list.
void run(const PollCase& c) {
  SCOPED_TRACE(c.what);
  machine(c.vendor, c.device, c.regs);
  // Row 0 is what a failed lookup leaves in mem_ctrl.index, so the search starts at 1.
  for (int32_t i = 1; i < kChipsetRows; i++) {
    if (chipset_table[i].vendor_id == c.vendor && chipset_table[i].device_id == c.device) {
      mem_ctrl = MemCtrl{i, 1, 0x06, 0x06};
    }
  }
  ecc_events = events_of(poll_ecc());
  EXPECT_EQ(ecc_events, c.events);
  EXPECT_EQ(fake::pci.writes, c.writes);
}

// In the first K8 row, 0x12345678 gives page 0x12345 and offset 0xACF, the low 12 bits of the
// address shifted right by 3. The syndrome 0xAB comes from bits 15-22 of 0x8155C004. With both
// kinds logged, the corrected event comes first and each event brings its own clearing write;
// without bit 31 nothing is reported.
TEST(EccPoll, AmdFamilies) {
  // On the AMD 751, bits 0-5 of 0x58 select rows whose bases start at 0x40, two bytes each: 0x0209
  // has bits 0 and 3, hence 0x40 and 0x46, and 0x1234 becomes page 0x12000. On the 76x, 0x352
  // names row 5 for the corrected error (0xD4) and row 2 for the other (0xC8).
  const PollCase cases[] = {
      {"k8 corrected",
       kAmd,
       0x1100,
       {{0x18, 3, 0x4C, 4, 0x8155C004}, {0x18, 3, 0x50, 4, 0x12345678}},
       {{0x12345, 0xACF, 1, 0xAB, 0}},
       {w(0x18, 3, 0x4C, 4, 0x01000004)}},
      {"k8 both",
       kAmd,
       0x1100,
       {{0x18, 3, 0x4C, 4, 0x80006000}, {0x18, 3, 0x50, 4, 0x00001008}},
       {{1, 0x201, 1, 0, 0}, {1, 0x201, 0, 0, 0}},
       {w(0x18, 3, 0x4C, 4, 0), w(0x18, 3, 0x4C, 4, 0)}},
      {"k8 not valid", kAmd, 0x1100, {{0x18, 3, 0x4C, 4, 0x00006000}}, {}, {}},
      {"amd751 two rows",
       kAmd,
       0x7006,
       {{0, 0, 0x58, 2, 0x0209}, {0, 0, 0x40, 2, 0x1234}, {0, 0, 0x46, 2, 0xFFFF}},
       {{0x12000, 0, 1, 0, 0}, {0xFF800, 0, 1, 0, 0}},
       {w(0, 0, 0x58, 2, 0)}},
      {"amd751 uncorrected",
       kAmd,
       0x7006,
       {{0, 0, 0x58, 2, 0x0120}, {0, 0, 0x4A, 2, 0x0080}},
       {{0x800, 0, 0, 0, 0}},
       {w(0, 0, 0x58, 2, 0)}},
      {"amd751 quiet", kAmd, 0x7006, {{0, 0, 0x58, 2, 0x003F}}, {}, {}},
      {"amd76x both",
       kAmd,
       0x700C,
       {{0, 0, 0x48, 4, 0x00000352}, {0, 0, 0xD4, 4, 0x12812345}, {0, 0, 0xC8, 4, 0x00800000}},
       {{0x12800, 0, 1, 0, 0}, {0x800, 0, 0, 0, 0}},
       {w(0, 0, 0x48, 4, 0x352)}},
      {"amd76x quiet", kAmd, 0x700E, {{0, 0, 0x48, 4, 0x00000CFF}}, {}, {}},
  };
  for (const PollCase& c : cases) run(c);
}

// The E7500 logs addresses in units of 64 bytes less than a page step: 0x00123440 shifted right by
// 6 is page 0x48D1, and the top four bits of 0xF0000040 are dropped to give page 1. The E7520
// shifts by 2, so 0x80001234 without its top bit is page 0x48D. Only bits found set are written
// back, and 0x80 is written once per event.
TEST(EccPoll, ServerFamilies) {
  const PollCase cases[] = {
      {"e7500 both",
       kIntel,
       0x2540,
       {{0, 1, 0x80, 1, 0x07},
        {0, 1, 0x82, 1, 0x06},
        {0, 1, 0xA0, 4, 0x00123440},
        {0, 1, 0xD0, 2, 0x005A},
        {0, 1, 0xB0, 4, 0xF0000040}},
       {{0x48D1, 0, 1, 0x5A, 0}, {1, 0, 0, 0, 0}},
       {w(0, 1, 0x80, 1, 3), w(0, 1, 0x80, 1, 3), w(0, 1, 0x82, 1, 2)}},
      {"e7500 quiet", kIntel, 0x255D, {{0, 1, 0x80, 1, 0xFC}, {0, 1, 0x82, 1, 0xFC}}, {}, {}},
      {"e7520 both",
       kIntel,
       0x3590,
       {{0, 1, 0x80, 2, 0x0102},
        {0, 1, 0x82, 2, 0x4000},
        {0, 1, 0xA0, 4, 0x80001234},
        {0, 1, 0xC4, 2, 0xBEEF},
        {0, 1, 0xA4, 4, 0x00000010}},
       {{0x48D, 0, 1, 0xBEEF, 0}, {4, 0, 0, 0, 0}},
       {w(0, 1, 0x80, 2, 0x0100), w(0, 1, 0x80, 2, 0x0002), w(0, 1, 0x82, 2, 0x4000)}},
      {"e7520 quiet", kIntel, 0x3592, {{0, 1, 0x80, 2, 0xB8B8}, {0, 1, 0x82, 2, 0xB8B8}}, {}, {}},
  };
  for (const PollCase& c : cases) run(c);
}

TEST(EccPoll, DesktopFamilies) {
  // Shared by the i845 and i820 rows, which expect both low bits written even though just one was
  // set.
  const std::vector<ConfWrite> clear_hub = {w(0, 0, 0xC8, 2, 3)};
  // Page shifts differ by chipset: 0x00ABC801 is page 0x1579 on the i840 and i850 (right by 11)
  // but 0x55E4 on the i860 (right by 9), with bit 0 as the channel. The i845 register counts
  // 16-byte units, so 0x1234567E is page 0x123456, offset 0x7E0. When both error bits are set, as
  // on the i860 and i875P, one uncorrected event results. An i440gx error without address bits
  // yields no event but is still cleared.
  const PollCase cases[] = {
      {"i440gx corrected",
       kIntel,
       0x71A0,
       {{0, 0, 0x90, 1, 0x0C}, {0, 0, 0x91, 1, 0x01}, {0, 0, 0x80, 4, 0x12345001}},
       {{0x12345, 0, 1, 0, 0}},
       {w(0, 0, 0x91, 1, 0x11), w(0, 0, 0x80, 4, 3)}},
      {"i440gx multi-bit",
       kIntel,
       0x71A2,
       {{0, 0, 0x91, 1, 0x10}, {0, 0, 0x80, 4, 0x12345002}},
       {{0x12345, 0, 0, 0, 0}},
       {w(0, 0, 0x91, 1, 0x11), w(0, 0, 0x80, 4, 3)}},
      {"i440gx no address",
       kIntel,
       0x71A0,
       {{0, 0, 0x91, 1, 0x01}, {0, 0, 0x80, 4, 0x12345000}},
       {},
       {w(0, 0, 0x91, 1, 0x11), w(0, 0, 0x80, 4, 3)}},
      {"i440gx quiet", kIntel, 0x71A0, {{0, 0, 0x90, 1, 0x11}, {0, 0, 0x91, 2, 0xFFEE}}, {}, {}},
      {"i840",
       kIntel,
       0x1A21,
       {{0, 0, 0xC8, 2, 0x0001}, {0, 0, 0xE4, 4, 0x00ABC801}, {0, 0, 0xE2, 2, 0x3C5A}},
       {{0x1579, 0, 1, 0x5A, 1}},
       {w(0, 0, 0xE2, 2, 0x0C00), w(0, 0, 0xC8, 2, 3)}},
      {"i840 multi-bit",
       kIntel,
       0x1A21,
       {{0, 0, 0xC8, 2, 0x0002}, {0, 0, 0xE4, 4, 0x00ABC800}},
       {{0x1579, 0, 0, 0, 0}},
       {w(0, 0, 0xE2, 2, 0x0C00), w(0, 0, 0xC8, 2, 3)}},
      {"i850",
       kIntel,
       0x2530,
       {{0, 0, 0xC8, 2, 0x0101}, {0, 0, 0xE4, 4, 0x00ABC801}, {0, 0, 0xE2, 2, 0x3C5A}},
       {{0x1579, 0, 1, 0x5A, 1}},
       {w(0, 0, 0xC8, 2, 1)}},
      {"i860",
       kIntel,
       0x2531,
       {{0, 0, 0xC8, 2, 0x0003}, {0, 0, 0xE4, 4, 0x00ABC801}},
       {{0x55E4, 0, 0, 0, 1}},
       {w(0, 0, 0xC8, 2, 3)}},
      {"i860 quiet", kIntel, 0x2531, {{0, 0, 0xC8, 2, 0xFFFC}}, {}, {}},
      {"i845",
       kIntel,
       0x1A30,
       {{0, 0, 0xC8, 2, 0x0002}, {0, 0, 0x8C, 4, 0x1234567E}, {0, 0, 0x86, 1, 0x77}},
       {{0x123456, 0x7E0, 0, 0x77, 0}},
       clear_hub},
      {"i820",
       kIntel,
       0x2500,
       {{0, 0, 0xC8, 2, 0x0001}, {0, 0, 0xC4, 4, 0x12345678}},
       {{0x1234500, 0, 1, 0x78, 0}},
       clear_hub},
      {"i820 quiet", kIntel, 0x2500, {{0, 0, 0xC8, 2, 0xFFFC}}, {}, {}},
      {"i875P corrected",
       kIntel,
       0x2578,
       {{0, 0, 0xC8, 2, 0x0001},
        {0, 0, 0x58, 4, 0x0ABCD123},
        {0, 0, 0x5C, 1, 0x3C},
        {0, 0, 0x5D, 1, 0x03}},
       {{0xABCD, 0, 1, 0x3C, 1}},
       {w(0, 0, 0xC8, 2, 0x81)}},
      {"i875P multi-bit",
       kIntel,
       0x2578,
       {{0, 0, 0xC8, 2, 0x0081}, {0, 0, 0x58, 4, 0x00001000}},
       {{1, 0, 0, 0, 0}},
       {w(0, 0, 0xC8, 2, 0x81)}},
      {"i875P quiet", kIntel, 0x2578, {{0, 0, 0xC8, 2, 0xFF7E}}, {}, {}},
  };
  for (const PollCase& c : cases) run(c);
}

}  // namespace
