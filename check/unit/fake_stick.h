// A USB stick behind the bulk pipes, for the mass-storage tests: it speaks
// bulk-only transport and the SCSI block commands over a disk in memory,
// records every block written, and lies or stalls where a test tells it
// to.  Defines the controller's transfer functions (usb/usb.h), so include
// it in one test file of an executable only.
#pragma once

#include <stdint.h>
#include <string.h>

#include <vector>

#include "usb/msd.h"
#include "usb/usb.h"

struct FakeStick {
  std::vector<uint8_t> disk;
  std::vector<uint32_t> written;  // every block written, in order
  // Lies and stalls, each counted down as it is used.
  int short_csw = 0;  // a status 12 bytes long
  int wrong_tag = 0;  // a status for another command
  int bad_signature = 0;
  int residue_lie = 0;   // a passed status that claims data did not move
  int huge_residue = 0;  // a residue beyond the transfer
  int phase_error = 0;
  int stall_data = 0;        // the data stage stalls, then a failed status
  int stall_csw = 0;         // the status stage stalls once before it comes
  int short_data = 0;        // half the data, with a status that says all went
  int not_ready = 0;         // TEST UNIT READY fails
  bool drop_writes = false;  // writes vanish: the medium does not keep them
  uint8_t type = 0;          // INQUIRY's peripheral device type
  uint32_t block = 512;      // READ CAPACITY's block length
  uint32_t last_lba = 0;     // 0: from the disk's size
  // What the host did.
  int resets = 0, clears = 0, commands = 0;

  // Transport.
  enum Phase { kCommand, kDataIn, kDataOut, kStatus } phase = kCommand;
  MsdCbw cbw = {};
  std::vector<uint8_t> data;
  uint8_t status = 0;
  uint32_t residue = 0;

  explicit FakeStick(uint32_t blocks = 64) : disk(blocks * 512u) {}
  uint32_t blocks() const { return (uint32_t)(disk.size() / 512); }

  void fail() {
    status = 1;
    residue = cbw.data_length;
  }

  void execute() {
    commands++;
    status = 0;
    residue = 0;
    data.clear();
    const uint8_t* cb = cbw.cb;
    uint32_t lba = (uint32_t)cb[2] << 24 | cb[3] << 16 | cb[4] << 8 | cb[5];
    uint32_t count = (uint32_t)cb[7] << 8 | cb[8];
    switch (cb[0]) {
      case 0x12:
        data.assign(36, 0);
        data[0] = type;
        memcpy(&data[8], "FAKE    STICK", 13);
        break;
      case 0x00:
        if (not_ready > 0) {
          not_ready--;
          fail();
        }
        break;
      case 0x03:
        data.assign(18, 0);
        data[0] = 0x70;
        break;
      case 0x25: {
        uint32_t last = last_lba ? last_lba : blocks() - 1;
        uint8_t cap[8] = {(uint8_t)(last >> 24), (uint8_t)(last >> 16),  (uint8_t)(last >> 8),
                          (uint8_t)last,         (uint8_t)(block >> 24), (uint8_t)(block >> 16),
                          (uint8_t)(block >> 8), (uint8_t)block};
        data.assign(cap, cap + 8);
        break;
      }
      case 0x28:
        if ((uint64_t)lba + count > blocks() || count * 512u != cbw.data_length) {
          fail();
          break;
        }
        data.assign(disk.begin() + lba * 512u, disk.begin() + (lba + count) * 512u);
        break;
      case 0x2A:
        break;  // after the data stage
      default:
        fail();
    }
    if (data.size() > cbw.data_length) data.resize(cbw.data_length);
  }

