// Error recording and display: each reporter builds one record of the
// failure, counts it, and hands it to the log, the BadRAM table and the
// error lines of rows 14 to 23.
#include "errors/error.h"

#include "acpi/smbios.h"
#include "console/hooks.h"
#include "console/screen.h"
#include "errors/badram.h"
#include "errors/error_lock.h"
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
ErrorState error_state;
}

namespace {

ErrorState& es = error_state;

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
constexpr int32_t kPageShift = 12;
constexpr int32_t kCountCol = 66;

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

// --- the record ----------------------------------------------------------

// The physical word behind a view address: the one call of page_of for a
// report.
uint64_t phys_of(uint32_t addr) {
  return (uint64_t)page_of((const void*)addr) << kPageShift | (addr & kPageMask);
}

// The record every reporter starts from; the fold is decided once here.
ErrorRecord record_of(ErrorKind kind, uint64_t phys, uint32_t expected, uint32_t actual,
                      uint32_t bits) {
  ErrorRecord r = {};
  r.kind = kind;
  r.phys = phys;
  r.expected = expected;
  r.actual = actual;
  r.bits = bits;
  r.test = v->cur_test;
  r.pass = v->pass_count;
  r.cpu = cpu_now();
  r.channel = -1;
  // The device, where the firmware leaves no doubt; an ECC source's page
  // and offset name the word too, but its line has no room for it.
  r.dimm = kind == ErrorKind::kEcc ? -1 : dimm_of(phys);
  r.count = same_error(es.last, r) ? es.last.count + 1 : 1;
  es.last = rule_of(kind).folds ? ErrorFold{r.phys, r.bits, r.count} : ErrorFold{};
  return r;
}

// --- the screen ----------------------------------------------------------

void blank_error_area() {
  for (int32_t row = kErrFirstRow; row <= kErrLastRow; row++) cprint(row, 0, kBlankRow);
}

// The Chan column of a data error names the memory device that holds the
// word, where the firmware's tables say so beyond doubt; else it stays
// blank.
void show_dimm(const ErrorRecord& r, int32_t row) {
  if (r.dimm < 0) return;
  char tag[5];
  dimm_tag(dimm_name(r.dimm), tag, sizeof tag);
  cprint(row, kMoveMarkCol, "    ");
  cprint(row, kMoveMarkCol, tag);
}

// Columns from 36 on, by kind.
void show_data(const ErrorRecord& r, int32_t row) {
  hprint(row, 36, r.expected);
  hprint(row, 46, r.actual);
  hprint(row, 56, r.bits);
  dprint(row, kCountCol, (uint32_t)ecount, 5, 0);
  show_dimm(r, row);
}

void show_move(const ErrorRecord& r, int32_t row) {
  show_data(r, row);
  // The block move test found its moved data wrong here but no failing word
  // to blame: the mark says that this word may well be good.
  cprint(row, kMoveMarkCol, kMoveMark);
}

void show_parity(const ErrorRecord&, int32_t row) {
  cprint(row, 36, "Parity error detected                ");
}

void show_ecc(const ErrorRecord& r, int32_t row) {
  if (r.unplaced) cprint(row, 11, "   (no address)        ");
  cprint(row, 36, r.corrected ? "corrected           " : "uncorrected         ");
  hprint2(row, 60, r.syndrome & 0xFFFF, 4);
  // The source: the chipset's ECC log, or the processor's machine-check
  // banks.
  cprint(row, 68, r.mca ? "MCA" : "ECC");
  // Two columns are all the line has for the channel.
  if (r.channel >= 0 && r.channel <= 99) dprint(row, 74, (uint32_t)r.channel, 2, 0);
}

// Each kind's line end, in the order of ErrorKind.
void (*const kLineEnds[])(const ErrorRecord&, int32_t) = {
    show_data, show_data, show_data, show_move, show_parity, show_ecc,
};
static_assert(sizeof kLineEnds / sizeof kLineEnds[0] == sizeof kErrorKinds / sizeof kErrorKinds[0],
              "a line end for every kind");

// The first columns of a line: test, pass, page and offset, megabytes and
// the processor.
void begin_line(const ErrorRecord& r) {
  print_hdr();
  scroll();
  high_note_current = 0;
  show_counts();
  int32_t row = v->err_line;
  uint32_t page = (uint32_t)(r.phys >> kPageShift);
  // The menu parks the test and the pass at -1 until the sequencer starts
  // the new selection; a processor still in the old test may report in
  // that moment.  The line shows 0 there, as the log does: a line keeps
  // its first columns for as long as its repeats fold into it.
  dprint(row, 0, (uint32_t)(r.test > 0 ? r.test : 0), 3, 0);
  dprint(row, 4, (uint32_t)(r.pass > 0 ? r.pass : 0), 5, 0);
  hprint(row, 11, page);
  hprint2(row, 19, (uint32_t)r.phys & kPageMask, 3);
  cprint(row, 22, " -      . MB");
  // Past 99999 MB (only from a garbled controller register) the number
  // would run into the tenths; the page column still tells the address.
  uint32_t mb = page / 256;
  if (mb <= 99999) {
    dprint(row, 25, mb, 5, 0);
    dprint(row, 31, (page % 256) * 10 / 256, 1, 0);
  }
  dprint(row, kCpuCol, (uint32_t)r.cpu, 3, 0);
}

void show_line(const ErrorRecord& r) {
  // A repeat folds into the line above only when there is one: before the
  // first line of a run err_line is the header's row.
  if (r.count > 1 && es.line_open && v->err_line >= kErrFirstRow) {
    show_counts();
    ecount = (int32_t)r.count;
    dprint(v->err_line, kCountCol, (uint32_t)ecount, 5, 0);
    return;
  }
  ecount = (int32_t)r.count;
  begin_line(r);
  kLineEnds[(int)r.kind](r, v->err_line);
  es.line_open = rule_of(r.kind).folds;
}

// What the BadRAM mode shows after insert_physical returned `changed`.
void show_patterns(int32_t changed) {
  show_counts();
  if (changed > 0) print_patterns();
  if (changed < 0) show_high_errs();
}

void show(const ErrorRecord& r, int32_t changed) {
  switch (error_mode()) {
    case kModeCounts:
      return;
    case kModePatterns:
      if (rule_of(r.kind).badram) {
        show_patterns(changed);
        return;
      }
      break;
    case kModeLines:
      break;
  }
  show_line(r);
}

// --- the count -----------------------------------------------------------

void count(const ErrorRecord& r) {
  if (r.kind != ErrorKind::kEcc || !r.corrected) {
    count_error();
  } else if (es.err_count == 0 && es.ecc_err_count == 0) {
    // A corrected ECC error's line may be the area's first.
    blank_error_area();
  }
  if (r.kind == ErrorKind::kEcc) es.ecc_err_count++;
}

// The record's way through the sinks, in one hold of the error lock: the
// table first (its answer decides what the patterns mode shows), then the
// count, the log and the screen.
void report(const ErrorRecord& r) {
  ErrorHold hold;
  int32_t changed = rule_of(r.kind).badram ? insert_physical((uint32_t)(r.phys >> kPageShift),
                                                             (uint32_t)r.phys & kPageMask)
                                           : 0;
  count(r);
  log_record(r);
  show(r, changed);
}

// The operator's turn, before a report takes its locks: the look at the
// keys and the wait while the error area is locked.  A key may ask for the
// menu and the wait may last; neither happens while this processor holds a
// lock that the others' reports and prints wait for.  Taken only where the
// report will write a new line, as the screen shows it now: read without
// the lock, a guess that another processor overtakes costs one look or one
// wait too many or too few, never a wrong report.
void operator_turn(ErrorKind kind, uint64_t phys, uint32_t bits) {
  ErrorMode mode = error_mode();
  if (mode == kModeCounts) return;
  ErrorRecord probe = {};
  probe.kind = kind;
  probe.phys = phys;
  probe.bits = bits;
  bool list = mode == kModePatterns && rule_of(kind).badram;
  if (!list && es.line_open && same_error(es.last, probe)) return;
  check_input();
  wait_error_area();
}

// Builds and reports under the lock: the fold reads and writes the last
// record.  A parity NMI takes no turn: it may have stopped this processor
// inside a look at the keys.
void report_new(ErrorKind kind, uint32_t addr, uint32_t expected, uint32_t actual, uint32_t bits,
                bool nmi = false) {
  uint64_t phys = phys_of(addr);
  if (!nmi) operator_turn(kind, phys, bits);
  ErrorHold hold;
  report(record_of(kind, phys, expected, actual, bits));
}

}  // namespace

