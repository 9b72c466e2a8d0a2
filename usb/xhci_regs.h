// The xHCI controller's registers, context fields and transfer request
// blocks (TRBs): offsets and bits by name.
#pragma once

#include <stdint.h>

// PCI: serial bus controller, USB, xHCI programming interface.
constexpr uint32_t kXhciClass = 0x0C0330;
constexpr uint32_t kPciCommand = 0x04, kPciClassReg = 0x08, kPciBar0 = 0x10, kPciHeader = 0x0E;
constexpr uint32_t kPciMemSpace = 0x02, kPciBusMaster = 0x04;

// Capability registers.
constexpr uint32_t kCapLength = 0x00, kHcsParams1 = 0x04, kHcsParams2 = 0x08, kHccParams1 = 0x10,
                   kDbOff = 0x14, kRtsOff = 0x18;
constexpr uint32_t kHccCsz = 1u << 2;  // 64-byte contexts
// Operational registers.
constexpr uint32_t kUsbCmd = 0x00, kUsbSts = 0x04, kPageSize = 0x08, kCrcr = 0x18, kDcbaap = 0x30,
                   kConfig = 0x38, kPortBase = 0x400, kPortStride = 0x10;
constexpr uint32_t kCmdRun = 1u << 0, kCmdReset = 1u << 1;
constexpr uint32_t kStsHalted = 1u << 0, kStsNotReady = 1u << 11;
// Interrupter 0 of the runtime registers.
constexpr uint32_t kIr0 = 0x20, kErstSz = 0x08, kErstBa = 0x10, kErdp = 0x18;
constexpr uint32_t kErdpBusy = 1u << 3;  // event handler busy: write 1 to clear
// Extended capabilities.
constexpr uint32_t kExtLegacy = 1;
constexpr uint32_t kLegBiosOwned = 1u << 16, kLegOsOwned = 1u << 24;
// USBLEGCTLSTS: the SMI enables (USB, host system error, ownership change,
// PCI command, BAR) off, and the latched SMI reasons cleared.
constexpr uint32_t kLegSmiEnables = 0x1 | 0x10 | 0xE000, kLegSmiEvents = 0xE0000000;

// PORTSC.
constexpr uint32_t kPortConnect = 1u << 0, kPortEnabled = 1u << 1, kPortReset = 1u << 4,
                   kPortPower = 1u << 9, kPortConnectChange = 1u << 17, kPortResetChange = 1u << 21,
                   kPortWarmReset = 1u << 31;
// The change bits (written 1 to clear) and the bits a write must keep.
constexpr uint32_t kPortChanges = 0x7Fu << 17;
constexpr uint32_t kPortKeep = kPortPower | 3u << 14 | 7u << 25;
constexpr uint32_t port_speed(uint32_t portsc) { return portsc >> 10 & 0xF; }
constexpr uint8_t kSpeedFull = 1, kSpeedLow = 2, kSpeedHigh = 3, kSpeedSuper = 4;

// TRB types.
constexpr uint32_t kTrbNormal = 1, kTrbSetup = 2, kTrbData = 3, kTrbStatus = 4, kTrbLink = 6,
                   kTrbEnableSlot = 9, kTrbDisableSlot = 10, kTrbAddress = 11, kTrbConfigureEp = 12,
                   kTrbEvaluate = 13, kTrbResetEp = 14, kTrbStopEp = 15, kTrbSetDequeue = 16,
                   kTrbTransferEvent = 32, kTrbCommandEvent = 33, kTrbPortEvent = 34;
// TRB control bits.
constexpr uint32_t kTrbCycle = 1u << 0, kTrbToggle = 1u << 1, kTrbIsp = 1u << 2, kTrbIoc = 1u << 5,
                   kTrbIdt = 1u << 6, kTrbDirIn = 1u << 16;
constexpr uint32_t kSetupIn = 3u << 16, kSetupOut = 2u << 16;
constexpr uint32_t trb_type(uint32_t t) { return t << 10; }
constexpr uint32_t trb_slot(uint32_t s) { return s << 24; }
constexpr uint32_t trb_ep(uint32_t dci) { return dci << 16; }
// Completion codes.
constexpr uint32_t kCcSuccess = 1, kCcStall = 6, kCcShort = 13;

// Endpoint types of an endpoint context.
constexpr uint32_t kEpCtlType = 4, kEpBulkOut = 2, kEpBulkIn = 6, kEpIntIn = 7;

struct Trb {
  uint32_t param_lo, param_hi, status, control;
};
static_assert(sizeof(Trb) == 16, "the controller's TRB");
