// The machine-check banks: which errors are the memory's, where they lie,
// and the polling of the banks beside the chipset's ECC log.
#include "chipset/mca.h"

#include "hw/hw.h"
#include "hw/spin.h"
#include "startup/cpu_id.h"

namespace {

constexpr uint32_t kPageShift = 12;
constexpr uint64_t kPageMask = 0xFFF;
// Physical addresses end at bit 51; bits above it in the address register
// are not the address.
constexpr uint64_t kAddrMask = (1ull << 52) - 1;
// MISC bits 5..0: the lowest valid bit of the address.
constexpr uint32_t kMiscLsbMask = 0x3F;
// The architectural error codes of status bits 15..0, bit 12 (the filter
// of corrected errors) left out: memory controller 0000 0000 1MMM CCCC,
// cache hierarchy 0000 0001 RRRR TTLL.
constexpr uint32_t kCodeMask = 0xFFFF & ~(1u << 12);

struct CodeForm {
  uint32_t mask, value;
  McaUnit unit;
};
constexpr CodeForm kCodeForms[] = {
    {kCodeMask & 0xFF80, 0x0080, McaUnit::kMemory},
    {kCodeMask & 0xFF00, 0x0100, McaUnit::kCache},
};

bool polling;
// Banks shared by the processors of a package (the memory controller's)
// are read and cleared by one processor at a time, so that one error is
// reported once.
SpinLock bank_lock;

uint32_t bank_count() {
  uint32_t n = (uint32_t)rdmsr(kMsrMcgCap) & 0xFF;
  return n < (uint32_t)kMaxMcBanks ? n : (uint32_t)kMaxMcBanks;
}

uint32_t bank_msr(int32_t bank, uint32_t reg) {
  return kMsrMcBank0 + kMcBankRegs * (uint32_t)bank + reg;
}

bool read_bank(int32_t bank, McaEvent* out) {
  uint64_t status = rdmsr(bank_msr(bank, 1));
  if (!(status & kMciVal)) return false;
  uint64_t addr = status & kMciAddrV ? rdmsr(bank_msr(bank, 2)) : 0;
  uint64_t misc = status & kMciMiscV ? rdmsr(bank_msr(bank, 3)) : 0;
  return decode_mca(bank, status, addr, misc, out);
}

}  // namespace

extern "C" {

McaUnit mca_unit(uint64_t status) {
  uint32_t code = (uint32_t)status & 0xFFFF;
  for (const CodeForm& f : kCodeForms) {
    if ((code & f.mask) == f.value) return f.unit;
  }
  return McaUnit::kOther;
}

bool decode_mca(int32_t bank, uint64_t status, uint64_t addr, uint64_t misc, McaEvent* out) {
  if (!(status & kMciVal)) return false;
  McaUnit unit = mca_unit(status);
  if (unit == McaUnit::kOther) return false;
  McaEvent e = {};
  e.bank = bank;
  e.unit = unit;
  e.status = status;
  e.has_addr = (status & kMciAddrV) != 0;
  if (e.has_addr) {
    addr &= kAddrMask;
    // The bits below the granularity MISC names are not part of the
    // address; without MISC the address stands as given.
    uint32_t lsb = status & kMciMiscV ? (uint32_t)misc & kMiscLsbMask : 0;
    if (lsb >= 52) lsb = 52;
    addr &= ~((1ull << lsb) - 1);
    e.addr = addr;
  }
  // A page number beyond 32 bits (past 16 TB) is no page the tester names.
  e.placed = e.has_addr && addr >> kPageShift <= 0xFFFFFFFFu;
  e.ecc.page = e.placed ? (uint32_t)(addr >> kPageShift) : 0;
  e.ecc.offset = e.placed ? (uint32_t)(addr & kPageMask) : 0;
  e.ecc.corrected = status & kMciUc ? 0 : 1;
  e.ecc.syndrome = (uint32_t)(status >> kMciCountShift) & kMciCountMask;
  e.ecc.channel = bank;
  *out = e;
  return true;
}

bool has_mca() {
  if ((int32_t)cpu_id.max_leaf <= 0) return false;
  return (cpu_id.features & (kCpuidMce | kCpuidMca)) == (kCpuidMce | kCpuidMca);
}

bool choose_mca_polling(int32_t setting) {
  polling = setting != 0 && has_mca();
  return polling;
}

bool mca_polling() { return polling; }

void enable_machine_check() {
  if (!has_mca()) return;
  uint32_t cr4 = read_cr4();
  if (!(cr4 & kCr4Mce)) write_cr4(cr4 | kCr4Mce);
}

int32_t poll_mca(McaEvent* out, int32_t room) {
  // Every processor that tests polls, so each turns its own exception on.
  enable_machine_check();
  if (!polling) return 0;
  int32_t n = 0;
  spin_lock(&bank_lock);
  uint32_t banks = bank_count();
  for (uint32_t b = 0; b < banks && n < room; b++) {
    // An uncorrected error the processor signals is the exception's, which
    // takes it before any poll could; one it does not signal (reporting of
    // that bank off, or an error that asks for no action) is the poll's.
    // Errors of other units (bus, TLB, internal) are not the memory's and
    // stay in their banks as the processor left them.
    if (!read_bank((int32_t)b, &out[n])) continue;
    wrmsr(bank_msr((int32_t)b, 1), 0);
    n++;
  }
  spin_unlock(&bank_lock);
  return n;
}

bool find_uncorrected(McaEvent* out) {
  if (!has_mca()) return false;
  uint32_t banks = bank_count();
  for (uint32_t b = 0; b < banks; b++) {
    uint64_t status = rdmsr(bank_msr((int32_t)b, 1));
    if ((status & kMciVal) && (status & kMciUc)) {
      uint64_t addr = status & kMciAddrV ? rdmsr(bank_msr((int32_t)b, 2)) : 0;
      uint64_t misc = status & kMciMiscV ? rdmsr(bank_msr((int32_t)b, 3)) : 0;
      McaEvent e = {};
      if (!decode_mca((int32_t)b, status, addr, misc, &e)) {
        // Not the memory's, but the cause of the stop all the same.
        e.bank = (int32_t)b;
        e.status = status;
        e.has_addr = (status & kMciAddrV) != 0;
        e.addr = addr & kAddrMask;
      }
      *out = e;
      return true;
    }
  }
  return false;
}

}  // extern "C"