  void store() {
    const uint8_t* cb = cbw.cb;
    uint32_t lba = (uint32_t)cb[2] << 24 | cb[3] << 16 | cb[4] << 8 | cb[5];
    uint32_t count = (uint32_t)cb[7] << 8 | cb[8];
    if (cb[0] != 0x2A || (uint64_t)lba + count > blocks() || data.size() != count * 512u) {
      fail();
      return;
    }
    for (uint32_t i = 0; i < count; i++) written.push_back(lba + i);
    if (!drop_writes) memcpy(&disk[lba * 512u], data.data(), data.size());
  }

  int bulk(bool in, void* buf, uint32_t len) {
    if (!in && phase == kCommand) {
      if (len != sizeof cbw) return kUsbStall;
      memcpy(&cbw, buf, sizeof cbw);
      execute();
      if (status == 0 && cbw.data_length) {
        phase = cbw.flags & 0x80 ? kDataIn : kDataOut;
      } else {
        phase = kStatus;
      }
      return (int)len;
    }
    if (phase == kDataIn && in) {
      phase = kStatus;
      if (stall_data > 0) {
        stall_data--;
        fail();
        return kUsbStall;
      }
      uint32_t n = data.size() < len ? (uint32_t)data.size() : len;
      if (short_data > 0) {
        short_data--;
        n /= 2;
      }
      memcpy(buf, data.data(), n);
      residue = cbw.data_length - (uint32_t)data.size();
      return (int)n;
    }
    if (phase == kDataOut && !in) {
      phase = kStatus;
      data.assign((uint8_t*)buf, (uint8_t*)buf + len);
      store();
      return (int)len;
    }
    if (phase == kStatus && in) {
      if (stall_csw > 0) {
        stall_csw--;
        return kUsbStall;
      }
      MsdCsw csw = {kCswSignature, cbw.tag, residue, status};
      phase = kCommand;
      uint32_t n = sizeof csw;
      if (short_csw > 0 && short_csw--) n = 12;
      if (wrong_tag > 0 && wrong_tag--) csw.tag++;
      if (bad_signature > 0 && bad_signature--) csw.signature = 0x12345678;
      if (residue_lie > 0 && residue_lie--) csw.residue = 4;
      if (huge_residue > 0 && huge_residue--) csw.residue = cbw.data_length + 512;
      if (phase_error > 0 && phase_error--) csw.status = 2;
      memcpy(buf, &csw, n < len ? n : len);
      return (int)n;
    }
    return kUsbStall;
  }
};

// The stick the transfer functions reach; a test points it at its own.
inline FakeStick* stick;
inline const UsbMsd kStickInterface = {1, 0, 0x81, 0x02, 512, 512};
// Other sticks beside it, for the tests with more than one disk.
inline std::vector<FakeStick*> sticks;

inline FakeStick* stick_of(const UsbMsd& d) {
  if (d.slot >= 1 && d.slot <= sticks.size()) return sticks[d.slot - 1];
  return stick;
}

void usb_poll() {}
int usb_msd_count() { return sticks.empty() ? (stick ? 1 : 0) : (int)sticks.size(); }
bool usb_msd(int i, UsbMsd& out) {
  if (i < 0 || i >= usb_msd_count()) return false;
  out = kStickInterface;
  out.slot = (uint8_t)(i + 1);
  return true;
}
int usb_bulk(const UsbMsd& d, bool in, void* buf, uint32_t len, uint32_t) {
  FakeStick* s = stick_of(d);
  return s ? s->bulk(in, buf, len) : kUsbGone;
}
int usb_control(uint8_t slot, const UsbSetup& s, void*, uint32_t) {
  UsbMsd d = kStickInterface;
  d.slot = slot;
  FakeStick* f = stick_of(d);
  if (!f) return kUsbGone;
  if (s.type == 0x21 && s.request == 0xFF) {
    f->resets++;
    f->phase = FakeStick::kCommand;
  }
  return 0;
}
int usb_clear_halt(const UsbMsd& d, bool) {
  FakeStick* s = stick_of(d);
  if (!s) return kUsbGone;
  s->clears++;
  return 0;
}
