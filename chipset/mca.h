// The processor's machine-check banks (MCA): the memory controller's and the
// caches' corrected and uncorrected errors that every current processor
// logs there, read through the model-specific registers and decoded into
// the ECC events of chipset/reports.h.
#pragma once

#include <stdint.h>

#include "chipset/reports.h"

// IA32_MCG_CAP: the bank count in bits 7..0; each bank i has its control,
// status, address and miscellaneous registers at 0x400 + 4i onwards.
constexpr uint32_t kMsrMcgCap = 0x179;
constexpr uint32_t kMsrMcgStatus = 0x17A;
constexpr uint32_t kMsrMcBank0 = 0x400;
constexpr uint32_t kMcBankRegs = 4;
// The most banks the architecture gives room for below 0x480.
constexpr int32_t kMaxMcBanks = 32;

// IA32_MCi_STATUS.
constexpr uint64_t kMciVal = 1ull << 63;
constexpr uint64_t kMciOver = 1ull << 62;
constexpr uint64_t kMciUc = 1ull << 61;
constexpr uint64_t kMciMiscV = 1ull << 59;
constexpr uint64_t kMciAddrV = 1ull << 58;
constexpr uint32_t kMciCountShift = 38;
constexpr uint32_t kMciCountMask = 0x7FFF;

// CPUID leaf 1 EDX: the machine-check exception and architecture.
constexpr uint32_t kCpuidMce = 1u << 7;
constexpr uint32_t kCpuidMca = 1u << 14;

// Which unit a bank's error code names.
enum class McaUnit : uint8_t { kOther, kMemory, kCache };

// One bank's error as the tester reports it: the ECC event (the page and
// offset where the bank gave an address, else 0 and placed false; the
// corrected-error count in the syndrome's place and the bank as the
// channel), and what the bank said.
struct McaEvent {
  EccEvent ecc;
  int32_t bank;
  bool has_addr;  // the bank gave an address (ADDRV)
  bool placed;    // and the ECC event names it: a page below 16 TB
  McaUnit unit;
  uint64_t status;
  uint64_t addr;  // the address as reported, its invalid low bits cleared
};

extern "C" {
// The unit of the architectural error code (status bits 15..0).
McaUnit mca_unit(uint64_t status);
// Decodes one bank's status, address and misc registers: true for a valid
// error of the memory controller or of a cache, with `out` filled.
bool decode_mca(int32_t bank, uint64_t status, uint64_t addr, uint64_t misc, McaEvent* out);

// True where CPUID says the processor has the banks and the exception.
bool has_mca();
// Polling on (setting nonzero: the operator's ECC polling setting, -1 the
// default) wherever the processor has the banks; returns whether it is.
bool choose_mca_polling(int32_t setting);
bool mca_polling();
// Turns the machine-check exception on (CR4.MCE) on the processor running,
// so that an uncorrected error stops the run on the exception screen
// instead of a reset; nothing without MCE.
void enable_machine_check();
// Turns the machine-check exception on, then: the memory and cache errors
// the running processor's banks logged since the last poll, up to `room` of them into `out`, each
// bank cleared once read; returns how many.  None while polling is off.
int32_t poll_mca(McaEvent* out, int32_t room);
// The first bank holding an uncorrected error, for the exception screen of
// a machine check: false where no bank holds one.
bool find_uncorrected(McaEvent* out);
}