ErrorRecord error_record(ErrorKind kind, uint32_t addr, uint32_t expected, uint32_t actual,
                         uint32_t bits) {
  ErrorHold hold;
  return record_of(kind, phys_of(addr), expected, actual, bits);
}

void errors_start() {
  ErrorHold hold;
  es = ErrorState{};  // the lines mode, an empty table
  error_reset();
}

void error_reset() {
  ErrorHold hold;
  es.last = {};
  es.err_count = 0;
  es.ecc_err_count = 0;
  es.line_open = 0;
  ecount = 0;
  high_errs = 0;
  high_note_current = 0;
}

void set_error_mode(ErrorMode mode) {
  ErrorHold hold;
  es.err_mode = mode;
  // The next error starts a line of its own.
  if (mode == kModeLines) es.line_open = 0;
}

void count_error() {
  ErrorHold hold;
  es.err_count++;
  // The first error takes the area from the start-up notes left there,
  // unless a corrected ECC error's line took it before.
  if (es.err_count == 1 && es.ecc_err_count == 0) blank_error_area();
  if (beepmode) {
    beep(kToneLow);
    beep(kToneHigh);
  }
  // The menu parks cur_test at -1 just before a bail, and an ECC poll can
  // report in that moment: such a failure belongs to no row.
  if (v->cur_test >= 0 && v->cur_test < kTestRows) tseq[v->cur_test].err_tally++;
}

