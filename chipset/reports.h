// What the chipset decoders find, as plain records: the ECC state and the
// errors a controller logged, and the clocks and DRAM timings for the
// chipset and settings lines.  The decoders only read and decode; the
// start-up screen lays these out and the error display reports the errors.
#pragma once

#include <stdint.h>

// ECC capability and mode of a controller, each in the kEcc bits of
// chipset/controller.h; -1 while nothing determines it.
struct EccState {
  int32_t cap_bits;
  int32_t mode_bits;
};

// One error the controller logged: the page number and the offset within
// that page, 1 when the hardware corrected it, the syndrome and the channel.
struct EccEvent {
  uint32_t page;
  uint32_t offset;
  int32_t corrected;
  uint32_t syndrome;
  int32_t channel;
  bool operator==(const EccEvent&) const = default;
};

// The AMD 751 logs one error per memory row, six rows: the most one poll
// can find.
constexpr int32_t kMaxEccEvents = 6;

// The errors one poll found, in the order the controller's log gave them.
struct EccEvents {
  int32_t count;
  EccEvent event[kMaxEccEvents];
};

// Adds an event; one beyond kMaxEccEvents is dropped.
inline void add_ecc_event(EccEvents& events, const EccEvent& e) {
  if (events.count < kMaxEccEvents) events.event[events.count++] = e;
}

// A field whose register code stands for no known value: it is not shown.
constexpr uint32_t kNotKnown = 0xFFFFFFFF;

// What the settings line names its clock: the memory clock, or on the SiS
// Athlon chipsets the FSB clock standing in for it.
enum class ClockLabel : uint8_t { kRam, kFsb };

// How the FSB field joins the chipset line: after a blank with a slash,
// right after the mobile model with a slash, or after a blank with a dash.
enum class FsbField : uint8_t { kNone, kSlash, kSlashTight, kDash };

// The mobile chipset model the i855 reader puts after "Intel ".
enum class MobileModel : uint8_t { kNone, kI855gm, kI852 };
// The mobile platform the i855 reader names after the FSB.
enum class Platform : uint8_t { kNone, kMobile, kCentrino };

// What an FSB reader found.  Clocks in MHz, truncated as the x87 leaves
// them; the DDR rate is twice the memory clock, truncated on its own.
struct ClockReport {
  MobileModel model;
  bool mem_clock_known;
  ClockLabel mem_label;
  uint32_t mem_clock_mhz;
  uint32_t ddr_rate_mhz;
  FsbField fsb_field;
  uint32_t fsb_mhz;
  Platform platform;
};

// Facts some timing readers add to the chipset line.
enum class PatMode : uint8_t { kNotShown, kEnabled, kDisabled };
enum class DramType : uint8_t { kNotShown, kDdr1, kDdr2 };
// The width and pairing of the memory channels.
enum class Channels : uint8_t { kNotShown, kSingle64, kDual128, kDualAsymmetric, kDualInterleaved };

// What a timing reader found.  Latencies in memory clocks, CAS in tenths
// of a clock (25: 2.5 clocks); kNotKnown for a code that stands for none.
struct TimingReport {
  bool shown;  // false: the controller's registers could not be reached
  PatMode pat;
  DramType dram_type;
  uint32_t cas_tenths;
  uint32_t rcd_clocks;
  uint32_t rp_clocks;
  uint32_t ras_clocks;
  Channels channels;
};
