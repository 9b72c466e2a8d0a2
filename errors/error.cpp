// Error recording and display: counts every failure, feeds the BadRAM table
// and writes the error lines of rows 14 to 23.
#include "errors/error.h"

#include "acpi/smbios.h"
#include "console/hooks.h"
#include "console/screen.h"
#include "console/screen_lock.h"
#include "errors/badram.h"
#include "errors/error_log.h"
#include "errors/timer.h"
#include "hw/hw.h"
#include "paging/windows.h"
#include "startup/screen_cells.h"
#include "state/variables.h"
#include "sysinfo/dimms.h"

extern "C" {
int32_t ecount;
int32_t beepmode;
int32_t err_cpu;
}

namespace {

// Physical page of the last individual line: its view address alone names
// one word in every 2 GB slice seen at 2 to 4 GB.
uint32_t last_err_page;

constexpr int32_t kModeLines = 0;
constexpr int32_t kModePatterns = 1;
constexpr int32_t kModeCounts = 2;

// The BIOS keeps changing words here (equipment and timer data of the
// firmware data area), so a mismatch there is no memory fault.
constexpr uint32_t kIgnoredA = 0x410;
constexpr uint32_t kIgnoredB = 0x4E0;

constexpr int32_t kStatusRow = 10;
constexpr uint8_t kErrAttr = 0x47;  // light grey on red

// The mark of a block move line that names no failing word, under "Chan".
const char kMoveMark[] = "Move";
constexpr int32_t kMoveMarkCol = 72;
constexpr uint32_t kPageMask = 0xFFF;

// Error tones: a low one, then a high one.
constexpr uint32_t kToneLow = 600;
constexpr uint32_t kToneHigh = 1000;

const char kBlankRow[] =
    "                                                                                ";
static_assert(sizeof kBlankRow - 1 == kCols, "a whole row");
// The last column names the processor that found the failure: on a machine
// of one, or in the first-only mode, it is 0 on every line, and the header
// stays the same whatever the processors do in the middle of a run.
const char kHdr1[] =
    "Tst  Pass   Failing Address          Good       Bad     Err-Bits  Count Chan Cpu";
const char kHdr2[] =
    "---  ----  -----------------------  --------  --------  --------  ----- ---- ---";
constexpr int32_t kCpuCol = 77;

int32_t mode() { return v->err_mode; }

// The Chan column of a data error names the memory device that holds the
// word, where the firmware's tables say so beyond doubt; else it stays
// blank.
void show_dimm(int32_t row, uint32_t page, uint32_t offset) {
  int32_t d = dimm_of((uint64_t)page << 12 | offset);
  if (d < 0) return;
  char tag[5];
  dimm_tag(dimm_name(d), tag, sizeof tag);
  cprint(row, kMoveMarkCol, "    ");
  cprint(row, kMoveMarkCol, tag);
}

// The report's lock and its processor: every report holds the screen from
// its first count to its last cell, so lines of two processors never mix.
struct Report {
  ScreenHold hold;
  Report() { err_cpu = cpu_now(); }
};

// A line that shows no data mismatch must not take a repeat count: no real
// mismatch has a zero failing-bit mask.
void forget_last_line() {
  v->last_err_addr = 0;
  v->last_err_xor = 0;
  last_err_page = 0;
}

// What the BadRAM mode shows after insert_physical returned `changed`.
void show_patterns(int32_t changed) {
  show_counts();
  if (changed > 0) printpatn();
  if (changed < 0) show_high_errs();
}

// The pattern table takes the physical word, never the view address: at 2 to
// 4 GB the same view address is a different word in every slice.
int32_t record_pattern(uint32_t addr) {
  return insert_physical(page_of((const void*)addr), addr & kPageMask);
}

}  // namespace

void error_reset() {
  forget_last_line();
  ecount = 0;
  high_errs = 0;
  high_note_current = 0;
}

void count_error() {
  Report r;
  v->err_count++;
  // The first error takes the area from the start-up notes left there.
  if (v->err_count == 1) {
    for (int32_t row = kErrFirstRow; row <= kErrLastRow; row++) cprint(row, 0, kBlankRow);
  }
  if (beepmode) {
    beep(kToneLow);
    beep(kToneHigh);
  }
  // The menu parks cur_test at -1 just before a bail, and an ECC poll can
  // report in that moment: such a failure belongs to no row.
  if (v->cur_test >= 0 && v->cur_test < kTestRows) tseq[v->cur_test].err_tally++;
}

void show_counts() {
  dprint(kStatusRow, 63, (uint32_t)v->err_count, 6, 0);
  dprint(kStatusRow, 72, (uint32_t)v->ecc_err_count, 6, 0);
  // Row 13 and above belong to the header: colour only the error area.
  if (v->err_line >= kErrFirstRow && v->err_line <= kErrLastRow) {
    volatile uint8_t* cells = screen_cells() + 2 * kCols * v->err_line;
    for (int32_t c = 0; c < kCols; c++) cells[2 * c + 1] = kErrAttr;
  }
}

void print_hdr() {
  if (v->err_count > 1) return;
  cprint(12, 0, kHdr1);
  cprint(13, 0, kHdr2);
}

