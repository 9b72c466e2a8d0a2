// The exception screen: a non-maskable interrupt is a memory parity error
// and testing resumes; every other exception stops the run with a register
// and stack dump over the lower half of the screen.
//
// With several processors the first one to fault owns the screen: it stops
// the others with a non-maskable interrupt (they see cpus_stopping and
// stop), and its number is in the report.  Every processor but the boot
// processor then halts; the boot processor runs the keyboard loop, whose
// restart parks the rest.  A processor stopped in the middle of a print
// keeps the screen's lock for good, so the owner waits until the others
// have stopped and then takes the lock over.
#include "errors/exception.h"

#include "chipset/mca.h"
#include "console/fb_screen.h"
#include "console/hooks.h"
#include "console/screen.h"
#include "console/screen_lock.h"
#include "console/serial.h"
#include "errors/error.h"
#include "errors/error_lock.h"
#include "errors/error_log.h"
#include "hw/hw.h"
#include "hw/lapic.h"
#include "hw/spin.h"
#include "startup/cpus.h"
#include "startup/screen_cells.h"
#include "startup/trap_frame.h"

namespace {

constexpr uint32_t kNmi = 2;
constexpr uint32_t kPageFault = 14;
constexpr uint32_t kMachineCheck = 18;
constexpr int32_t kBankRow = 13, kAddrRow = 19;
constexpr int32_t kTop = 12;  // first row of the report
constexpr int32_t kValueCol = 7;
constexpr int32_t kRegLabelCol = 20, kRegValueCol = 25;
// The dump's heading sits a row above the registers so that its 12 lines
// end on the last screen row.
constexpr int32_t kStackTitleRow = 12, kStackRow = 13, kStackLines = 12;
constexpr int32_t kStackCols[] = {38, 47, 57, 66};
constexpr int32_t kCodeRow = 23, kCodeBytes = 10;

const char* const codes[kVectors] = {
    "  Divide",   "   Debug",     "     NMI", "  Brkpnt",  "Overflow", "   Bound",    "  Inv_Op",
    " No_Math",   "Double_Fault", "Seg_Over", " Inv_TSS",  "  Seg_NP", "Stack_Fault", "Gen_Prot",
    "Page_Fault", "   Resvd",     "     FPE", "Alignment", " Mch_Chk", "SIMD FPE"};

// Blanks rows 12 to 24, the shadow copy with them, so that the terminal
// shows what the screen shows.
void blank_report_area() {
  volatile uint8_t* text = screen_cells();
  for (int32_t r = kTop; r < kRows; r++) {
    for (int32_t c = 0; c < kCols; c++) {
      text[2 * (kCols * r + c)] = ' ';
      set_scrn_buf(r, c, ' ');
    }
  }
  tty_print_region(kTop, 0, kRows, kCols);
}

void show_registers(const TrapFrame* f) {
  const char* const labels[] = {
      "eax: ", "ebx: ", "ecx: ", "edx: ", "edi: ", "esi: ", "ebp: ", "esp: "};
  const uint32_t values[] = {f->eax, f->ebx, f->ecx, f->edx, f->edi, f->esi, f->ebp, f->stack};
  for (int32_t i = 0; i < 8; i++) {
    cprint(14 + i, kRegLabelCol, labels[i]);
    hprint(14 + i, kRegValueCol, values[i]);
  }
}

// 24 words from the interrupted stack, in two columns of 12.
void show_stack(uint32_t s) {
  cprint(kStackTitleRow, kStackCols[0], "Stack:");
  for (int32_t i = 0; i < kStackLines; i++) {
    uint32_t left = s + 4 * i, right = s + 48 + 4 * i;
    int32_t row = kStackRow + i;
    hprint(row, kStackCols[0], left);
    hprint(row, kStackCols[1], *(const volatile uint32_t*)left);
    hprint(row, kStackCols[2], right);
    hprint(row, kStackCols[3], *(const volatile uint32_t*)right);
  }
}

void show_code(uint32_t eip) {
  cprint(kCodeRow, 0, "CS:EIP:                          ");
  for (int32_t j = 0; j < kCodeBytes; j++) {
    hprint2(kCodeRow, 8 + 3 * j, *(const volatile uint8_t*)(eip + j), 2);
  }
}

// A machine check: the bank that holds the uncorrected error, its status
// and its address, below the heading and on the address row.
void show_machine_check(const McaEvent& e, bool found) {
  if (!found) {
    cprint(kBankRow, 0, "No bank holds the error");
    return;
  }
  cprint(kBankRow, 0, "Bank    Status ");
  dprint(kBankRow, 5, (uint32_t)e.bank, 2, 0);
  hprint(kBankRow, 15, (uint32_t)(e.status >> 32));
  hprint(kBankRow, 23, (uint32_t)e.status);
  cprint(kAddrRow, 0, " Addr: ");
  if (!e.has_addr) {
    cprint(kAddrRow, kValueCol, "none");
    return;
  }
  // 12 digits up to 48 bits, so that a blank parts it from the registers.
  uint32_t high = (uint32_t)(e.addr >> 32);
  int32_t high_digits = high >> 16 ? 5 : 4;
  hprint2(kAddrRow, kValueCol, high, high_digits);
  hprint(kAddrRow, kValueCol + high_digits, (uint32_t)e.addr);
}

// How long the owner waits for the others to stop, and the boot processor
// for the owner to hold the lock, in PAUSE loops: an NMI is taken within
// microseconds, so only a processor beyond help uses all of it (some
// milliseconds, a second or so under emulation).
constexpr uint32_t kStopSpins = 1u << 20;

SpinLock claim;
// Each processor's mark that it has stopped for the screen, and whether
// its owner holds the screen's lock yet; both cleared by the claim.
volatile uint8_t stopped[kMaxCpus];
volatile uint32_t report_held;

// True for the processor that shows the screen: the first to fault, again
// when it faults once more.  cpus_stopping holds its number plus 1.
bool own_screen(int32_t self) {
  spin_lock(&claim);
  if (cpus_stopping == 0) {
    cpus_stopping = (uint32_t)self + 1;
    for (int32_t c = 0; c < kMaxCpus; c++) stopped[c] = 0;
    report_held = 0;
  }
  bool mine = cpus_stopping == (uint32_t)self + 1;
  spin_unlock(&claim);
  return mine;
}

bool sent_stop(int32_t self, int32_t c) { return c != self && (c == 0 || cpu_running[c]); }

void stop_others(int32_t self) {
  Lapic a = {cpu_table.apic_base, cpu_table.x2apic != 0};
  for (int32_t c = 0; c < cpu_table.count && c < kMaxCpus; c++) {
    if (sent_stop(self, c)) lapic_send(a, cpu_table.apic_id[c], kIcrNmi);
  }
}

bool all_stopped(int32_t self) {
  for (int32_t c = 0; c < cpu_table.count && c < kMaxCpus; c++) {
    if (sent_stop(self, c) && !stopped[c]) return false;
  }
  return true;
}

void wait_for_stops(int32_t self) {
  for (uint32_t i = 0; i < kStopSpins && !all_stopped(self); i++) spin_pause();
}

// No test runs again: the operator reads the report, reboots or restarts.
// The boot processor's keyboard loop prints: not before the owner holds
// the lock, which may be the one this processor was stopped holding.
[[noreturn]] void stop_here(int32_t self) {
  if (self < kMaxCpus) stopped[self] = 1;
  if (self == 0) {
    for (uint32_t i = 0; i < kStopSpins && !report_held; i++) spin_pause();
    wait_for_operator();
  }
  for (;;) asm volatile("cli; hlt");
}

}  // namespace

