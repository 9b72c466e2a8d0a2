// One failure as the tester found it: built once by the reporters of
// errors/error.cpp and handed, the same record, to each of its sinks (the
// error area of the screen, the log's error or ECC line, the BadRAM table).
//
// A new field goes into ErrorRecord, is filled in once by the builder
// (`record_of` in errors/error.cpp) and read by the sinks that show it; a
// new kind is a row of kErrorKinds here and of the screen's line ends in
// errors/error.cpp, and an entry point that builds it.
#pragma once

#include <stdint.h>

// What found the failure.  The order is that of kErrorKinds.
enum class ErrorKind : uint8_t {
  kWord,     // a word read back other than written (error)
  kAddress,  // a word that does not hold its own address (ad_err2)
  kDisturb,  // a word changed by a write to another address (ad_err1)
  kMove,     // block move data wrong, no failing word found (mv_error)
  kParity,   // the board's parity NMI, at the word the test was at
  kEcc,      // an event of the memory controller's ECC log
};

// What each kind does in the sinks.
struct ErrorKindRule {
  const char* name;  // the log's "kind" (docs/log-format.md)
  // The physical word enters the BadRAM table; in the patterns mode the
  // list stands for it instead of a line.
  bool badram;
  // A repeat (the same word failing in the same bits, one report right
  // after the other) is counted on the last one's line.
  bool folds;
};

inline constexpr ErrorKindRule kErrorKinds[] = {
    {"word", true, true},   {"address", true, false}, {"disturb", false, false},
    {"move", false, false}, {"parity", false, false}, {"ecc", false, false},
};
static_assert(sizeof kErrorKinds / sizeof kErrorKinds[0] == (int)ErrorKind::kEcc + 1,
              "a rule for every kind");

inline const ErrorKindRule& rule_of(ErrorKind k) { return kErrorKinds[(int)k]; }

struct ErrorRecord {
  ErrorKind kind;
  // The failing word's physical address, from page_of once: the tests see
  // the words at 2 to 4 GB through a view address that names another word
  // in every slice.  For ECC the controller's page and offset.
  uint64_t phys;
  uint32_t expected;
  uint32_t actual;
  // The failing bits (expected XOR actual); for kDisturb the address whose
  // write changed the word, XOR the word's own; 0 for parity and ECC.
  uint32_t bits;
  int32_t test;  // the running row, -1 while the menu has parked it
  int32_t pass;
  int32_t cpu;  // the processor that found it
  // The memory device that holds the word (acpi/smbios.h), -1 where the
  // firmware's tables leave any doubt.
  int32_t dimm;
  // Reports of this failure one right after the other, this one included
  // (the fold: `same_error`); 1 for the kinds that do not fold.
  uint32_t count;
  // ECC only.
  uint32_t syndrome;
  int32_t channel;  // -1: the controller names none
  bool corrected;
  bool unplaced;  // the source named no address: phys means nothing
  bool mca;       // from the processor's machine-check banks, not the chipset
};

// The record of the last report, for the fold: count 0 when there is
// nothing a repeat could fold onto.
struct ErrorFold {
  uint64_t phys;
  uint32_t bits;
  uint32_t count;
};

// The one rule of "the same error as the last one".
inline bool same_error(const ErrorFold& last, const ErrorRecord& r) {
  return last.count != 0 && rule_of(r.kind).folds && r.phys == last.phys && r.bits == last.bits;
}
