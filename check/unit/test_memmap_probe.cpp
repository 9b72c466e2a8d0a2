// Memory sizing by probing, against a model of a machine's memory: RAM
// ranges, byte lanes that do not hold, and an address space that wraps.
#include <gtest/gtest.h>

#include <map>

#include "memmap_fixture.h"
#include "startup/image_symbols.h"

namespace {

constexpr uint32_t MB = 1 << 20;

struct Span {
  uint32_t lo, hi;  // [lo, hi)
};

// The machine under the probe.  Words of RAM start out as a pattern of
// their address; outside RAM the bus reads all ones.  With a wrap size the
// decoder ignores the address bits above it.
struct FakeMemory {
  std::vector<Span> ram;
  std::vector<Span> bad_lane;  // RAM whose top byte never changes
  uint32_t wrap = 0;
  std::map<uint32_t, uint32_t> words;

  static uint32_t initial(uint32_t a) { return a * 2654435761u ^ 0x5A5A5A5A; }
  static bool in(const std::vector<Span>& s, uint32_t a) {
    for (const Span& x : s) {
      if (a >= x.lo && a < x.hi) return true;
    }
    return false;
  }
  uint32_t decode(uint32_t a) const { return wrap ? a % wrap : a; }
  uint32_t read(uint32_t a) {
    uint32_t d = decode(a);
    if (wrap && d == decode((uint32_t)&probe_mark)) return probe_mark;
    if (!in(ram, d)) return 0xFFFFFFFF;
    auto w = words.find(d);
    return w == words.end() ? initial(d) : w->second;
  }
  void write(uint32_t a, uint32_t value) {
    uint32_t d = decode(a);
    if (!in(ram, d)) return;
    if (in(bad_lane, d)) value = (value & 0x00FFFFFF) | (read(a) & 0xFF000000);
    words[d] = value;
  }
};

FakeMemory* machine;
uint32_t fake_read(uint32_t a) { return machine->read(a); }
void fake_write(uint32_t a, uint32_t value) { machine->write(a, value); }

int32_t cache_mode = -1;

class Probe : public ::testing::Test {
 protected:
  void SetUp() override {
    reset_memmap_state();
    machine = &mem;
    probe_mem = {fake_read, fake_write};
    host_image_start = 0x2000;
    host_image_size = 0x20000;  // the map starts at page 0x22
    cache_mode = -1;
  }
  void TearDown() override { machine = nullptr; }
  FakeMemory mem;
};

}  // namespace

// The start-up screen's cache switch, as the probe sees it.
extern "C" void set_cache(int32_t mode) { cache_mode = mode; }

