// The framebuffer screen: cells drawn as glyphs of the font in the text
// colours, in both pixel formats, centred; only what changed; at most every
// 200 ms but at once when asked; and the cells' place by the kind of start.
#include <gtest/gtest.h>

#include <vector>

#include "console/fb_screen.h"
#include "console/font8x16.h"
#include "console/screen.h"
#include "fakes/fake_hw.h"
#include "startup/boot_info.h"
#include "startup/screen_cells.h"
#include "state/variables.h"

namespace {

constexpr uint32_t kPoison = 0xDEADBEEF;

// A framebuffer in host memory; the pitch is wider than a row, as real
// adapters' often are.
struct Screen {
  uint32_t width, height, pitch, format;
  std::vector<uint32_t> px;
  Screen(uint32_t w, uint32_t h, uint32_t format)
      : width(w), height(h), pitch(4 * w + 64), format(format), px(pitch / 4 * h, kPoison) {}
  FbSurface surface() {
    return FbSurface{(volatile uint8_t*)px.data(), pitch, width, height, format};
  }
  uint32_t at(uint32_t x, uint32_t y) const { return px[y * (pitch / 4) + x]; }
};

// The colours as the adapter shows them, in the two memory orders.
uint32_t bgrx(uint32_t r, uint32_t g, uint32_t b) { return r << 16 | g << 8 | b; }
uint32_t rgbx(uint32_t r, uint32_t g, uint32_t b) { return b << 16 | g << 8 | r; }

std::vector<uint8_t> blank_cells() {
  std::vector<uint8_t> c(kCellBytes);
  for (uint32_t i = 0; i < kCellBytes; i += 2) c[i] = ' ', c[i + 1] = 0x07;
  return c;
}

// Every pixel of the cell at (row, col) against the font's bits.
void expect_cell(const Screen& s, uint32_t left, uint32_t top, int row, int col, uint8_t ch,
                 uint32_t fg, uint32_t bg) {
  for (int y = 0; y < 16; y++) {
    for (int x = 0; x < 8; x++) {
      bool on = font8x16[ch][y] >> (7 - x) & 1;
      ASSERT_EQ(s.at(left + 8 * col + x, top + 16 * row + y), on ? fg : bg)
          << "cell " << row << "," << col << " pixel " << x << "," << y;
    }
  }
}

TEST(FbRender, CornerCellsInBothFormats) {
  // (format, colour pairs for attribute 0x1F and 0x4E)
  const struct {
    uint32_t format;
    uint32_t white, blue, yellow, red;
  } cases[] = {
      {kFbBgrx, bgrx(255, 255, 255), bgrx(0, 0, 170), bgrx(255, 255, 85), bgrx(170, 0, 0)},
      {kFbRgbx, rgbx(255, 255, 255), rgbx(0, 0, 170), rgbx(255, 255, 85), rgbx(170, 0, 0)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.format);
    Screen s(801, 601, c.format);  // odd sizes: the area starts at (80, 100)
    std::vector<uint8_t> cells = blank_cells(), drawn(kCellBytes);
    const struct {
      int row, col;
      uint8_t ch, attr;
    } corners[] = {{0, 0, 'S', 0x1F}, {0, 79, 'g', 0x4E}, {24, 0, '#', 0x4E}, {24, 79, 0xC9, 0x1F}};
    for (const auto& k : corners) {
      cells[2 * (80 * k.row + k.col)] = k.ch;
      cells[2 * (80 * k.row + k.col) + 1] = k.attr;
    }
    FbSurface f = s.surface();
    ASSERT_TRUE(fb_usable(f));
    EXPECT_EQ(fb_left(f), 80u);
    EXPECT_EQ(fb_top(f), 100u);
    fb_clear(f);
    EXPECT_EQ(fb_draw_cells(f, cells.data(), drawn.data(), true), 2000);
    for (const auto& k : corners) {
      bool blue = k.attr == 0x1F;
      expect_cell(s, 80, 100, k.row, k.col, k.ch, blue ? c.white : c.yellow, blue ? c.blue : c.red);
    }
    // Black just outside each edge of the area, and nothing beyond a row's
    // pixels (the pitch's padding) touched.
    for (uint32_t y : {99u, 500u}) EXPECT_EQ(s.at(400, y), 0u) << y;
    for (uint32_t x : {79u, 720u}) EXPECT_EQ(s.at(x, 300), 0u) << x;
    EXPECT_EQ(s.px[s.pitch / 4 - 1], kPoison);
  }
}

TEST(FbRender, OnlyChangedCellsAreDrawn) {
  Screen s(640, 400, kFbBgrx);
  std::vector<uint8_t> cells = blank_cells(), drawn(kCellBytes);
  FbSurface f = s.surface();
  fb_draw_cells(f, cells.data(), drawn.data(), true);
  EXPECT_EQ(fb_draw_cells(f, cells.data(), drawn.data(), false), 0);
  for (uint32_t& p : s.px) p = kPoison;
  cells[2 * (80 * 12 + 40)] = 'X';     // a character
  cells[2 * (80 * 3 + 5) + 1] = 0x70;  // an attribute only
  EXPECT_EQ(fb_draw_cells(f, cells.data(), drawn.data(), false), 2);
  int touched = 0;
  for (uint32_t y = 0; y < 400; y++) {
    for (uint32_t x = 0; x < 640; x++) touched += s.at(x, y) != kPoison;
  }
  EXPECT_EQ(touched, 2 * 8 * 16);
  expect_cell(s, 0, 0, 12, 40, 'X', bgrx(170, 170, 170), 0);
  expect_cell(s, 0, 0, 3, 5, ' ', 0, bgrx(170, 170, 170));
}

TEST(FbRender, BlinkBitLeavesTheBackgroundItsThreeBits) {
  Screen s(640, 400, kFbBgrx);
  std::vector<uint8_t> cells = blank_cells(), drawn(kCellBytes);
  cells[1] = 0xA4;  // blinking red on green
  fb_draw_cells(s.surface(), cells.data(), drawn.data(), true);
  expect_cell(s, 0, 0, 0, 0, ' ', bgrx(170, 0, 0), bgrx(0, 170, 0));
}

TEST(FbRender, SurfacesTheTextAreaDoesNotFit) {
  uint32_t buf[4];
  const struct {
    uint32_t pitch, width, height, format;
    bool usable;
  } cases[] = {
      {2560, 640, 400, kFbBgrx, true},  {2560, 640, 400, kFbRgbx, true},
      {2556, 639, 400, kFbBgrx, false}, {2560, 640, 399, kFbBgrx, false},
      {2556, 640, 400, kFbBgrx, false},  // a pitch too short for the row
      {2560, 640, 400, kFbNone, false}, {2560, 640, 400, 7, false},
  };
  for (const auto& c : cases) {
    FbSurface f{(volatile uint8_t*)buf, c.pitch, c.width, c.height, c.format};
    EXPECT_EQ(fb_usable(f), c.usable) << c.pitch << " " << c.width << "x" << c.height;
  }
  EXPECT_FALSE(fb_usable(FbSurface{nullptr, 2560, 640, 400, kFbBgrx}));
}

class FbScreen : public ::testing::Test {
 protected:
  Screen s{800, 600, kFbBgrx};
  void SetUp() override {
    fake::reset();
    boot_info = BootInfo{};
    boot_info.source = kBootUefi;
    boot_info.fb = {(uint32_t)(uintptr_t)s.px.data(), 0, s.pitch, s.width, s.height, kFbBgrx};
    v->has_tsc = 1;
    v->clocks_per_ms = 1000;
    clear_screen_cells();
  }
  void TearDown() override { boot_info = BootInfo{}; }
};

// One test walks the whole life: the order matters, as the drawn copy is
// the module's own.
TEST_F(FbScreen, FirstDrawingBlanksThenChangesComeAtMostEvery200Ms) {
  fake::tsc = 1000000;
  fb_refresh(false);
  EXPECT_EQ(s.at(0, 0), 0u) << "the firmware's picture is blanked";
  EXPECT_EQ(s.at(799, 599), 0u);
  cprint(0, 0, "A");
  fake::tsc += 199 * 1000;
  fb_refresh(false);
  expect_cell(s, 80, 100, 0, 0, ' ', bgrx(170, 170, 170), 0);
  fake::tsc += 1000;
  fb_refresh(false);
  expect_cell(s, 80, 100, 0, 0, 'A', bgrx(170, 170, 170), 0);
  cprint(0, 1, "B");
  fb_refresh(true);
  expect_cell(s, 80, 100, 0, 1, 'B', bgrx(170, 170, 170), 0);
  // With paging on the drawing happens on the physical view; paging comes
  // back as it was.
  fake::cr0 = kCr0Pg | kCr0Pe;
  cprint(0, 2, "C");
  fb_refresh(true);
  EXPECT_EQ(fake::cr0, kCr0Pg | kCr0Pe);
  expect_cell(s, 80, 100, 0, 2, 'C', bgrx(170, 170, 170), 0);
}

TEST_F(FbScreen, NothingIsDrawnWhereTheFramebufferCannotBeReached) {
  boot_info.fb.base_hi = 1;  // above 4 GB, and no PAE to reach it
  v->has_pae = 0;
  FbSurface f;
  EXPECT_FALSE(fb_surface(&f));
  fb_refresh(true);
  boot_info.fb.base_hi = 0;
  boot_info.fb.width = 320;
  fb_refresh(true);
  for (uint32_t p : s.px) ASSERT_EQ(p, kPoison);
}

TEST_F(FbScreen, AboveFourGbThroughTheWindow) {
  // 4.5 GB plus 0x56000: the window opens on its 2 MB page.
  boot_info.fb.base_lo = 0x23456000;
  boot_info.fb.base_hi = 1;
  v->has_pae = 1;
  FbSurface f;
  ASSERT_TRUE(fb_surface(&f));
  EXPECT_EQ((uint32_t)(uintptr_t)f.base, kFbWindow + 0x56000);
  // A framebuffer that runs past the window's gigabyte is not drawn.
  boot_info.fb.height = 0x40000000 / boot_info.fb.pitch;
  EXPECT_FALSE(fb_surface(&f));
  v->has_pae = 0;

  static uint32_t identity[1024], window[1024];
  fb_window_tables(0x123456000ull, identity, window);
  for (uint32_t k : {0u, 1u, 511u}) {
    EXPECT_EQ(identity[2 * k], k << 21 | 0x83) << k;  // present, writable, 2 MB
    EXPECT_EQ(identity[2 * k + 1], 0u);
  }
  // Uncached 2 MB pages from the framebuffer's page on, 36-bit addresses.
  EXPECT_EQ(window[0], 0x23400000u | 0x9B);
  EXPECT_EQ(window[1], 1u);
  EXPECT_EQ(window[2 * 511], 0x63200000u | 0x9B);
  EXPECT_EQ(window[2 * 511 + 1], 1u);
}

TEST(ScreenCells, TextMemoryOnTextModeStartsTheImageOtherwise) {
  const struct {
    uint32_t source, format;
    bool in_image;
  } cases[] = {{kBootDirect, kFbNone, false},
               {kBootMultiboot, kFbNone, false},
               {kBootUefi, kFbNone, true},
               {kBootUefi, kFbBgrx, true},
               {kBootDirect, kFbRgbx, true}};
  for (const auto& c : cases) {
    fake::reset();
    for (uint8_t& b : fake::text) b = 0x55;
    boot_info = BootInfo{};
    boot_info.source = c.source;
    boot_info.fb.format = c.format;
    clear_screen_cells();
    cprint(1, 2, "hi");
    volatile uint8_t* cells = c.in_image ? image_cells : fake::text;
    EXPECT_EQ(screen_cells(), cells) << c.source << " " << c.format;
    EXPECT_EQ(cells[2 * 82], 'h');
    EXPECT_EQ(cells[2 * 82 + 1], 0x07);  // blanked grey on black first
    EXPECT_EQ(cells[2 * 1999 + 1], 0x07);
    if (c.in_image) {
      EXPECT_EQ(fake::text[2 * 82], 0x55) << "text memory written";
    } else {
      // Every text page blanked, as the entry code always did.
      EXPECT_EQ(fake::text[sizeof fake::text - 1], 0x07);
    }
  }
  boot_info = BootInfo{};
}

}  // namespace
