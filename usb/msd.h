// Bulk-only mass storage: commands in a command block wrapper, data, and a
// status wrapper, over the two bulk pipes of the interface; the SCSI
// commands a block device needs for reading and writing 512-byte blocks.
// Everything the device answers is checked before it is believed: a device
// that lies gets reset or dropped, never trusted with a write.
#pragma once

#include <stdint.h>

#include "usb/usb.h"

constexpr uint32_t kMsdBlock = 512;
// The most blocks one READ(10) or WRITE(10) carries.
constexpr uint32_t kMsdMaxBlocks = 4;

struct MsdDisk {
  UsbMsd dev;
  uint32_t tag;     // the last command's tag
  uint32_t blocks;  // from READ CAPACITY: the number of blocks
  bool ready;
};

// Outcome of one command.
enum MsdResult : int32_t {
  kMsdOk = 0,
  kMsdFailed = 1,   // the device said the command failed
  kMsdBroken = 2,   // the transport broke (stall, phase error, a bad or lying status)
  kMsdRefused = 3,  // asked outside the disk or beyond one command's size
};

// Asks the interface what it is and how big it is: INQUIRY (a direct-access
// device), TEST UNIT READY until ready (REQUEST SENSE after each refusal),
// READ CAPACITY(10) with 512-byte blocks.  False: not a disk to use.
bool msd_open(const UsbMsd& dev, MsdDisk& disk);
// `count` blocks (1 to kMsdMaxBlocks) at `lba`, within the disk.
MsdResult msd_read(MsdDisk& disk, uint32_t lba, uint32_t count, void* buf);
MsdResult msd_write(MsdDisk& disk, uint32_t lba, uint32_t count, const void* buf);

// The command block wrapper and command status wrapper, as on the wire.
struct __attribute__((packed)) MsdCbw {
  uint32_t signature;  // kCbwSignature
  uint32_t tag;
  uint32_t data_length;
  uint8_t flags;  // bit 7: data from the device
  uint8_t lun;
  uint8_t cb_length;
  uint8_t cb[16];
};
struct __attribute__((packed)) MsdCsw {
  uint32_t signature;  // kCswSignature
  uint32_t tag;
  uint32_t residue;
  uint8_t status;  // 0 passed, 1 failed, 2 phase error
};
static_assert(sizeof(MsdCbw) == 31 && sizeof(MsdCsw) == 13, "wrapper sizes");
constexpr uint32_t kCbwSignature = 0x43425355;
constexpr uint32_t kCswSignature = 0x53425355;