namespace {

struct ProbeCase {
  const char* what;
  std::vector<Span> ram;
  std::vector<Span> bad_lane;
  uint32_t wrap;
  std::vector<MemRange> map;
};

TEST_F(Probe, FindsTheRamAndStopsWhereItShould) {
  const ProbeCase cases[] = {
      {"64 MB: from the image's end to 640 KB, and from 1 MB",
       {{0, 0xA0000}, {MB, 64 * MB}},
       {},
       0,
       {{0x22, 0xA0}, {0x100, 0x4000}}},
      {"the address space wraps at 64 MB: the limit is 64 MB - 1",
       {{0, 0xFFFFFFFF}},
       {},
       64 * MB,
       {{0x22, 0xA0}, {0x100, 16383}}},
      {"a 16 MB gap is searched across",
       {{0, 0xA0000}, {MB, 16 * MB}, {32 * MB, 48 * MB}},
       {},
       0,
       {{0x22, 0xA0}, {0x100, 0x1000}, {0x2000, 0x3000}}},
      {"after 128 MB without RAM the search gives up",
       {{0, 0xA0000}, {MB, 16 * MB}, {16 * MB + 129 * MB, 256 * MB}},
       {},
       0,
       {{0x22, 0xA0}, {0x100, 0x1000}}},
      {"but 127 MB without RAM are crossed",
       {{0, 0xA0000}, {MB, 16 * MB}, {16 * MB + 127 * MB, 256 * MB}},
       {},
       0,
       {{0x22, 0xA0}, {0x100, 0x1000}, {0x8F00, 0x10000}}},
      {"a byte lane that does not follow is not RAM",
       {{0, 0xA0000}, {MB, 64 * MB}},
       {{32 * MB, 33 * MB}},
       0,
       {{0x22, 0xA0}, {0x100, 0x2000}, {0x2100, 0x4000}}},
      {"RAM up to the top of the 4 GB space",
       {{0, 0xFFFFFFFF}},
       {},
       0,
       {{0x22, 0xA0}, {0x100, 0xFFFFF}}},
  };
  for (const ProbeCase& c : cases) {
    reset_memmap_state();
    mem = FakeMemory{c.ram, c.bad_lane, c.wrap, {}};
    memsz_mode = 3;
    mem_size();
    EXPECT_EQ(memmap_now(), c.map) << c.what;
    uint32_t pages = 0;
    for (const MemRange& r : c.map) pages += r.end_page - r.start_page;
    EXPECT_EQ(v->mem_pages, pages) << c.what;
    EXPECT_EQ(v->upper_limit, c.map.back().end_page) << c.what;
    EXPECT_EQ(fake::at(10, 29, 8), " Probed ") << c.what;
  }
}

TEST_F(Probe, CachesOnAndComplementLeftInPlace) {
  mem = FakeMemory{{{0, 0xA0000}, {MB, 8 * MB}}, {}, 0, {}};
  mem_probe();
  EXPECT_EQ(cache_mode, 1);
  EXPECT_EQ(mem.read(MB), ~FakeMemory::initial(MB));
  EXPECT_EQ(mem.read(MB + 4), FakeMemory::initial(MB + 4));
  EXPECT_EQ(mem.read(0x22000), ~FakeMemory::initial(0x22000));
  // Nothing below the image's end is written.
  for (const auto& w : mem.words) EXPECT_GE(w.first, 0x22000u);
}

// The USB controller's kept block is RAM the controller writes: the probe
// counts it without writing a word of it, and the map leaves it out.
TEST_F(Probe, LeavesTheKeptBlockAlone) {
  mem = FakeMemory{{{0, 0xA0000}, {MB, 8 * MB}}, {}, 0, {}};
  dma_keep_page = 4 * MB / 4096;
  dma_keep_pages = 256;
  int32_t mode = memsz_mode;
  memsz_mode = 3;
  mem_size();
  memsz_mode = mode;
  for (const auto& w : mem.words) EXPECT_FALSE(w.first >= 4 * MB && w.first < 5 * MB) << w.first;
  EXPECT_EQ(memmap_now(), (std::vector<MemRange>{{0x22, 0xA0}, {0x100, 0x400}, {0x500, 0x800}}));
  EXPECT_EQ(v->rsvd_pages, 256u);
  dma_keep_pages = dma_keep_page = 0;
}

TEST_F(Probe, AtMost32Entries) {
  // 40 islands of 1 MB RAM with 1 MB gaps above 1 MB.
  std::vector<Span> ram = {{0, 0xA0000}};
  for (uint32_t i = 0; i < 40; i++) ram.push_back({(2 + 2 * i) * MB, (3 + 2 * i) * MB});
  mem = FakeMemory{ram, {}, 0, {}};
  memset(v->test_segs, 0xA5, sizeof v->test_segs);
  mem_probe();
  EXPECT_EQ(v->memmap_count, 32);
  EXPECT_EQ(v->memmap[31], (MemRange{(2 + 2 * 30) * 256, (3 + 2 * 30) * 256}));
  const uint8_t* guard = (const uint8_t*)v->test_segs;
  for (size_t i = 0; i < sizeof v->test_segs; i++) ASSERT_EQ(guard[i], 0xA5) << i;
}

TEST_F(Probe, ImageAboveTheWrapLimitGivesNoMap) {
  mem = FakeMemory{{{0, 0xFFFFFFFF}}, {}, 64 * MB, {}};
  host_image_start = 64 * MB;  // beyond the wrap: nothing above it is real
  mem_probe();
  EXPECT_EQ(v->memmap_count, 0);
}

}  // namespace