void show_counts() {
  ScreenHold hold;
  dprint(kStatusRow, 63, (uint32_t)es.err_count, 6, 0);
  dprint(kStatusRow, 72, (uint32_t)es.ecc_err_count, 6, 0);
  // Row 13 and above belong to the header: colour only the error area.
  if (v->err_line >= kErrFirstRow && v->err_line <= kErrLastRow) {
    volatile uint8_t* cells = screen_cells() + 2 * kCols * v->err_line;
    for (int32_t c = 0; c < kCols; c++) cells[2 * c + 1] = kErrAttr;
  }
}

void print_hdr() {
  if (es.err_count > 1) return;
  cprint(12, 0, kHdr1);
  cprint(13, 0, kHdr2);
}

void error(uint32_t addr, uint32_t good, uint32_t bad) {
  if (addr == kIgnoredA || addr == kIgnoredB) return;
  report_new(ErrorKind::kWord, addr, good, bad, good ^ bad);
}

void mv_error(uint32_t addr, uint32_t good, uint32_t bad) {
  report_new(ErrorKind::kMove, addr, good, bad, good ^ bad);
}

void ad_err1(uint32_t base, uint32_t bit, uint32_t bad, uint32_t good) {
  // Err-Bits shows the address whose write disturbed the base word.
  report_new(ErrorKind::kDisturb, base, good, bad, base ^ bit);
}

void ad_err2(uint32_t addr, uint32_t bad) {
  report_new(ErrorKind::kAddress, addr, addr, bad, addr ^ bad);
}

namespace {

void report_ecc(const EccEvent& e, bool placed, bool mca) {
  uint64_t phys = placed ? (uint64_t)e.page << kPageShift | (e.offset & kPageMask) : 0;
  operator_turn(ErrorKind::kEcc, phys, 0);
  ErrorHold hold;
  ErrorRecord r = record_of(ErrorKind::kEcc, phys, 0, 0, 0);
  r.syndrome = e.syndrome;
  r.channel = e.channel;
  r.corrected = e.corrected != 0;
  r.unplaced = !placed;
  r.mca = mca;
  report(r);
}

}  // namespace

void print_ecc_err(uint32_t page, uint32_t offset, int32_t corrected, uint32_t syndrome,
                   int32_t channel) {
  report_ecc(EccEvent{page, offset, corrected, syndrome, channel}, true, false);
}

void print_mca_err(const EccEvent& e, bool placed) { report_ecc(e, placed, true); }

void parity_err(uint32_t edi, uint32_t esi) {
  // The block move test's copies hold their source address in ESI; every
  // other test walks its words with EDI.
  bool in_esi =
      v->cur_test >= 0 && v->cur_test < kTestRows && (tseq[v->cur_test].flags & kRowSourceInEsi);
  // The word the test was at: the board names no address of its own.
  NmiErrorHold hold;
  report_new(ErrorKind::kParity, in_esi ? esi : edi, 0, 0, 0, true);
}