void begin_err_line(uint32_t page, uint32_t offset) {
  Report r;
  print_hdr();
  check_input();
  scroll();
  high_note_current = 0;
  show_counts();
  forget_last_line();
  int32_t row = v->err_line;
  dprint(row, 0, (uint32_t)v->cur_test, 3, 0);
  dprint(row, 4, (uint32_t)v->pass_count, 5, 0);
  hprint(row, 11, page);
  // A register value may carry more than a page offset; three digits only.
  hprint2(row, 19, offset & kPageMask, 3);
  cprint(row, 22, " -      . MB");
  // Past 99999 MB (only from a garbled controller register) the number
  // would run into the tenths; the page column still tells the address.
  uint32_t mb = page / 256;
  if (mb <= 99999) {
    dprint(row, 25, mb, 5, 0);
    dprint(row, 31, (page % 256) * 10 / 256, 1, 0);
  }
  dprint(row, kCpuCol, (uint32_t)err_cpu, 3, 0);
}

void print_err(uint32_t addr, uint32_t good, uint32_t bad, uint32_t xor_bits) {
  Report r;
  uint32_t page = page_of((const void*)addr);
  begin_err_line(page, addr & kPageMask);
  ecount = 1;
  int32_t row = v->err_line;
  hprint(row, 36, good);
  hprint(row, 46, bad);
  hprint(row, 56, xor_bits);
  dprint(row, 66, (uint32_t)ecount, 5, 0);
  show_dimm(row, page, addr & kPageMask);
  v->last_err_addr = addr;
  v->last_err_xor = xor_bits;
  last_err_page = page;
}

void error(uint32_t addr, uint32_t good, uint32_t bad) {
  Report r;
  uint32_t xor_bits = good ^ bad;
  if (addr == kIgnoredA || addr == kIgnoredB) return;
  int32_t changed = record_pattern(addr);
  count_error();
  log_error(addr, good, bad, xor_bits);
  switch (mode()) {
    case kModeLines:
      // A repeat is the same physical word with the same failing bits, and
      // folds into the line above only when there is one: before the first
      // line of a run err_line is the header's row.
      if (v->err_line >= kErrFirstRow && addr == v->last_err_addr &&
          page_of((const void*)addr) == last_err_page && xor_bits == v->last_err_xor) {
        show_counts();
        ecount++;
        dprint(v->err_line, 66, (uint32_t)ecount, 5, 0);
      } else {
        print_err(addr, good, bad, xor_bits);
      }
      break;
    case kModePatterns:
      show_patterns(changed);
      break;
    default:
      break;
  }
}

void mv_error(uint32_t addr, uint32_t good, uint32_t bad) {
  Report r;
  count_error();
  log_error(addr, good, bad, good ^ bad);
  if (mode() == kModeCounts) return;
  print_err(addr, good, bad, good ^ bad);
  // The block move test found its moved data wrong here but no failing word
  // to blame: the mark says that this word may well be good.  Nor does a
  // failure of the word itself fold into such a line.
  cprint(v->err_line, kMoveMarkCol, kMoveMark);
  forget_last_line();
}

void ad_err1(uint32_t base, uint32_t bit, uint32_t bad, uint32_t good) {
  Report r;
  count_error();
  log_error(base, good, bad, base ^ bit);
  // Err-Bits shows the address whose write disturbed the base word.
  if (mode() != kModeCounts) print_err(base, good, bad, base ^ bit);
}

void ad_err2(uint32_t addr, uint32_t bad) {
  Report r;
  int32_t changed = record_pattern(addr);
  count_error();
  log_error(addr, addr, bad, addr ^ bad);
  if (mode() == kModeLines) {
    print_err(addr, addr, bad, addr ^ bad);
  } else if (mode() == kModePatterns) {
    show_patterns(changed);
  }
}

void print_ecc_err(uint32_t page, uint32_t offset, int32_t corrected, uint32_t syndrome,
                   int32_t channel) {
  Report r;
  if (!corrected) count_error();
  v->ecc_err_count++;
  log_ecc(page, offset, syndrome, channel, corrected != 0);
  if (mode() == kModeCounts) return;
  begin_err_line(page, offset);
  int32_t row = v->err_line;
  cprint(row, 36, corrected ? "corrected           " : "uncorrected         ");
  hprint2(row, 60, syndrome & 0xFFFF, 4);
  cprint(row, 68, "ECC");
  // Two columns are all the line has for the channel.
  if (channel >= 0 && channel <= 99) dprint(row, 74, (uint32_t)channel, 2, 0);
}

void parity_err(uint32_t edi, uint32_t esi) {
  Report r;
  // The block move test's copies hold their source address in ESI; every
  // other test walks its words with EDI.
  bool in_esi =
      v->cur_test >= 0 && v->cur_test < kTestRows && (tseq[v->cur_test].flags & kRowSourceInEsi);
  uint32_t addr = in_esi ? esi : edi;
  count_error();
  // The word the test was at: the board names no address of its own.
  log_error(addr, 0, 0, 0, kLogNmi);
  if (mode() == kModeCounts) return;
  begin_err_line(page_of((const void*)addr), addr & kPageMask);
  cprint(v->err_line, 36, "Parity error detected                ");
}