void inter(TrapFrame* frame) {
  uint32_t fault_addr = frame->vector == kPageFault ? read_cr2() : 0;
  int32_t self = cpu_self();
  if (frame->vector == kNmi) {
    if (cpus_stopping && cpus_stopping != (uint32_t)self + 1) stop_here(self);
    parity_err(frame->edi, frame->esi);
    return;
  }
  if (!own_screen(self)) stop_here(self);
  if (cpu_table.count > 1) {
    stop_others(self);
    wait_for_stops(self);
  }
  // In their order: a processor stopped in the middle of a report holds
  // both, one stopped on a tick or a print the screen's alone.
  error_lock_take();
  screen_lock_take();
  report_held = 1;
  // First in the log: a line cut short by the fault is finished before it.
  // A machine check's line names the bank that holds the error.
  McaEvent mc = {};
  bool mc_found = frame->vector == kMachineCheck && find_uncorrected(&mc);
  if (mc_found) {
    log_machine_check(frame->eip, (uint32_t)self, mc.bank, mc.status, mc.addr, mc.has_addr);
  } else {
    log_exception(frame->vector, frame->eip, frame->error_code, fault_addr, (uint32_t)self);
  }
  blank_report_area();
  cprint(kTop, 0, "Unexpected Interrupt - Halting");
  cprint(kTop, 30, " CPU");
  dprint(kTop, 35, (uint32_t)self, 2, 1);
  cprint(14, 0, " Type: ");
  if (frame->vector < kVectors) {
    cprint(14, kValueCol, codes[frame->vector]);
  } else if (frame->vector == kVectorStackOverflow) {
    cprint(14, kValueCol, "Stack_Ovflw");
  } else {
    hprint(14, kValueCol, frame->vector);
  }
  cprint(15, 0, "   PC: ");
  hprint(15, kValueCol, frame->eip);
  cprint(16, 0, "   CS: ");
  hprint(16, kValueCol, frame->cs);
  cprint(17, 0, "Eflag: ");
  hprint(17, kValueCol, frame->eflags);
  cprint(18, 0, " Code: ");
  hprint(18, kValueCol, frame->error_code);
  if (frame->vector == kPageFault) {
    cprint(19, 0, " Addr: ");
    hprint(19, kValueCol, fault_addr);
  }
  if (frame->vector == kMachineCheck) show_machine_check(mc, mc_found);
  show_registers(frame);
  show_stack(frame->stack);
  show_code(frame->eip);
  tty_resync_screen();
  fb_refresh(true);
  screen_unlock();
  error_unlock();
  stop_here(self);
}

void stack_overflow(int32_t cpu) {
  TrapFrame f = {};
  f.stack = (uint32_t)&f;
  f.vector = kVectorStackOverflow;
  f.error_code = (uint32_t)cpu;
  f.eip = (uint32_t)__builtin_return_address(0);
  f.cs = kFlatCode;
  inter(&f);  // never returns for this type
  for (;;) spin_pause();
}
