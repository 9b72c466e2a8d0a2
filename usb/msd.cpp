// Bulk-only transport and the SCSI block commands.
#include "usb/msd.h"

namespace {

constexpr uint32_t kCommandMs = 5000;  // a write to a slow stick takes a while
constexpr uint32_t kReadyTries = 10;

// SCSI operation codes.
constexpr uint8_t kTestUnitReady = 0x00;
constexpr uint8_t kRequestSense = 0x03;
constexpr uint8_t kInquiry = 0x12;
constexpr uint8_t kReadCapacity10 = 0x25;
constexpr uint8_t kRead10 = 0x28;
constexpr uint8_t kWrite10 = 0x2A;

constexpr uint8_t kCbwDataIn = 0x80;                   // the wrapper's flags: data from the device
constexpr uint8_t kCswFailed = 1, kCswPhaseError = 2;  // the status; 0 is passed
// INQUIRY's first byte: peripheral qualifier 0 (connected), type 0 (direct access).
constexpr uint8_t kDirectAccess = 0x00;
// READ CAPACITY(10)'s last block when the disk needs READ CAPACITY(16).
constexpr uint32_t kCapacityBeyond = 0xFFFFFFFF;

// The class request that resets the interface's transport.
constexpr uint8_t kClassToInterface = 0x21;
constexpr uint8_t kBulkOnlyReset = 0xFF;

void put_be32(uint8_t* p, uint32_t v) {
  p[0] = (uint8_t)(v >> 24);
  p[1] = (uint8_t)(v >> 16);
  p[2] = (uint8_t)(v >> 8);
  p[3] = (uint8_t)v;
}

uint32_t be32(const uint8_t* p) {
  return (uint32_t)p[0] << 24 | (uint32_t)p[1] << 16 | (uint32_t)p[2] << 8 | p[3];
}

// Reset recovery: the class reset, then both pipes' halts cleared, so that
// the next command starts on a clean transport.
void reset_recovery(MsdDisk& d) {
  UsbSetup s = {kClassToInterface, kBulkOnlyReset, 0, d.dev.iface, 0};
  usb_control(d.dev.slot, s, nullptr, kCommandMs);
  usb_clear_halt(d.dev, true);
  usb_clear_halt(d.dev, false);
}

// The status wrapper; one stall of the in pipe is cleared and read again.
bool read_csw(MsdDisk& d, MsdCsw& csw) {
  for (int attempt = 0; attempt < 2; attempt++) {
    int got = usb_bulk(d.dev, true, &csw, sizeof csw, kCommandMs);
    if (got == kUsbStall) {
      usb_clear_halt(d.dev, true);
      continue;
    }
    return got == (int)sizeof csw;
  }
  return false;
}

// One command: `len` bytes of data in or out (none when 0).  Only a status
// that is valid (13 bytes, signature, our tag) and meaningful (a known
// status, a residue within the transfer and matching the bytes moved) is
// believed; anything else resets the transport.
MsdResult command(MsdDisk& d, const uint8_t* cb, uint8_t cb_len, bool in, void* data,
                  uint32_t len) {
  MsdCbw cbw = {};
  cbw.signature = kCbwSignature;
  cbw.tag = ++d.tag;
  cbw.data_length = len;
  cbw.flags = in ? kCbwDataIn : 0;
  cbw.cb_length = cb_len;
  for (uint8_t i = 0; i < cb_len && i < sizeof cbw.cb; i++) cbw.cb[i] = cb[i];
  if (usb_bulk(d.dev, false, &cbw, sizeof cbw, kCommandMs) != (int)sizeof cbw) {
    reset_recovery(d);
    return kMsdBroken;
  }
  uint32_t moved = 0;
  bool stalled = false;
  if (len) {
    int got = usb_bulk(d.dev, in, data, len, kCommandMs);
    if (got == kUsbStall) {
      // The device ended the data early: clear the pipe, the status follows.
      usb_clear_halt(d.dev, in);
      stalled = true;
    } else if (got < 0 || (uint32_t)got > len) {
      reset_recovery(d);
      return kMsdBroken;
    } else {
      moved = (uint32_t)got;
    }
  }
  MsdCsw csw;
  if (!read_csw(d, csw) || csw.signature != kCswSignature || csw.tag != cbw.tag ||
      csw.status > kCswPhaseError || csw.residue > len) {
    reset_recovery(d);
    return kMsdBroken;
  }
  if (csw.status == kCswPhaseError) {
    reset_recovery(d);
    return kMsdBroken;
  }
  if (csw.status == kCswFailed) return kMsdFailed;
  // Passed.  After a stalled data stage the amount moved is unknown: the
  // command failed.  Otherwise the residue must be what did not move; one
  // that disagrees is a lie, and a short transfer is a failure.
  if (stalled) return kMsdFailed;
  if (csw.residue != len - moved) {
    reset_recovery(d);
    return kMsdBroken;
  }
  return moved == len ? kMsdOk : kMsdFailed;
}

MsdResult transfer(MsdDisk& d, bool in, uint32_t lba, uint32_t count, void* buf) {
  if (!d.ready || count == 0 || count > kMsdMaxBlocks || lba >= d.blocks ||
      count > d.blocks - lba) {
    return kMsdRefused;
  }
  uint8_t cb[10] = {in ? kRead10 : kWrite10};
  put_be32(cb + 2, lba);
  cb[7] = (uint8_t)(count >> 8);
  cb[8] = (uint8_t)count;
  return command(d, cb, sizeof cb, in, buf, count * kMsdBlock);
}

}  // namespace

bool msd_open(const UsbMsd& dev, MsdDisk& disk) {
  disk = {};
  disk.dev = dev;
  uint8_t data[36];
  uint8_t inquiry[6] = {kInquiry, 0, 0, 0, sizeof data, 0};
  if (command(disk, inquiry, sizeof inquiry, true, data, sizeof data) != kMsdOk) return false;
  if (data[0] != kDirectAccess) return false;
  bool ready = false;
  for (uint32_t i = 0; i < kReadyTries && !ready; i++) {
    uint8_t tur[6] = {kTestUnitReady};
    MsdResult r = command(disk, tur, sizeof tur, false, nullptr, 0);
    ready = r == kMsdOk;
    if (r == kMsdFailed) {
      // The sense data clears the unit attention that refused it.
      uint8_t sense[18];
      uint8_t rs[6] = {kRequestSense, 0, 0, 0, sizeof sense, 0};
      command(disk, rs, sizeof rs, true, sense, sizeof sense);
    }
  }
  if (!ready) return false;
  uint8_t cap[8];
  uint8_t rc[10] = {kReadCapacity10};
  if (command(disk, rc, sizeof rc, true, cap, sizeof cap) != kMsdOk) return false;
  uint32_t last = be32(cap), block = be32(cap + 4);
  // The last block's address; 0xFFFFFFFF means READ CAPACITY(16) territory,
  // a disk of 2 TB or more, which the report file never needs.
  if (block != kMsdBlock || last == kCapacityBeyond) return false;
  disk.blocks = last + 1;
  disk.ready = true;
  return true;
}

MsdResult msd_read(MsdDisk& disk, uint32_t lba, uint32_t count, void* buf) {
  return transfer(disk, true, lba, count, buf);
}

MsdResult msd_write(MsdDisk& disk, uint32_t lba, uint32_t count, const void* buf) {
  return transfer(disk, false, lba, count, const_cast<void*>(buf));
}
