// The xHCI host controller, polled: found on PCI, taken from the firmware,
// reset and set up over the kept block of memory, its commands, its event
// ring and the transfers on its endpoints.
#pragma once

#include <stdint.h>

#include "usb/ring.h"

// The kept block (memmap's keep_dma): 1 MB, below 1 GB so that the window
// of a controller above 4 GB and paging's low 2 GB both reach it one to one.
constexpr uint32_t kAreaPages = 256;
constexpr uint32_t kAreaAlignPages = 16;  // 64 KB: no bulk buffer crosses a 64 KB line
constexpr uint32_t kAreaBelowPage = 0x40000;
// The devices the tester drives at once: slot ids 1 to kMaxSlots.
constexpr uint32_t kMaxSlots = 16;
constexpr uint32_t kCtlBufBytes = 4096, kBulkBufBytes = 0x10000, kIntBufBytes = 64;

// Where each piece lies in the block.
constexpr uint32_t kOffDcbaa = 0x0000, kOffErst = 0x0800, kOffCmdRing = 0x1000,
                   kOffEventRing = 0x2000, kOffScratchArray = 0x3000, kOffInput = 0x4000,
                   kOffCtlBuf = 0x5000, kOffDevices = 0x6000, kDevBlock = 0x2000,
                   kOffWindow = 0x26000, kOffBulkBuf = 0x30000, kOffScratch = 0x40000;
// The register window's tables (usb/mmio.cpp): two page directories and the
// pointer table, read by the processor only.
constexpr uint32_t kWindowBytes = 0x3000;
constexpr uint32_t kScratchMax = (kAreaPages * 4096 - kOffScratch) / 4096;
// Within a device's block: its output context, then its rings.
constexpr uint32_t kDevOutCtx = 0x000, kDevRing0 = 0x800, kDevRingA = 0xC00, kDevRingB = 0x1000,
                   kDevIntBuf = 0x1400;
constexpr uint16_t kCmdTrbs = 256, kEventTrbs = 256, kDevTrbs = 64;

struct Xhci {
  uint64_t bar;   // the registers' physical address
  uint32_t mmio;  // where they are seen while open (0: closed)
  uint32_t op, rt, db;
  uint32_t area;  // the kept block's physical address, 0: none
  uint32_t ctx;   // context size: 32 or 64 bytes
  uint32_t ports, slots;
  uint32_t scratch;
  Ring cmd;
  EventRing events;
  int32_t running;
  uint32_t port_events;  // root ports (bit n-1 for port n) with a change reported
};

// Completion of a command or a transfer: the controller's code and what it
// says of the TRB (a slot id, the bytes not transferred).
struct Completion {
  uint32_t code;
  uint32_t slot;
  uint32_t residue;
};

extern Xhci xhci;

// Milliseconds on the calibrated counter (a count of polls without one).
uint64_t usb_ms();
void usb_delay(uint32_t ms);

// The registers are reachable between these two (nested calls count).
void mmio_open();
void mmio_close();
uint32_t mmio_read(uint32_t off);
void mmio_write(uint32_t off, uint32_t value);

// Finds the first xHCI controller on PCI, returns false where there is none.
bool xhci_find();
// Takes it from the firmware, resets it and starts it over the block at
// `area`; the note says why not where it gives up.
bool xhci_start(uint32_t area, const char** note);

uint32_t portsc(uint32_t port);
void portsc_write(uint32_t port, uint32_t value);

// A command, waited for up to `ms`: its completion (code 0 on a time-out).
Completion xhci_command(const Trb& t, uint32_t ms);
// Rings the doorbell of endpoint `dci` of `slot`.
void xhci_ring(uint32_t slot, uint32_t dci);
// Waits up to `ms` for the transfer event of endpoint `dci` of `slot`
// (code 0 on a time-out); events of other endpoints met on the way are
// handed to usb_event.
Completion xhci_wait_transfer(uint32_t slot, uint32_t dci, uint32_t ms);
// Takes what the controller reported since the last look, handing each
// event to usb_event.
void xhci_drain();
// What the device layer does with an event nobody waited for.
void usb_event(const Trb& e);
