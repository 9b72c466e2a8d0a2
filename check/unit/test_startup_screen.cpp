// The start-up screen: the order of init's steps, the layout and colours it
// leaves, the serial terminal's set-up, the firmware query and set_cache.
#include <gtest/gtest.h>
#include <string.h>

#include <algorithm>

#include "algos/wide_loops.h"
#include "chipset/pci.h"
#include "config/options.h"
#include "console/keyboard.h"
#include "console/screen.h"
#include "console/serial.h"
#include "control/sequencer.h"
#include "control/start_up.h"
#include "errors/error_state.h"
#include "errors/progress.h"
#include "fakes/fake_hw.h"
#include "memmap/memmap.h"
#include "paging/cache.h"
#include "startup/cpu_id.h"
#include "startup/mem_info.h"
#include "state/variables.h"
#include "sysinfo/chipset_line.h"
#include "sysinfo/startup_screen.h"

namespace {

std::vector<std::string> calls;
int32_t linuxbios_found, pcbios_ok;
bool ram_above_4gb;
// What the screen and state looked like when each collaborator ran.
std::map<std::string, std::vector<std::string>> seen;

void record(const char* name) {
  calls.push_back(name);
  std::vector<std::string> rows;
  for (int r = 0; r < 25; r++) rows.push_back(fake::row(r));
  seen[name] = rows;
}

}  // namespace

// Stand-ins for the collaborators that init calls.  They come first on the
// link line, so they win over the real ones that the library brings along
// with objects this test needs anyway (the keyboard code comes with every
// screen write).
#define STAND_IN
extern "C" {
STAND_IN int32_t firmware, memsz_mode, beepmode;
STAND_IN int32_t query_linuxbios() {
  record("query_linuxbios");
  return linuxbios_found;
}
STAND_IN int32_t query_pcbios() {
  record("query_pcbios");
  return pcbios_ok;
}
STAND_IN void mem_size() {
  record("mem_size");
  v->mem_pages = 0x2000;
  v->upper_limit = 0x2000;
  if (ram_above_4gb) {  // 640 KB and 2 GB from 4 GB up, none at 1 MB to measure
    v->memmap[0] = {0, 0xA0};
    v->memmap[1] = {0x100000, 0x180000};
    v->memmap_count = 2;
    v->mem_pages = 0x800A0;
    v->upper_limit = 0x180000;
  }
}
STAND_IN int32_t pci_init() {
  record("pci_init");
  return 0;
}
STAND_IN void find_controller() { record("find_controller"); }
STAND_IN void footer() { record("footer"); }
STAND_IN void find_ticks() {
  record("find_ticks");
  // The progress scale depends on the selection.
  EXPECT_EQ(v->sel_test, -1);
  EXPECT_EQ(error_state.err_mode, 0);
  EXPECT_EQ(error_state.patn_count, 0);
}
}
// The host has no firmware tables at 0xF0000: the machine's reader would
// search memory this process does not own.  The tables stay as none read.
STAND_IN void smbios_init() {}
#undef STAND_IN

