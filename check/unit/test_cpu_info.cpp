// Processor names and cache sizes from cpu_id records, the clock display,
// the clock calibration against timer channel 2, the copy bandwidth
// arithmetic and the rows 1 to 4 that identification leaves.
#include <gtest/gtest.h>
#include <string.h>
#include <sys/mman.h>

#include "console/screen.h"
#include "console/serial.h"
#include "state/variables.h"
#include "fakes/fake_hw.h"
#include "sysinfo/cpu_info.h"

namespace {

constexpr uint32_t kNoCpuid = 0xFFFFFFFF;
constexpr uint32_t kTsc = 1u << 4, kPae = 1u << 6;

CpuId make_cpu(const char* vendor, uint8_t family, uint8_t model, uint8_t stepping,
               std::initializer_list<uint32_t> cache = {}, uint32_t ext_info = 0,
               uint32_t signature = 0, uint32_t max_leaf = 2) {
  CpuId id{};
  id.family = family;
  id.model = model;
  id.stepping = stepping;
  id.max_leaf = max_leaf;
  memcpy(id.vendor, vendor, 12);
  int i = 0;
  for (uint32_t w : cache) id.cache_info[i++] = w;
  id.ext_info = ext_info;
  id.signature = signature;
  return id;
}

// The brand string as leaves 0x80000002 to 4 give it: up to 48 bytes, with
// no terminating NUL when it takes all of them.
CpuId branded(CpuId id, const char* brand) {
  memcpy(id.brand, brand, std::min<size_t>(strlen(brand), sizeof id.brand));
  return id;
}

// Extended-leaf words: L1 data and instruction sizes in bits 31-24, the L2
// size in bits 31-16.
constexpr uint32_t ext_l1(uint32_t kb) { return kb << 24; }
constexpr uint32_t ext_l2(uint32_t kb) { return kb << 16; }

struct NameCase {
  CpuId id;
  uint8_t dir0;
  const char* name;
  uint32_t l1, l2;
  int32_t clock_col;
  bool measure;
};

void expect_names(const NameCase* cases, size_t n) {
  for (const NameCase& c : std::vector<NameCase>(cases, cases + n)) {
    CpuSummary s = classify_cpu(c.id, c.dir0);
    std::string what = std::string(c.id.vendor, 12) + " family " + std::to_string(c.id.family) +
                       " model " + std::to_string(c.id.model) + " signature " +
                       std::to_string(c.id.signature);
    EXPECT_STREQ(s.name, c.name) << what;
    EXPECT_EQ(s.l1_kb, c.l1) << what;
    EXPECT_EQ(s.l2_kb, c.l2) << what;
    EXPECT_EQ(s.clock_col, c.clock_col) << what;
    EXPECT_EQ(s.measure, c.measure) << what;
  }
}

const char kAmd[] = "AuthenticAMD", kIntel[] = "GenuineIntel", kVia[] = "CentaurHauls",
           kCyrix[] = "CyrixInstead", kTransmeta[] = "GenuineTMx86", kOther[] = "HygonGenuine";

TEST(CpuNames, VendorTables) {
  const uint32_t athlon_l1[] = {ext_l1(64), ext_l1(64)};
  const NameCase cases[] = {
      // Without CPUID: by the family the entry code found.
      {make_cpu(kIntel, 3, 0, 0, {}, 0, 0, kNoCpuid), 0, "386", 0, 0, 0, false},
      {make_cpu(kIntel, 4, 0, 0, {}, 0, 0, kNoCpuid), 0, "486", 0, 0, 0, false},
      {make_cpu(kIntel, 4, 8, 0, {}, 0, 0, 0), 0, "486", 0, 0, 0, false},  // leaf 0 only
      {make_cpu(kIntel, 2, 0, 0, {}, 0, 0, kNoCpuid), 0x1F, "Cyrix Cx486", 0, 0, 0, false},
      {make_cpu(kIntel, 2, 0, 0, {}, 0, 0, kNoCpuid), 0x35, "Cyrix 6x86", 0, 0, 0, false},
      {make_cpu(kIntel, 2, 0, 0, {}, 0, 0, kNoCpuid), 0x60, "Cyrix MII", 0, 0, 0, false},
      {make_cpu(kIntel, 2, 0, 0, {}, 0, 0, kNoCpuid), 0x70, "Cyrix ???", 0, 0, 0, false},
      {make_cpu(kIntel, 2, 0, 0, {}, 0, 0, kNoCpuid), 0xF0, "Cyrix ???", 0, 0, 0, false},
      {make_cpu(kIntel, 5, 0, 0, {}, 0, 0, kNoCpuid), 0, "", 0, 0, 0, false},
      // AMD.
      {make_cpu(kAmd, 4, 3, 0), 0, "AMD 486DX2", 0, 0, 10, false},
      {make_cpu(kAmd, 4, 14, 0), 0, "AMD 5x86-WT", 0, 0, 11, false},
      {make_cpu(kAmd, 4, 5, 0), 0, "", 0, 0, 0, false},
      {make_cpu(kAmd, 5, 2, 0, {ext_l1(8), ext_l1(8)}), 0, "AMD K5", 0, 0, 6, true},
      {make_cpu(kAmd, 5, 8, 0, {ext_l1(32), ext_l1(32), ext_l2(256)}), 0, "AMD K6-2", 64, 0, 8,
       true},
      {make_cpu(kAmd, 5, 9, 0, {ext_l1(32), ext_l1(32), ext_l2(256)}), 0, "AMD K6-III", 64, 256, 10,
       true},
      {make_cpu(kAmd, 5, 11, 0, {ext_l1(32), ext_l1(32)}), 0, "", 0, 0, 0, true},
      {make_cpu(kAmd, 6, 2, 1, {athlon_l1[0], athlon_l1[1], ext_l2(512)}), 0, "AMD Athlon (0.18)",
       128, 512, 17, true},
      {make_cpu(kAmd, 6, 3, 0, {athlon_l1[0], athlon_l1[1], 0}), 0, "AMD Duron", 128, 64, 9, true},
      {make_cpu(kAmd, 6, 3, 1, {athlon_l1[0], athlon_l1[1], ext_l2(128)}), 0, "AMD Duron", 128, 128,
       9, true},
      {make_cpu(kAmd, 6, 6, 2, {athlon_l1[0], athlon_l1[1], ext_l2(256)}), 0, "Athlon XP (0.18)",
       128, 256, 16, true},
      {make_cpu(kAmd, 6, 8, 1, {athlon_l1[0], athlon_l1[1], ext_l2(64)}), 0, "AMD Duron (0.13)",
       128, 64, 16, true},
      {make_cpu(kAmd, 6, 8, 1, {athlon_l1[0], athlon_l1[1], ext_l2(256)}), 0, "Athlon XP (0.13)",
       128, 256, 16, true},
      {make_cpu(kAmd, 6, 10, 0, {athlon_l1[0], athlon_l1[1], ext_l2(512)}), 0, "Athlon XP (0.13)",
       128, 512, 16, true},
      {make_cpu(kAmd, 6, 5, 0, {athlon_l1[0], athlon_l1[1], ext_l2(512)}), 0, "", 128, 0, 0, true},
      {make_cpu(kAmd, 15, 5, 0, {athlon_l1[0], athlon_l1[1], ext_l2(1024)}), 0,
       "AMD Opteron (0.13)", 128, 1024, 18, true},
      {make_cpu(kAmd, 15, 12, 0, {athlon_l1[0], athlon_l1[1], ext_l2(256)}), 0,
       "AMD Sempron (0.13)", 128, 256, 18, true},
      {make_cpu(kAmd, 15, 4, 0, {athlon_l1[0], athlon_l1[1], ext_l2(512)}), 0, "Athlon 64 (0.13)",
       128, 512, 16, true},
      {make_cpu(kAmd, 15, 15, 0, {athlon_l1[0], athlon_l1[1], ext_l2(512)}, 0, 0x10FF0), 0,
       "Athlon 64 (0.09)", 128, 512, 16, true},
      {make_cpu(kAmd, 15, 15, 0, {athlon_l1[0], athlon_l1[1], ext_l2(512)}, 0, 0x0FF0), 0,
       "Athlon 64 (0.13)", 128, 512, 16, true},
      {make_cpu(kAmd, 15, 7, 0, {athlon_l1[0], athlon_l1[1], ext_l2(512)}), 0, "AMD Athlon 64", 128,
       512, 13, true},
      // Intel 486: the descriptors are not read.
      {make_cpu(kIntel, 4, 8, 0, {0x43302C01}), 0, "Intel 486DX4", 0, 0, 12, false},
      {make_cpu(kIntel, 4, 1, 0), 0, "Intel 486DX", 0, 0, 11, false},
      {make_cpu(kIntel, 4, 6, 0), 0, "", 0, 0, 0, false},
      // Intel descriptors: L1 sizes add up, the last L2 byte wins, the
      // repeat count in the first byte and unknown bytes are ignored.
      {make_cpu(kIntel, 6, 9, 5, {0x43302C01}), 0, "Celeron M (0.13)", 64, 512, 16, true},
      {make_cpu(kIntel, 6, 6, 3, {0x00000001, 0, 0x0000004D, 0x002C307D}), 0, "Pentium II", 64,
       2048, 10, true},
      {make_cpu(kIntel, 6, 6, 0, {0x00410C01}), 0, "Celeron", 16, 128, 7, true},
      {make_cpu(kIntel, 6, 5, 0, {0x00404301}), 0, "Celeron", 0, 0, 7, true},
      {make_cpu(kIntel, 6, 5, 0, {0x00434001}), 0, "Pentium II", 0, 512, 10, true},
      {make_cpu(kIntel, 6, 8, 0, {0x01, 0, 0, 0x00004541}), 0, "Pentium III", 0, 2048, 11, true},
      {make_cpu(kIntel, 6, 8, 0, {0x01, 0, 0, 0x00004145}), 0, "Celeron", 0, 128, 7, true},
      {make_cpu(kIntel, 6, 13, 0, {0x0044682C}), 0, "Celeron M (0.09)", 64, 1024, 16, true},
      {make_cpu(kIntel, 6, 0, 0, {0x00430A06}), 0, "Pentium Pro", 16, 512, 11, true},
      {make_cpu(kIntel, 5, 2, 0), 0, "Pentium", 8, 0, 7, true},
      {make_cpu(kIntel, 5, 2, 0, {0x000A0601}), 0, "Pentium", 16, 0, 7, true},
      {make_cpu(kIntel, 5, 8, 0), 0, "Pentium-MMX", 16, 0, 11, true},
      // Highest leaf 1: the leaf-2 words hold leaf 1 again, not descriptors.
      {make_cpu(kIntel, 5, 4, 3, {0x00000543, 0, 0, 0x008001BF}, 0, 0x543, 1), 0, "Pentium-MMX", 16,
       0, 11, true},
      {make_cpu(kIntel, 15, 1, 0, {0x00410C01}), 0, "Celeron (0.18)", 16, 128, 14, true},
      {make_cpu(kIntel, 15, 2, 0, {0x00410C01}, 11), 0, "Celeron (0.13)", 16, 128, 14, true},
      {make_cpu(kIntel, 15, 2, 0, {0x00430C01}, 11), 0, "Xeon DP (0.13)", 16, 512, 14, true},
      {make_cpu(kIntel, 15, 2, 0, {0x00430C01}, 12), 0, "Xeon MP (0.13)", 16, 512, 14, true},
      {make_cpu(kIntel, 15, 2, 0, {0x00430C01}, 9), 0, "Pentium 4 (0.13)", 16, 512, 16, true},
      {make_cpu(kIntel, 15, 4, 1, {0x00420C01}), 0, "Celeron (0.09)", 16, 256, 14, true},
      {make_cpu(kIntel, 15, 4, 1, {0x00410C01}), 0, "Pentium 4 (0.09)", 16, 128, 16, true},
      {make_cpu(kIntel, 6, 2, 0, {0x00430C01}), 0, "", 16, 512, 0, true},
      {make_cpu(kIntel, 15, 6, 0, {0x00430C01}), 0, "", 16, 512, 0, true},
      // Centaur: the VIA L2 is the top byte alone.
      {make_cpu(kVia, 6, 7, 7, {ext_l1(64), ext_l1(64), 0x40400000}), 0, "VIA C3 Samuel2", 128, 64,
       14, true},
      {make_cpu(kVia, 6, 9, 8, {ext_l1(64), ext_l1(64), 0x40400000}), 0, "Via C3 Eden", 128, 64, 11,
       true},
      {make_cpu(kVia, 5, 4, 0, {ext_l1(16), ext_l1(16)}), 0, "Centaur 5x86", 32, 0, 12, true},
      {make_cpu(kVia, 7, 0, 0, {ext_l1(16), ext_l1(16), 0x80000000}), 0, "", 32, 128, 0, true},
      // Cyrix with CPUID.
      {make_cpu(kCyrix, 5, 0, 0), 0, "Cyrix 6x86MX/MII", 0, 0, 16, false},
      {make_cpu(kCyrix, 5, 4, 0), 0, "Cyrix GXm", 0, 0, 9, false},
      {make_cpu(kCyrix, 5, 2, 0), 0, "", 0, 0, 0, false},
      {make_cpu(kCyrix, 6, 6, 0), 0, "Cyrix III", 64, 64, 9, true},
      {make_cpu(kCyrix, 6, 7, 7), 0, "VIA C3 Samuel2", 64, 64, 14, true},
      {make_cpu(kCyrix, 6, 7, 8), 0, "VIA C3 Ezra-T", 64, 64, 13, true},
      {make_cpu(kCyrix, 6, 8, 0), 0, "VIA C3 Ezra-T", 64, 64, 13, true},
      {make_cpu(kCyrix, 6, 9, 0), 0, "VIA C3 Nehemiah", 64, 64, 15, true},
      {make_cpu(kCyrix, 6, 3, 0), 0, "", 64, 64, 0, true},
      {make_cpu(kCyrix, 4, 9, 0), 0, "", 0, 0, 0, true},
      // Transmeta.
      {make_cpu(kTransmeta, 5, 4, 3, {ext_l1(64), ext_l1(64), ext_l2(256)}), 0, "TM 5x00", 128, 256,
       7, true},
      {make_cpu(kTransmeta, 15, 2, 3, {ext_l1(64), ext_l1(64), ext_l2(512)}), 0, "TM 8x00", 128,
       512, 7, true},
      {make_cpu(kTransmeta, 6, 0, 0, {ext_l1(64), ext_l1(64), ext_l2(512)}), 0, "", 128, 512, 0,
       true},
      // Any other vendor.
      {make_cpu(kOther, 5, 2, 0), 0, "586", 0, 0, 3, false},
      {make_cpu(kOther, 6, 2, 0), 0, "686", 0, 0, 3, false},
      {make_cpu(kOther, 15, 2, 0, {0x00430C01}), 0, "", 0, 0, 3, true},
  };
  expect_names(cases, sizeof cases / sizeof cases[0]);
}

// The entry code stores the base family and model (leaf 1 EAX bits 11-8 and
// 7-4); the extended fields of the signature count too: the family from
// base 15 on, the model in families 6 and 15.  A processor the tables do not
// name shows its brand string, tidied to fit the field; the tables' names
// stay where they name the processor.
TEST(CpuNames, ExtendedModelsAndBrandStrings) {
  const uint32_t amd_l1[] = {ext_l1(32), ext_l1(64)};
  const NameCase cases[] = {
      // Penryn, model 0x17: not a Pentium III.
      {branded(make_cpu(kIntel, 6, 7, 6, {0x0049302C}, 0, 0x10676),
               "Intel(R) Core(TM)2 Duo CPU     E8400  @ 3.00GHz"),
       0, "Core2 Duo E8400", 64, 0, 15, true},
      // Nehalem, model 0x1A, its brand padded with leading blanks.
      {branded(make_cpu(kIntel, 6, 10, 5, {0x0049302C}, 0, 0x106A5),
               "       Intel(R) Core(TM) i7 CPU         920  @ 2.67GHz"),
       0, "Core i7 920", 64, 0, 11, true},
      // Merom, model 0x0F, and Yonah, 0x0E: no table row at all.
      {branded(make_cpu(kIntel, 6, 15, 6, {0x0049302C}, 0, 0x6F6),
               "Intel(R) Core(TM)2 CPU          6600  @ 2.40GHz"),
       0, "Core2 6600", 64, 0, 10, true},
      {branded(make_cpu(kIntel, 6, 14, 8, {0x0049302C}, 0, 0x6E8),
               "Genuine Intel(R) CPU           T2600  @ 2.16GHz"),
       0, "Genuine Intel T2600", 64, 0, 19, true},
      // Atom, model 0x1C, and a Celeron of model 0x16, not a Pentium II.
      {branded(make_cpu(kIntel, 6, 12, 2, {0x0049302C}, 0, 0x106C2),
               "Intel(R) Atom(TM) CPU N270   @ 1.60GHz"),
       0, "Atom N270", 64, 0, 9, true},
      {branded(make_cpu(kIntel, 6, 6, 1, {0x0049302C}, 0, 0x10661),
               "Intel(R) Celeron(R) CPU          430  @ 1.80GHz"),
       0, "Celeron 430", 64, 0, 11, true},
      // Sandy Bridge, 0x2A; without a brand string it has no name.
      {branded(make_cpu(kIntel, 6, 10, 7, {}, 0, 0x206A7),
               "Intel(R) Core(TM) i7-2600K CPU @ 3.40GHz"),
       0, "Core i7-2600K", 0, 0, 13, true},
      {make_cpu(kIntel, 6, 10, 7, {}, 0, 0x206A7), 0, "", 0, 0, 0, true},
      // A Pentium M keeps the table's name beside its brand string.
      {branded(make_cpu(kIntel, 6, 13, 8, {0x0045682C}, 0, 0x6D8),
               "Intel(R) Pentium(R) M processor 2.00GHz"),
       0, "Pentium M (0.09)", 64, 2048, 16, true},
      // The Pentium 4's brand has the rated clock without an "@".
      {branded(make_cpu(kIntel, 15, 6, 5, {0x0049302C}, 0, 0xF65),
               "Intel(R) Pentium(R) 4 CPU 3.00GHz"),
       0, "Pentium 4", 64, 0, 9, true},
      // EPYC: family 15 + 8.  Not an Athlon 64; the extended cache leaves
      // still give the sizes.
      {branded(make_cpu(kAmd, 15, 1, 2, {amd_l1[0], amd_l1[1], ext_l2(512)}, 0, 0x800F12),
               "AMD EPYC 7601 32-Core Processor                 "),
       0, "AMD EPYC 7601", 96, 512, 13, true},
      // The first Athlon 64 models keep their names; an emulator's model
      // 6, an Opteron of model 0x41 or a 90 nm Venice of model 0x2F is
      // named by its brand.
      {branded(make_cpu(kAmd, 15, 15, 0, {amd_l1[0], amd_l1[1], ext_l2(512)}, 0, 0x10FF0),
               "AMD Athlon(tm) 64 Processor 3500+"),
       0, "Athlon 64 (0.09)", 96, 512, 16, true},
      {branded(make_cpu(kAmd, 15, 7, 0, {amd_l1[0], amd_l1[1], ext_l2(1024)}, 0, 0xF70),
               "AMD Athlon(tm) 64 FX-53 Processor"),
       0, "AMD Athlon 64", 96, 1024, 13, true},
      {branded(make_cpu(kAmd, 15, 1, 2, {amd_l1[0], amd_l1[1], ext_l2(1024)}, 0, 0x40F12),
               "Dual-Core AMD Opteron(tm) Processor 2218"),
       0, "AMD Opteron 2218", 96, 1024, 16, true},
      {branded(make_cpu(kAmd, 15, 6, 1, {amd_l1[0], amd_l1[1], ext_l2(1024)}, 0, 0xF61),
               "AMD Opteron 240 (Gen 1 Class Opteron)"),
       0, "AMD Opteron 240", 96, 1024, 15, true},
      {branded(make_cpu(kAmd, 15, 15, 0, {amd_l1[0], amd_l1[1], ext_l2(512)}, 0, 0x20FF0),
               "AMD Athlon(tm) 64 Processor 3200+"),
       0, "AMD Athlon 64 3200+", 96, 512, 19, true},
      // Cut at a word boundary to the field, or within a first word longer
      // than the field; all 48 bytes without a NUL; control characters
      // count as blanks.
      {branded(make_cpu(kAmd, 15, 1, 0, {}, 0, 0x800F10), "AMD Ryzen 7 3700X 8-Core Processor"), 0,
       "AMD Ryzen 7 3700X", 0, 0, 17, true},
      {branded(make_cpu(kAmd, 15, 1, 0, {}, 0, 0x800F10), "AMD Sempron 3000+ SFF ABCDEF"), 0,
       "AMD Sempron 3000+", 0, 0, 17, true},
      {branded(make_cpu(kAmd, 15, 1, 0, {}, 0, 0x800F10), "AMD Athlon 64 3200+ ABCDEF"), 0,
       "AMD Athlon 64 3200+", 0, 0, 19, true},
      {branded(make_cpu(kAmd, 15, 1, 0, {}, 0, 0x800F10), "ABCDEFGHIJKLMNOPQRSTUVWXYZ"), 0,
       "ABCDEFGHIJKLMNOPQRS", 0, 0, 19, true},
      {branded(make_cpu(kAmd, 15, 1, 0, {}, 0, 0x800F10),
               "                                AMD\tPhenom\x01II X4"),
       0, "AMD Phenom II X4", 0, 0, 16, true},
      // Any other vendor: the brand string instead of no name, the clock
      // right after it; a family-6 part with extended model bits is a 686.
      {branded(make_cpu(kOther, 15, 1, 1, {}, 0, 0x900F11), "Hygon C86 3185  8-core Processor"), 0,
       "Hygon C86 3185", 0, 0, 14, true},
      {branded(make_cpu(kOther, 6, 15, 1, {}, 0, 0x106F1), "Some 686"), 0, "686", 0, 0, 3, false},
  };
  expect_names(cases, sizeof cases / sizeof cases[0]);
}

TEST(CpuNames, ClockDisplay) {
  const struct {
    uint32_t khz;
    int32_t col;
    const char* shown;  // the 9 characters from `col`
    uint32_t extclock;
  } cases[] = {
      {733300, 10, " 733.3MHz", 733350},   {450150, 16, " 450.2MHz", 450200},
      {999949, 7, " 999.9MHz", 999999},    {999950, 7, " 1000 Mhz", 1000450},
      {1000000, 16, " 1000 Mhz", 1000500}, {2400000, 0, " 2400 Mhz", 2400500},
      {25000, 3, " 25 .0MHz", 25050},      {99999, 3, " 100.0MHz", 100049},
  };
  for (const auto& c : cases) {
    fake::reset();
    clear_screen_buf();
    EXPECT_EQ(show_clock(c.col, c.khz), c.extclock) << c.khz;
    EXPECT_EQ(fake::at(1, c.col, 9), c.shown) << c.khz;
    EXPECT_EQ(fake::at(1, c.col + 9, 10), std::string(10, ' ')) << c.khz;
  }
}

// Timer channel 2 behind port 0x61 and the 8254's ports: it counts only once
// it is gated on and programmed with mode 0 and the 50 ms count, and then
// raises its output after `fire_after` reads of port 0x61.  Each read takes
// `cycles_per_poll` time-stamp ticks.
struct Timer {
  uint8_t port61 = 0x0E;  // refresh toggle and other bits the tester must keep
  int mode_writes = 0;
  std::vector<uint8_t> count_bytes;
  uint32_t fire_after = 0;
  uint32_t cycles_per_poll = 0;
  uint32_t polls = 0;

