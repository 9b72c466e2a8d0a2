// The start-up screen of a fresh run: the painted screen, its labels, the
// status line at its start, and the notes on what cannot be tested.  The
// order of start-up is control's (control/start_up.cpp).
#include "sysinfo/startup_screen.h"

#include "console/screen.h"
#include "console/serial.h"
#include "hw/hw.h"
#include "memmap/loader_map.h"
#include "memmap/memmap.h"
#include "paging/segments.h"
#include "startup/screen_cells.h"
#include "state/variables.h"
#include "sysinfo/cpu_info.h"

namespace {

constexpr uint8_t kAttrScreen = 0x17;  // light grey on blue
constexpr uint8_t kAttrBanner = 0x20;  // black on green
constexpr uint8_t kAttrMark = 0xA4;    // blinking red on green
constexpr uint8_t kAttrFooter = 0x71;  // blue on light grey
constexpr int32_t kBannerLen = 28;
constexpr int32_t kMarkCol = 15;
constexpr int32_t kFooterRow = 24;

constexpr int32_t kStatusRow = 10;
// The end of the pattern row, past every test's pattern and offset fields.
constexpr int32_t kLoopsRow = 4;
constexpr int32_t kLoopsCol = 76;

// Memory above 4 GB is reached through PAE paging only.
constexpr uint32_t kFourGbPage = 0x100000;
constexpr int32_t kNoPaeRow = 6;
const char kNoPaeNote[] = "No PAE  : memory above 4G cannot be tested";
// With PAE, RAM above the processor's physical addresses (or above the
// tester's page numbers): "Above   64G:     6G cannot be tested".
const char kAboveReachNote[] = "Above      :       cannot be tested";
constexpr int32_t kReachCol = 6, kLeftOutCol = 13;

// Right of the PAE note: "CPUs: nn" and a note of up to 25 characters.
constexpr int32_t kCpusRow = 6, kCpusCol = 46, kCpusNoteCol = 55;

const char kBanner[] = "      Sievetron  v1.50      ";
static_assert(sizeof kBanner - 1 == kBannerLen, "the banner spans columns 0 to 27");

const char kHeadings[] =
    " WallTime   Cached  RsvdMem   MemMap   Cache  ECC  Test  Pass  Errors ECC Errs";
const char kUnderline[] =
    " ---------  ------  -------  --------  -----  ---  ----  ----  ------ --------";
const char kRule[] =
    " -----------------------------------------------------------------------------";
static_assert(sizeof kRule - 1 == 78, "a blank and 77 dashes");

// Bottom margin on line 24: the footer line stays out of the terminal's
// scrolling region.
const char kTtyScrollRegion[] = "\x1b[1;24r";
const char kTtyClear[] = "\x1b[H\x1b[2J";
const char kTtyWhiteOnBlue[] = "\x1b[37m\x1b[44m";
const char kTtyDefault[] = "\x1b[0m";

volatile uint8_t* attr(int32_t row, int32_t col) {
  return screen_cells() + 2 * (kCols * row + col) + 1;
}

bool has_memory_above_4gb() {
  int32_t n = v->memmap_count < kMaxMemmap ? v->memmap_count : kMaxMemmap;
  for (int32_t i = 0; i < n; i++) {
    if (v->memmap[i].end_page > kFourGbPage) return true;
  }
  return false;
}

// Pages of the map at or above page `top`.
uint32_t pages_above(uint32_t top) {
  uint32_t pages = 0;
  int32_t n = v->memmap_count < kMaxMemmap ? v->memmap_count : kMaxMemmap;
  for (int32_t i = 0; i < n; i++) {
    uint32_t s = v->memmap[i].start_page > top ? v->memmap[i].start_page : top;
    if (v->memmap[i].end_page > s) pages += v->memmap[i].end_page - s;
  }
  return pages;
}

}  // namespace

void write_labels() {
  cprint(2, 0, "L1 Cache: Unknown ");
  cprint(3, 0, "L2 Cache: Unknown ");
  cprint(4, 0, "Memory  : ");
  aprint(4, 10, v->mem_pages);
  cprint(5, 0, "Chipset : ");
}

void note_unreachable_memory() {
  adj_mem();
  if (!v->has_pae && has_memory_above_4gb()) cprint(kNoPaeRow, 0, kNoPaeNote);
  uint32_t left_out = v->has_pae ? pages_above(reach_pages()) : 0;
  if (left_out) {
    cprint(kNoPaeRow, 0, kAboveReachNote);
    aprint(kNoPaeRow, kReachCol, reach_pages());
    aprint(kNoPaeRow, kLeftOutCol, left_out);
  }
}

void report_speeds() {
  if (!v->has_tsc) return;
  report_cached();
  cprint(kStatusRow, 4, ":  :");
}

void write_run_labels() {
  cprint(0, 30, "Pass   %");
  cprint(1, 30, "Test   %");
  cprint(2, 30, "Test #");
  cprint(3, 30, "Testing: ");
  cprint(4, 30, "Pattern: ");
  cprint(8, 0, kHeadings);
  cprint(9, 0, kUnderline);
  cprint(kStatusRow, 51, " Std");
  cprint(kStatusRow, 56, "    0");
  cprint(kStatusRow, 63, "     0");
  cprint(11, 0, kRule);
  for (int32_t row = 0; row <= 4; row++) cprint(row, 28, "| ");
}

void write_cpus_line(int32_t found, const char* note) {
  // A machine of one processor with nothing to say keeps the row as it was.
  if (found <= 1 && !note) return;
  cprint(kCpusRow, kCpusCol, "CPUs: ");
  dprint(kCpusRow, kCpusCol + 6, (uint32_t)found, 2, 0);
  if (note) cprint(kCpusRow, kCpusNoteCol, note);
}

void write_loops_tag(uint32_t wide) {
  static const char* const kTags[] = {"    ", "SSE2", "AVX2"};
  cprint(kLoopsRow, kLoopsCol, kTags[wide < 3 ? wide : 0]);
}

void setup_screen() {
  serial_echo_init();
  serial_echo_print(kTtyScrollRegion);
  serial_echo_print(kTtyClear);
  serial_echo_print(kTtyWhiteOnBlue);
  serial_echo_print(kTtyDefault);
  serial_echo_print(kTtyWhiteOnBlue);
  volatile uint8_t* text = screen_cells();
  for (int32_t i = 0; i < kFooterRow * kCols; i++) {
    text[2 * i] = ' ';
    text[2 * i + 1] = kAttrScreen;
  }
  for (int32_t c = 0; c < kBannerLen; c++) *attr(0, c) = kAttrBanner;
  cprint(0, 0, kBanner);
  *attr(0, 0) = kAttrMark;
  *attr(0, kMarkCol) = kAttrMark;
  cprint(0, kMarkCol, "+");
  for (int32_t c = 0; c < kCols; c++) *attr(kFooterRow, c) = kAttrFooter;
  serial_echo_print(kTtyDefault);
}