namespace {

constexpr uint32_t kNoCpuid = 0xFFFFFFFF;

std::string blank_row() { return std::string(80, ' '); }

void place(std::string& row, int col, const std::string& text) {
  row.replace(col, text.size(), text);
}

class StartupScreen : public ::testing::Test {
 protected:
  void SetUp() override {
    fake::reset();
    clear_screen_buf();
    serial_cons = 0;
    *v = Variables{};
    calls.clear();
    seen.clear();
    firmware = 0;
    memsz_mode = 1;
    linuxbios_found = 0;
    pcbios_ok = 1;
    ram_above_4gb = false;
    beepmode = 1;
    v->cur_test = 5;
    v->sel_test = 3;
    v->err_line = 20;
    error_state.err_mode = 2;
    error_state.patn_count = 7;
    cpu_id = CpuId{};
    cpu_id.family = 3;
    cpu_id.max_leaf = kNoCpuid;
  }
  // An Intel processor with a time-stamp counter whose clock measures
  // 1000 MHz against the timer.
  void pentium_m() {
    cpu_id = CpuId{};
    cpu_id.family = 6;
    cpu_id.model = 9;
    cpu_id.max_leaf = 2;
    cpu_id.features = 1u << 4;
    memcpy(cpu_id.vendor, "GenuineIntel", 12);
    cpu_id.cache_info[0] = 0x43302C01;
    polls = 0;
    fake::in = [this](uint16_t port, int) -> uint32_t {
      if (port != 0x61) return 0xFF;
      return ++polls > 100 ? 0x20 : 0;
    };
    fake::tsc_script = {0, 50000000};
  }
  uint32_t polls = 0;
};

std::vector<std::string> expected_screen(const char* cpu_row, const char* l1_row) {
  std::vector<std::string> rows(24, blank_row());
  place(rows[0], 0, "      Sievetron+ v1.50      ");
  place(rows[0], 30, "Pass   %");
  place(rows[1], 0, cpu_row);
  place(rows[1], 30, "Test   %");
  place(rows[2], 0, l1_row);
  place(rows[2], 30, "Test #");
  place(rows[3], 0, "L2 Cache: Unknown ");
  place(rows[3], 30, "Testing: ");
  place(rows[4], 0, "Memory  :   32M");
  place(rows[4], 30, "Pattern: ");
  place(rows[5], 0, "Chipset : ");
  for (int r = 0; r <= 4; r++) place(rows[r], 28, "| ");
  place(rows[8], 0,
        " WallTime   Cached  RsvdMem   MemMap   Cache  ECC  Test  Pass  Errors ECC Errs");
  place(rows[9], 0,
        " ---------  ------  -------  --------  -----  ---  ----  ----  ------ --------");
  place(rows[10], 51, " Std");
  place(rows[10], 56, "    0");
  place(rows[10], 63, "     0");
  place(rows[11], 0, " " + std::string(77, '-'));
  return rows;
}

TEST_F(StartupScreen, LayoutOnA386) {
  init();
  std::vector<std::string> expect = expected_screen("386", "L1 Cache: Unknown ");
  for (int r = 0; r < 24; r++) EXPECT_EQ(fake::row(r), expect[r]) << "row " << r;
  // No time-stamp counter: WallTime and Cached stay blank; the Cache mark
  // of the first set_cache was blanked by the screen set-up.
  EXPECT_EQ(v->has_tsc, 0);
  // The shadow copy holds what the screen shows.
  for (int r = 0; r < 24; r++) EXPECT_EQ(std::string(scrn_buf[r], 80), expect[r]) << "row " << r;
}

TEST_F(StartupScreen, LayoutWithTimeStampCounter) {
  pentium_m();
  init();
  std::vector<std::string> expect = expected_screen("Celeron M (0.13) 1000 Mhz", "L1 Cache:   64K");
  place(expect[3], 0, "L2 Cache:  512K     ");
  place(expect[10], 4, ":  :");
  place(expect[10], 13, "  32M");
  for (int r = 0; r < 24; r++) EXPECT_EQ(fake::row(r), expect[r]) << "row " << r;
  EXPECT_EQ(v->has_tsc, 1);
}

TEST_F(StartupScreen, Colours) {
  // The footer's characters are the footer's own: its colour leaves them.
  for (int c = 0; c < 80; c++) fake::text[2 * (24 * 80 + c)] = 'k';
  setup_screen();
  EXPECT_EQ(fake::row(24), std::string(80, 'k'));
  init();
  for (int r = 0; r < 25; r++) {
    for (int c = 0; c < 80; c++) {
      uint8_t want = r == 24 ? 0x71 : 0x17;
      if (r == 0 && c < 28) want = (c == 0 || c == 15) ? 0xA4 : 0x20;
      ASSERT_EQ(fake::text[2 * (80 * r + c) + 1], want) << "row " << r << " column " << c;
    }
  }
}

TEST_F(StartupScreen, MemoryAbove4GbWithoutPaeIsNamedAndNotCounted) {
  const struct {
    bool above;
    uint32_t features;
    const char* row6;
    uint32_t range_pages;
  } cases[] = {
      {true, 1u << 4, "No PAE  : memory above 4G cannot be tested", 0xA0},
      {true, 1u << 4 | 1u << 6, "", 0x800A0},
      {false, 1u << 4, "", 0},
  };
  for (const auto& c : cases) {
    SetUp();
    ram_above_4gb = c.above;
    pentium_m();
    cpu_id.features = c.features;
    init();
    EXPECT_EQ(fake::row(6), c.row6 + std::string(80 - strlen(c.row6), ' ')) << c.features;
    EXPECT_EQ(v->range_pages, c.range_pages) << c.features;
    EXPECT_EQ(fake::row(4).substr(0, 15), c.above ? "Memory  : 2049M" : "Memory  :   32M");
  }
}

// The wide loops need SSE2 and FXSR; the tester then sets the processor up
// for them itself, and names them on the pattern row unless switched off.
TEST_F(StartupScreen, WideLoopsChosenAndShown) {
  constexpr uint32_t kFxsr = 1u << 24, kSse = 1u << 25, kSse2 = 1u << 26, kTsc = 1u << 4;
  const struct {
    uint32_t max_leaf, features, wide_off;
    bool set_up, wide;
  } cases[] = {
      {2, kTsc | kFxsr | kSse | kSse2, 0, true, true},
      {2, kTsc | kFxsr | kSse | kSse2, 1, true, false},  // wide=off
      {2, kTsc | kFxsr | kSse, 0, false, false},         // SSE only
      {2, kTsc | kSse2, 0, false, false},                // no FXSR
      {0xFFFFFFFF, kFxsr | kSse2, 0, false, false},      // no CPUID
  };
  for (const auto& c : cases) {
    SetUp();
    pentium_m();
    cpu_id.max_leaf = c.max_leaf;
    cpu_id.features = c.features;
    wide_off = c.wide_off;
    fake::cr0 = 0x8000000C;  // paging, EM and TS
    fake::cr4 = 0x10;
    init();
    SCOPED_TRACE(c.features);
    EXPECT_EQ(wide_loops, c.wide);
    EXPECT_EQ(fake::row(4).substr(76), c.wide ? "SSE2" : "    ");
    EXPECT_EQ(fake::cr4, c.set_up ? 0x610u : 0x10u);
    EXPECT_EQ(fake::cr0, c.set_up ? 0x80000002u : 0x8000000Cu);
  }
  wide_off = 0;
  wide_loops = 0;
}

// AVX2 on top: XSAVE and AVX in leaf 1, AVX2 in leaf 7 and the SSE and AVX
// state in leaf 0xD; the tester then sets CR4.OSXSAVE and XCR0 itself.
// Anything missing leaves SSE2, with CR4.OSXSAVE and XCR0 untouched.
TEST_F(StartupScreen, Avx2ChosenAndShown) {
  constexpr uint32_t kXsaveAvx = (1u << 26) | (1u << 28), kAvx2 = 1u << 5;
  const struct {
    uint32_t max_leaf, leaf1_ecx, leaf7_ebx, leaf_d_eax, wide_off;
    uint8_t able, wide;
    const char* tag;
  } cases[] = {
      {0xD, kXsaveAvx, kAvx2, 7, 0, 2, 2, "AVX2"},
      {0xD, kXsaveAvx, kAvx2, 7, 1, 2, 0, "    "},  // wide=off
      {0xD, kXsaveAvx, 0, 7, 0, 1, 1, "SSE2"},      // AVX only
      {0xD, 1u << 28, kAvx2, 7, 0, 1, 1, "SSE2"},   // no XSAVE
      {0xD, kXsaveAvx, kAvx2, 3, 0, 1, 1, "SSE2"},  // no AVX state
      {0xC, kXsaveAvx, kAvx2, 7, 0, 1, 1, "SSE2"},  // no leaf 0xD
  };
  for (const auto& c : cases) {
    SetUp();
    pentium_m();
    cpu_id.max_leaf = c.max_leaf;
    cpu_id.features = (1u << 24) | (1u << 25) | (1u << 26);
    fake::cpuid_leaves[1].ecx = c.leaf1_ecx;
    fake::cpuid_leaves[7] = {0, c.leaf7_ebx, 0, 0};
    fake::cpuid_leaves[0xD] = {c.leaf_d_eax, 0, 0, 0};
    wide_off = c.wide_off;
    fake::cr4 = 0x10;
    init();
    SCOPED_TRACE(c.tag);
    EXPECT_EQ(wide_able, c.able);
    EXPECT_EQ(wide_loops, c.wide);
    EXPECT_EQ(fake::row(4).substr(76), c.tag);
    EXPECT_EQ(fake::cr4, c.able == 2 ? 0x40610u : 0x610u);
    EXPECT_EQ(fake::xcr0, c.able == 2 ? 7u : 0u);
  }
  wide_off = 0;
  wide_loops = wide_able = 0;
}

TEST_F(StartupScreen, StepsInOrder) {
  init();
  const std::vector<std::string> order = {"query_linuxbios", "query_pcbios",    "mem_size",
                                          "pci_init",        "find_controller", "footer",
                                          "find_ticks"};
  std::vector<std::string> expect = order;
  if (std::find(calls.begin(), calls.end(), "footer") == calls.end()) {
    expect.erase(std::find(expect.begin(), expect.end(), "footer"));  // the console's own
  }
  EXPECT_EQ(calls, expect);
  // Motors off before anything else touches the machine.
  ASSERT_FALSE(fake::log.empty());
  EXPECT_TRUE(fake::log[0].write && fake::log[0].port == 0x3F2 && fake::log[0].value == 0x08);
  // The firmware is asked once the screen is painted; labels follow the
  // memory size; the controller is sought after the processor is named and
  // before the progress labels; the footer comes with the status line.
  EXPECT_EQ(seen["query_linuxbios"][0].substr(6, 10), "Sievetron+");
  EXPECT_EQ(seen["pci_init"][2], blank_row());
  EXPECT_EQ(seen["find_controller"][1].substr(0, 4), "386 ");
  EXPECT_EQ(seen["find_controller"][5].substr(0, 10), "Chipset : ");
  EXPECT_EQ(seen["find_controller"][0].substr(30, 8), std::string(8, ' '));
  if (seen.count("footer")) {
    EXPECT_EQ(seen["footer"][11].substr(0, 3), " --");
    EXPECT_EQ(seen["footer"][4].substr(28, 2), "| ");
  }
}

TEST_F(StartupScreen, StartingState) {
  init();
  EXPECT_EQ(beepmode, 0);
  EXPECT_EQ(v->cur_test, 0);
  EXPECT_EQ(v->sel_test, -1);
  EXPECT_EQ(v->err_line, 13);
  EXPECT_EQ(error_state.err_mode, 0);
  EXPECT_EQ(error_state.patn_count, 0);
}

TEST_F(StartupScreen, FirmwareQueryOnlyWhenNeeded) {
  const struct {
    int32_t firmware, memsz_mode, linuxbios, pcbios;
    std::vector<std::string> queries;
    int32_t firmware_after;
  } cases[] = {
      {0, 1, 0, 1, {"query_linuxbios", "query_pcbios"}, 1},
      {0, 2, 1, 1, {"query_linuxbios"}, 2},
      {0, 1, 0, 0, {"query_linuxbios", "query_pcbios"}, 0},
      {0, 3, 1, 1, {}, 0},  // probing asks no firmware
      {1, 1, 1, 1, {}, 1},  // asked on an earlier run
      {2, 1, 0, 1, {}, 2},
  };
  for (const auto& c : cases) {
    SetUp();
    firmware = c.firmware;
    memsz_mode = c.memsz_mode;
    linuxbios_found = c.linuxbios;
    pcbios_ok = c.pcbios;
    init();
    std::vector<std::string> queries;
    for (const std::string& n : calls) {
      if (n.rfind("query_", 0) == 0) queries.push_back(n);
    }
    EXPECT_EQ(queries, c.queries) << c.firmware << " " << c.memsz_mode;
    EXPECT_EQ(firmware, c.firmware_after) << c.firmware << " " << c.memsz_mode;
  }
}

TEST_F(StartupScreen, SerialTerminalSetUp) {
  serial_cons = 1;
  std::string sent;
  fake::out = [&](uint16_t port, uint32_t value, int) {
    if (port == 0x3F8) sent += (char)value;
  };
  setup_screen();
  size_t esc = sent.find('\x1b');
  ASSERT_NE(esc, std::string::npos);
  EXPECT_EQ(sent.substr(esc),
            "\x1b[1;24r\x1b[H\x1b[2J\x1b[37m\x1b[44m\x1b[0m\x1b[37m\x1b[44m"
            "\x1b[1;7HSievetron  v1.50      "
            "\x1b[1;16H+"
            "\x1b[0m");
}

TEST_F(StartupScreen, SetCache) {
  const struct {
    uint32_t max_leaf;
    uint8_t family;
    int32_t mode;
    uint32_t cr0_before, cr0_after;
    int wbinvd;
    const char* shown;  // (10, 40), 4 characters
  } cases[] = {
      {2, 6, 0, 0x00000011, 0x40000011, 1, "off-"},
      {2, 6, 1, 0x60000011, 0x00000011, 0, " on-"},
      {2, 6, 1, 0x20000011, 0x00000011, 0, " on-"},
      {2, 6, 2, 0x60000011, 0x60000011, 0, "----"},
      {2, 6, -1, 0x00000011, 0x00000011, 0, "----"},
      {kNoCpuid, 3, 1, 0x60000011, 0x60000011, 0, "none"},
      {0, 3, 0, 0x00000011, 0x00000011, 0, "none"},
      {kNoCpuid, 4, 0, 0x00000011, 0x40000011, 1, "off-"},
  };
  for (const auto& c : cases) {
    SetUp();
    cpu_id.max_leaf = c.max_leaf;
    cpu_id.family = c.family;
    for (int col = 40; col < 44; col++) fake::text[2 * (10 * 80 + col)] = '-';
    fake::cr0 = c.cr0_before;
    set_cache(c.mode);
    EXPECT_EQ(fake::cr0, c.cr0_after) << c.mode << " family " << (int)c.family;
    EXPECT_EQ(fake::wbinvd_count, c.wbinvd) << c.mode;
    EXPECT_EQ(fake::at(10, 40, 4), c.shown) << c.mode;
  }
}

}  // namespace

// The processors beside the PAE note: the count with the tables' note, and
// nothing for one processor with nothing to say.
TEST_F(StartupScreen, ProcessorsLine) {
  const struct {
    int32_t found;
    const char* note;
    const char* shown;  // from column 46
  } cases[] = {
      {4, nullptr, "CPUs:  4"},
      {64, nullptr, "CPUs: 64"},
      {1, "(MP table, no sound MADT)", "CPUs:  1 (MP table, no sound MADT)"},
      {1, nullptr, ""},
  };
  for (const auto& c : cases) {
    SetUp();
    cprint(6, 0, "No PAE  : memory above 4G cannot be tested");
    write_cpus_line(c.found, c.note);
    std::string want = "No PAE  : memory above 4G cannot be tested    " + std::string(c.shown);
    EXPECT_EQ(fake::row(6), want + std::string(80 - want.size(), ' ')) << c.found;
  }
}
