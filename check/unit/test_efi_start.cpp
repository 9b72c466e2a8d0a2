// The UEFI loader's steps before it leaves the firmware: the exit from boot
// services against a firmware that refuses a stale map key, the load
// options as the command line, the choice of graphics mode and the check
// of the tester image it carries.
#include <gtest/gtest.h>
#include <string.h>

#include <string>
#include <vector>

#include "efi/exit_boot.h"
#include "efi/graphics.h"
#include "efi/load_options.h"
#include "efi/tester_image.h"

namespace {

// A firmware whose map key goes stale `stale` times (an event allocated
// memory between the map and the exit), and whose map may not fit.
struct FakeFirmware {
  int stale = 0, maps = 0, exits = 0;
  uintptr_t map_bytes = 3 * 48, key = 100;
  bool exited = false;
} fw;

EfiStatus EFIAPI fake_get_map(uintptr_t* size, EfiMemoryDescriptor* map, uintptr_t* key,
                              uintptr_t* stride, uint32_t* version) {
  fw.maps++;
  if (fw.exited) return kEfiUnsupported;
  *stride = 48;
  *version = 1;
  if (*size < fw.map_bytes) {
    *size = fw.map_bytes;
    return kEfiBufferTooSmall;
  }
  memset(map, 0x11, fw.map_bytes);
  *size = fw.map_bytes;
  *key = ++fw.key;
  return kEfiSuccess;
}

EfiStatus EFIAPI fake_exit(EfiHandle, uintptr_t key) {
  fw.exits++;
  if (fw.stale > 0) {
    fw.stale--;
    fw.key += 7;  // the map changed behind the loader's back
    return kEfiInvalidParameter;
  }
  if (key != fw.key) return kEfiInvalidParameter;
  fw.exited = true;
  return kEfiSuccess;
}

TEST(ExitBootServices, StaleKeysAreMetWithAFreshMap) {
  struct Case {
    int stale;
    uintptr_t map_bytes, room;
    EfiStatus status;
    int maps, exits;
  } cases[] = {
      {0, 144, 4096, kEfiSuccess, 1, 1},
      {1, 144, 4096, kEfiSuccess, 2, 2},
      {kExitTries - 1, 144, 4096, kEfiSuccess, kExitTries, kExitTries},
      // A firmware that never settles: the loader gives up, still inside
      // boot services, and can say so.
      {100, 144, 4096, kEfiInvalidParameter, kExitTries, kExitTries},
      // The map outgrew the room: no exit is tried at all.
      {0, 8192, 4096, kEfiBufferTooSmall, 1, 0},
  };
  for (const Case& c : cases) {
    fw = FakeFirmware{};
    fw.stale = c.stale;
    fw.map_bytes = c.map_bytes;
    EfiBootServices bs{};
    bs.get_memory_map = fake_get_map;
    bs.exit_boot_services = fake_exit;
    std::vector<uint8_t> buf(c.room);
    uintptr_t size = 0, stride = 0;
    EXPECT_EQ(exit_boot_services(&bs, nullptr, buf.data(), c.room, &size, &stride), c.status)
        << c.stale;
    EXPECT_EQ(fw.maps, c.maps) << c.stale;
    EXPECT_EQ(fw.exits, c.exits) << c.stale;
    if (c.status == kEfiSuccess) {
      EXPECT_TRUE(fw.exited);
      EXPECT_EQ(size, c.map_bytes);
      EXPECT_EQ(stride, 48u);
    }
  }
}

std::vector<uint16_t> ucs2(const std::string& s, bool nul = true) {
  std::vector<uint16_t> v(s.begin(), s.end());
  if (nul) v.push_back(0);
  return v;
}

TEST(LoadOptions, TextBecomesTheCommandLine) {
  struct Case {
    const char* what;
    std::vector<uint16_t> options;
    std::string line;
  } cases[] = {
      {"from the shell", ucs2("fs0:\\EFI\\BOOT\\BOOTX64.EFI console=ttyS0"),
       "fs0:\\EFI\\BOOT\\BOOTX64.EFI console=ttyS0"},
      {"a bare program name", ucs2("sievetron.efi tests=1"), "sievetron.efi tests=1"},
      {"from a boot entry: options only", ucs2("console=ttyS0,115200"),
       "BOOTX64.EFI console=ttyS0,115200"},
      {"no terminating NUL", ucs2("tests=2", false), "BOOTX64.EFI tests=2"},
      {"blanks only", ucs2("   "), ""},
      {"empty", ucs2(""), ""},
      {"binary data of a boot entry", {0x0001, 0x4F00, 0x0000}, ""},
      {"characters beyond ASCII", ucs2("console=ttyS0 \xe9"), ""},
  };
  for (const Case& c : cases) {
    BootInfo b{};
    take_load_options(c.options.data(), (uint32_t)(c.options.size() * 2), b);
    EXPECT_EQ(std::string(b.cmdline, b.cmdline_len), c.line) << c.what;
    EXPECT_EQ(b.cmdline[b.cmdline_len], 0) << c.what;
    EXPECT_EQ(b.cmdline_cut, 0u) << c.what;
  }
  BootInfo none{};
  take_load_options(nullptr, 100, none);
  EXPECT_EQ(none.cmdline_len, 0u);
}

TEST(LoadOptions, AnOverlongLineIsCutAtTheRoom) {
  std::vector<uint16_t> options = ucs2("x.efi " + std::string(3000, 'a'));
  BootInfo b{};
  take_load_options(options.data(), (uint32_t)(options.size() * 2), b);
  EXPECT_EQ(b.cmdline_len, kCmdlineMax - 1);
  EXPECT_EQ(b.cmdline_cut, 1u);
  EXPECT_EQ(b.cmdline[kCmdlineMax - 1], 0);
}

TEST(GraphicsMode, NearestTo800x600ThatHoldsTheScreen) {
  struct Case {
    uint32_t width, height, format, scan;
    uint32_t cost;
  } cases[] = {
      {800, 600, kPixelBgrx, 800, 0},      {1024, 768, kPixelRgbx, 1024, 392},
      {640, 480, kPixelBgrx, 640, 280},    {640, 400, kPixelBgrx, 672, 360},
      {640, 399, kPixelBgrx, 640, ~0u},  // 25 rows of 16 pixels do not fit
      {639, 480, kPixelBgrx, 640, ~0u},    {800, 600, kPixelBitMask, 800, ~0u},
      {800, 600, kPixelBltOnly, 800, ~0u},  // no framebuffer at all
      {800, 600, kPixelBgrx, 700, ~0u},     // rows shorter than the width
  };
  for (const Case& c : cases) {
    EfiGopModeInfo info{};
    info.width = c.width;
    info.height = c.height;
    info.pixel_format = c.format;
    info.pixels_per_scan_line = c.scan;
    EXPECT_EQ(mode_cost(info), c.cost) << c.width << "x" << c.height << " " << c.format;
  }
}

// A flat image of `size` bytes with a multiboot header at `at` as the image
// builder fills it for a load at 1 MB.
std::vector<uint8_t> image(uint32_t size, uint32_t at, uint32_t bss, uint32_t entry) {
  std::vector<uint8_t> v(size);
  uint32_t h[8] = {0x1BADB002,     0x00010002,      0, 0x100000 + at, 0x100000, 0x100000 + size,
                   0x100000 + bss, 0x100000 + entry};
  h[2] = -(h[0] + h[1]);
  memcpy(&v[at], h, sizeof h);
  return v;
}

TEST(TesterImage, HeaderAgreesWithTheFile) {
  std::vector<uint8_t> good = image(0x20000, 0x7B8, 0x25000, 0x7D8);
  TesterImage t{};
  ASSERT_TRUE(read_tester_image(good.data(), (uint32_t)good.size(), t));
  EXPECT_EQ(t.load_addr, 0x100000u);
  EXPECT_EQ(t.load_end, 0x120000u);
  EXPECT_EQ(t.bss_end, 0x125000u);
  EXPECT_EQ(t.entry, 0x1007D8u);

  struct Case {
    const char* what;
    std::vector<uint8_t> file;
  } bad[] = {
      {"shorter than the header says", std::vector<uint8_t>(good.begin(), good.end() - 16)},
      {"zero area below the file's end", image(0x20000, 0x7B8, 0x1F000, 0x7D8)},
      {"entry outside the file", image(0x20000, 0x7B8, 0x25000, 0x30000)},
      {"header beyond the first 8 KB", image(0x20000, 0x2000, 0x25000, 0x7D8)},
      {"no header", std::vector<uint8_t>(0x20000)},
  };
  bad[0].file.resize(good.size() - 16);
  for (const Case& c : bad)
    EXPECT_FALSE(read_tester_image(c.file.data(), (uint32_t)c.file.size(), t)) << c.what;
  std::vector<uint8_t> broken = good;
  broken[0x7B8 + 8] ^= 1;  // checksum
  EXPECT_FALSE(read_tester_image(broken.data(), (uint32_t)broken.size(), t));
}

}  // namespace