  bool counting() const {
    return (port61 & 1) && mode_writes == 1 && count_bytes == std::vector<uint8_t>{0x0B, 0xE9};
  }
  void attach() {
    fake::out = [this](uint16_t port, uint32_t value, int) {
      if (port == 0x61) port61 = (uint8_t)value;
      if (port == 0x43) mode_writes += value == 0xB0 ? 1 : 100;
      if (port == 0x42) count_bytes.push_back((uint8_t)value);
    };
    fake::in = [this](uint16_t port, int) -> uint32_t {
      if (fake::log.size() > 100000) fake::log.clear();
      if (port != 0x61) return 0xFF;
      if (!counting()) return port61 & 0x0F;
      polls++;
      fake::tsc += cycles_per_poll;
      return (port61 & 0x0F) | (polls >= fire_after ? 0x20 : 0);
    };
  }
};

class Clock : public ::testing::Test {
 protected:
  void SetUp() override {
    fake::reset();
    clear_screen_buf();
    serial_cons = 0;
    *v = Variables{};
    timer = Timer{};
    timer.attach();
  }
  Timer timer;
};

TEST_F(Clock, MeasuresAgainstTimerChannel2) {
  const struct {
    uint32_t fire_after, cycles_per_poll, tsc_step;
    uint32_t khz;
  } cases[] = {
      {1000, 36665, 0, 733300},  // 36,665,000 ticks in 50 ms
      {5, 20000, 0, 2000},       // four polls are enough
      {4, 20000000, 0, 0},       // three polls: the timer never ran
      {60000, 0, 50000, 1000},   // the slowest counter still trusted
      {60000, 0, 49999, 0},      // too slow
      {200000, 10000, 0, 40000000},
  };
  for (const auto& c : cases) {
    SetUp();
    timer.fire_after = c.fire_after;
    timer.cycles_per_poll = c.cycles_per_poll;
    fake::tsc_step = c.tsc_step;
    EXPECT_EQ(measure_cpu_clock(), c.khz) << c.fire_after << " polls of " << c.cycles_per_poll;
    EXPECT_EQ(v->clocks_per_ms, c.khz);
    // Gate on, speaker off, the other bits as they were.
    EXPECT_EQ(timer.port61, 0x0D);
  }
}

TEST_F(Clock, GivesUpOnATimerThatNeverFires) {
  timer.fire_after = 0xFFFFFFFF;
  timer.cycles_per_poll = 1;
  EXPECT_EQ(measure_cpu_clock(), 0u);
  EXPECT_EQ(v->clocks_per_ms, 0u);
}

TEST_F(Clock, ProgramsModeBeforeCount) {
  timer.fire_after = 100;
  timer.cycles_per_poll = 100000;
  measure_cpu_clock();
  std::vector<std::pair<uint16_t, uint32_t>> writes;
  for (const fake::PortAccess& a : fake::log) {
    if (a.write) writes.push_back({a.port, a.value});
  }
  const std::vector<std::pair<uint16_t, uint32_t>> expect = {
      {0x61, 0x0D}, {0x43, 0xB0}, {0x42, 0x0B}, {0x42, 0xE9}};
  EXPECT_EQ(writes, expect);
}

// copy_bandwidth over a host buffer with a scripted counter: the overhead
// loop, the warm-up copy and the measured copies each read it twice.
TEST(CopyBandwidth, Arithmetic) {
  const struct {
    uint32_t clocks_per_ms, length, reps;
    uint64_t overhead, ticks;  // ticks: the measured loop, overhead included
    uint32_t mbs;
  } cases[] = {
      {1000000, 8192, 50, 500, 500 + 409600, 1953},
      // Truncated in order: d / 2 / length, x 1024, / reps.
      {1000000, 8192, 50, 500, 500 + 425983, 1953},
      {2000000, 65536, 50, 0, 3276800, 3906},
      {1000000, 8192, 50, 900, 800, 0},  // overhead larger than the copies
      // Over 2^32 ticks, as a big memory block on a fast or emulated
      // machine takes: (2^31 + 2^19) / 1 MB = 2048, x 1024 / 40 = 52428,
      // 4e6 / x = 76.
      {4000000, 1 << 20, 40, 0, (1ull << 32) + (1 << 20), 76},
      // 40 copies of 10 MB at 3 GHz in 2 s: 3e9 / 10 MB = 286, x 1024 /
      // 40 = 7321, 3e6 / 7321 = 409 MB/s.
      {3000000, 10 << 20, 40, 700, 700 + 6000000000ull, 409},
      {1000000, 8192, 50, 0, 8191, 0},   // too fast to resolve: x = 0
      {0, 8192, 50, 0, 409600, 0},       // no calibration
      {1000000, 0, 50, 0, 409600, 0},    // no block
      {1000000, 8192, 0, 0, 409600, 0},  // no repetitions
  };
  for (const auto& c : cases) {
    fake::reset();
    *v = Variables{};
    v->clocks_per_ms = c.clocks_per_ms;
    std::vector<uint32_t> buf(2 * (c.length / 4) + 4, 0);
    for (uint32_t i = 0; i < c.length / 4; i++) buf[i] = 0x5A000000 | i;
    fake::tsc_script = {1000, 1000 + c.overhead, 3000, 3100, 5000, 5000 + c.ticks};
    EXPECT_EQ(copy_bandwidth(buf.data(), c.length, c.reps), c.mbs) << c.ticks;
    if (c.length && c.reps) {
      EXPECT_EQ(cal_low, (uint32_t)c.overhead);
      EXPECT_TRUE(fake::tsc_script.empty());
      EXPECT_EQ(memcmp(buf.data(), buf.data() + c.length / 4, c.length), 0);
      EXPECT_EQ(buf[c.length / 2], 0u) << "copied past the block";
    }
  }
}

// identify_cpu over memory at 1 MB: a private mapping there with an
// inaccessible page right above the machine's top of memory.
class Identify : public Clock {
 protected:
  static constexpr uint32_t kMb = 0x100000;
  void SetUp() override {
    Clock::SetUp();
    cpu_id = CpuId{};
    cprint(2, 0, "L1 Cache: Unknown ");
    cprint(3, 0, "L2 Cache: Unknown ");
    cprint(4, 0, "Memory  : ");
  }
  void TearDown() override {
    if (ram) munmap(ram, ram_len + 4096);
  }
  // RAM from 0 to 640 KB and from 1 MB to `top_pages`.
  void machine(uint32_t top_pages) {
    v->memmap_count = 2;
    v->memmap[0] = {0, 0xA0};
    v->memmap[1] = {0x100, top_pages};
    v->upper_limit = top_pages;
    v->mem_pages = top_pages - 0x60;
    ram_len = (top_pages - 0x100) * 4096;
    void* p = mmap((void*)kMb, ram_len + 4096, PROT_READ | PROT_WRITE,
                   MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED_NOREPLACE, -1, 0);
    ASSERT_EQ(p, (void*)kMb) << "1 MB is taken in this process";
    ram = p;
    mprotect((uint8_t*)p + ram_len, 4096, PROT_NONE);
  }
  void cpu(const CpuId& id, uint32_t features) {
    cpu_id = id;
    cpu_id.features = features;
  }
  void* ram = nullptr;
  uint32_t ram_len = 0;
};

// Counter reads for a clock of 1,000,000 kHz (the timer takes no time of
// its own here) and then for the three copy measurements.
std::deque<uint64_t> script(uint64_t l1, uint64_t l2, uint64_t mem, uint64_t start) {
  return {0, 50000000, 0, 0, 0, 0, 0, l1, 0, 0, 0, 0, 0, l2, 0, 0, 0, 0, 0, mem, start};
}

TEST_F(Identify, NamesClockCachesAndBandwidths) {
  machine(0x2000);  // 32 MB
  cpu(make_cpu(kIntel, 6, 9, 5, {0x43302C01}), kTsc | kPae);
  timer.fire_after = 1000;
  // L1 block 16 KB, L2 block 64 KB (L1), memory block 2880 KB.
  fake::tsc_script = script(1638400, 3276800, 58982400, 0x100000005ull);
  aprint(4, 10, v->mem_pages);
  identify_cpu();
  EXPECT_EQ(fake::row(1).substr(0, 26), "Celeron M (0.13) 1000 Mhz ");
  EXPECT_EQ(fake::row(2).substr(0, 26), "L1 Cache:   64K   976MB/s ");
  EXPECT_EQ(fake::row(3).substr(0, 26), "L2 Cache:  512K  1953MB/s ");
  EXPECT_EQ(fake::row(4).substr(0, 26), "Memory  :   32M  3906MB/s ");
  EXPECT_EQ(extclock, 1000500u);
  EXPECT_EQ(v->clocks_per_ms, 1000000u);
  EXPECT_EQ(v->has_tsc, 1);
  EXPECT_EQ(v->has_pae, 1);
  EXPECT_EQ(v->start_tsc_hi, 1u);
  EXPECT_EQ(v->start_tsc_lo, 5u);
}

TEST_F(Identify, SmallMachineKeepsBothBlocksInMemory) {
  // 4 MB: 3 MB above 1 MB hold two blocks of at most 1535 KB.
  machine(0x400);
  cpu(make_cpu(kIntel, 6, 9, 5, {0x43302C01}), kTsc);
  timer.fire_after = 1000;
  uint64_t ten_blocks = 10ull * 2 * 1535 * 1024;  // 3906 MB/s for 1535 KB blocks
  fake::tsc_script = script(1638400, 3276800, ten_blocks, 0);
  identify_cpu();
  EXPECT_EQ(fake::at(4, 15, 10), "  3906MB/s");
  EXPECT_EQ(v->has_tsc, 1);
}

TEST_F(Identify, NoRoomAboveOneMegabyteMeasuresNoBandwidth) {
  machine(0x101);  // 4 KB above 1 MB
  cpu(make_cpu(kAmd, 6, 8, 1, {ext_l1(64), ext_l1(64), ext_l2(256)}), kTsc);
  timer.fire_after = 1000;
  fake::tsc_script = {0, 50000000};
  identify_cpu();
  EXPECT_EQ(fake::row(1).substr(0, 26), "Athlon XP (0.13) 1000 Mhz ");
  EXPECT_EQ(fake::row(2).substr(0, 26), "L1 Cache:  128K           ");
  EXPECT_EQ(fake::row(3).substr(0, 26), "L2 Cache:  256K           ");
  EXPECT_EQ(v->has_tsc, 1);
}

TEST_F(Identify, WithoutTimeStampCounterOnlySizes) {
  machine(0x2000);
  cpu(make_cpu(kAmd, 5, 8, 0, {ext_l1(32), ext_l1(32)}), 0);
  identify_cpu();
  EXPECT_EQ(fake::row(1).substr(0, 20), "AMD K6-2            ");
  EXPECT_EQ(fake::row(2).substr(0, 26), "L1 Cache:   64K           ");
  EXPECT_EQ(fake::row(3).substr(0, 20), "L2 Cache: Unknown   ");
  EXPECT_EQ(v->has_tsc, 0);
  EXPECT_EQ(extclock, 0u);
  EXPECT_TRUE(fake::log.empty()) << "the timer was touched";
}

TEST_F(Identify, FailedClockLeavesNoCounter) {
  machine(0x2000);
  cpu(make_cpu(kIntel, 6, 9, 5, {0x43302C01}), kTsc);
  timer.fire_after = 2;  // the timer output was already high
  timer.cycles_per_poll = 1000000;
  identify_cpu();
  EXPECT_EQ(fake::row(1).substr(0, 20), "Celeron M (0.13)    ");
  EXPECT_EQ(fake::at(2, 15, 10), std::string(10, ' '));
  EXPECT_EQ(fake::at(4, 15, 10), std::string(10, ' '));
  EXPECT_EQ(extclock, 0u);
  EXPECT_EQ(v->has_tsc, 0);
}

TEST_F(Identify, StopRowsAndOldProcessors) {
  const struct {
    CpuId id;
    uint8_t dir0;
    const char* row1;
  } cases[] = {
      {make_cpu(kIntel, 3, 0, 0, {}, 0, 0, kNoCpuid), 0, "386"},
      {make_cpu(kIntel, 2, 0, 0, {}, 0, 0, kNoCpuid), 0x45, "Cyrix MediaGX"},
      {make_cpu(kIntel, 4, 8, 0, {0x43302C01}), 0, "Intel 486DX4"},
      {make_cpu(kOther, 5, 2, 0), 0, "586"},
  };
  for (const auto& c : cases) {
    SetUp();
    fake::in = [&](uint16_t port, int) -> uint32_t { return port == 0x23 ? c.dir0 : 0xFF; };
    cpu(c.id, kTsc | kPae);
    identify_cpu();
    EXPECT_EQ(fake::row(1), c.row1 + std::string(80 - strlen(c.row1), ' '));
    EXPECT_EQ(fake::row(2).substr(0, 20), "L1 Cache: Unknown   ");
    EXPECT_EQ(fake::row(3).substr(0, 20), "L2 Cache: Unknown   ");
    EXPECT_EQ(v->has_tsc, 0);
    bool dir0_read = false;
    for (const fake::PortAccess& a : fake::log) dir0_read |= a.port == 0x23;
    EXPECT_EQ(dir0_read, c.id.family == 2) << c.row1;
  }
}

TEST_F(Identify, CachedColumnIsAllUsableMemory) {
  v->mem_pages = 0x7F00;
  report_cached();
  EXPECT_EQ(fake::at(10, 13, 5), " 127M");
}

}  // namespace
