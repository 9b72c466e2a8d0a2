// The USB stack against a controller played in memory: its registers are
// this file's, its rings and contexts lie in a block at a fixed address as
// on the machine, and the devices on its root ports answer from tables.
// The driver's rings, events, enumeration and keyboard reports are held to
// what a controller does, and its time limits to one that does nothing.
#include <gtest/gtest.h>
#include <sys/mman.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <vector>

#include "chipset/pci.h"
#include "console/keyboard.h"
#include "console/serial.h"
#include "fakes/fake_hw.h"
#include "fakes/fake_pci.h"
#include "memmap/memmap.h"
#include "state/variables.h"
#include "usb/devices.h"
#include "usb/usb.h"
#include "usb/usb_start.h"
#include "usb/xhci.h"

namespace {

constexpr uint32_t kBlock = 0x30000000;  // the kept block's place: 768 MB
constexpr uint32_t kOp = 0x20, kRt = 0x1000, kDb = 0x2000, kLegacy = 0x100;
constexpr uint32_t kPorts = 4;

using Bytes = std::vector<uint8_t>;

struct FakeDevice {
  bool present = false;
  uint8_t speed = kSpeedFull;
  Bytes device, config;
  bool enabled = false;
};

// Endpoint 0 takes 64 bytes a packet: the controller learns it after the
// first 8 bytes were read with 8.
const Bytes kKbdDevice = {18, 1, 0x10, 1, 0, 0, 0, 64, 0x34, 0x12, 0x78, 0x56, 0, 1, 0, 0, 0, 1};
const Bytes kKbdConfig = {9, 2, 34,   0,    1, 1, 0, 0xA0, 50, 9, 4, 0, 0,    1, 3, 1, 1,
                          0, 9, 0x21, 0x11, 1, 0, 1, 0x22, 63, 0, 7, 5, 0x81, 3, 8, 0, 10};
const Bytes kMsdConfig = {9,    2, 32, 0, 1,    1, 0,  0x80, 50, 9, 4, 0,    0, 2,  8, 6,
                          0x50, 0, 7,  5, 0x81, 2, 64, 0,    0,  7, 5, 0x02, 2, 64, 0, 0};

// The controller.
struct Controller {
  std::map<uint32_t, uint32_t> regs;
  FakeDevice port[kPorts + 1];
  bool answers = true;    // commands complete
  bool flapping = false;  // every write of a port reports a change again
  bool bios_lets_go = true;
  uint32_t scratch = 0;
  uint32_t next_slot = 1;
  // Command ring and event ring as the controller follows them.
  uint32_t cmd_at = 0, cmd_cycle = 1;
  uint32_t ev_base = 0, ev_size = 0, ev_idx = 0, ev_cycle = 1;
  struct Ep {
    uint32_t at = 0, cycle = 1;
  };
  std::map<uint32_t, std::map<uint32_t, Ep>> eps;  // by slot and endpoint
  std::map<uint32_t, uint32_t> slot_port;
  std::vector<uint32_t> commands;                    // the TRB types, in order
  std::vector<std::pair<uint32_t, Bytes>> requests;  // slot, setup packet
  uint32_t pending_int_slot = 0, pending_int_dci = 0, pending_int_buf = 0, pending_int_trb = 0;
  // The storage device's bulk endpoints: what it sends, what it took, and
  // how its next transfer ends.
  Bytes bulk_in, bulk_out;
  bool stall_next = false, silent_next = false;
  std::vector<uint32_t> bulk_buffers;  // where each bulk TRB pointed
};
Controller hc;

Trb* trb(uint32_t phys) { return (Trb*)phys; }

void post(uint32_t lo, uint32_t status, uint32_t control) {
  Trb* e = trb(hc.ev_base + hc.ev_idx * 16);
  e->param_lo = lo;
  e->param_hi = 0;
  e->status = status;
  e->control = (control & ~1u) | hc.ev_cycle;
  if (++hc.ev_idx == hc.ev_size) {
    hc.ev_idx = 0;
    hc.ev_cycle ^= 1;
  }
}

// The next TRB of a ring the driver fills, or null; links are followed.
Trb* take(uint32_t& at, uint32_t& cycle) {
  for (;;) {
    Trb* t = trb(at);
    if ((t->control & 1) != cycle) return nullptr;
    if ((t->control >> 10 & 0x3F) == kTrbLink) {
      if (t->control & kTrbToggle) cycle ^= 1;
      at = t->param_lo;
      continue;
    }
    at += 16;
    return t;
  }
}

uint32_t ctx_size() { return 64; }
uint32_t* input_ctx(uint32_t i) { return (uint32_t*)(kBlock + kOffInput + i * ctx_size()); }

void run_commands() {
  while (Trb* t = take(hc.cmd_at, hc.cmd_cycle)) {
    uint32_t type = t->control >> 10 & 0x3F, slot = t->control >> 24;
    hc.commands.push_back(type);
    if (!hc.answers) continue;
    uint32_t code = kCcSuccess;
    if (type == kTrbEnableSlot) slot = hc.next_slot++;
    if (type == kTrbAddress) {
      hc.slot_port[slot] = input_ctx(1)[1] >> 16 & 0xFF;
      hc.eps[slot][1] = Controller::Ep{input_ctx(2)[2] & ~0xFu, input_ctx(2)[2] & 1};
    }
    if (type == kTrbConfigureEp) {
      uint32_t add = input_ctx(0)[1];
      for (uint32_t dci = 2; dci < 32; dci++) {
        if (add >> dci & 1) {
          uint32_t dq = input_ctx(dci + 1)[2];
          hc.eps[slot][dci] = Controller::Ep{dq & ~0xFu, dq & 1};
        }
      }
    }
    if (type == kTrbSetDequeue) {
      uint32_t dci = t->control >> 16 & 0x1F;
      hc.eps[slot][dci] = Controller::Ep{t->param_lo & ~0xFu, t->param_lo & 1};
    }
    post((uint32_t)(uintptr_t)t, code << 24, trb_type(kTrbCommandEvent) | slot << 24);
  }
}

// A control transfer on endpoint 0: the device answers descriptors from
// its tables, takes every other request, and its data comes short where it
// has less than asked for.
void run_control(uint32_t slot) {
  Controller::Ep& ep = hc.eps[slot][1];
  FakeDevice& dev = hc.port[hc.slot_port[slot]];
  while (Trb* setup = take(ep.at, ep.cycle)) {
    Bytes pkt(8);
    memcpy(pkt.data(), setup, 8);
    hc.requests.push_back({slot, pkt});
    Trb* next = take(ep.at, ep.cycle);
    Trb* data = nullptr;
    if (next && (next->control >> 10 & 0x3F) == kTrbData) {
      data = next;
      next = take(ep.at, ep.cycle);
    }
    uint32_t code = kCcSuccess;
    if (data) {
      const Bytes* src = nullptr;
      if (pkt[1] == 6 && pkt[3] == 1) src = &dev.device;
      if (pkt[1] == 6 && pkt[3] == 2) src = &dev.config;
      uint32_t want = data->status & 0x1FFFF;
      if (src) {
        uint32_t n = want < src->size() ? want : (uint32_t)src->size();
        memcpy((void*)data->param_lo, src->data(), n);
        if (n < want) {
          post((uint32_t)(uintptr_t)data, kCcShort << 24 | (want - n),
               trb_type(kTrbTransferEvent) | slot << 24 | 1u << 16);
        }
      } else if (pkt[0] & 0x80) {
        code = kCcStall;
      }
    }
    post((uint32_t)(uintptr_t)next, code << 24,
         trb_type(kTrbTransferEvent) | slot << 24 | 1u << 16);
  }
}

void run_bulk(uint32_t slot, uint32_t dci) {
  Controller::Ep& ep = hc.eps[slot][dci];
  while (Trb* t = take(ep.at, ep.cycle)) {
    uint32_t len = t->status & 0x1FFFF, buf = t->param_lo;
    hc.bulk_buffers.push_back(buf);
    uint32_t ev = trb_type(kTrbTransferEvent) | slot << 24 | dci << 16;
    if (hc.silent_next) {
      hc.silent_next = false;
      continue;
    }
    if (hc.stall_next) {
      hc.stall_next = false;
      post((uint32_t)(uintptr_t)t, kCcStall << 24, ev);
      continue;
    }
    if (dci & 1) {
      uint32_t n = len < hc.bulk_in.size() ? len : (uint32_t)hc.bulk_in.size();
      memcpy((void*)buf, hc.bulk_in.data(), n);
      hc.bulk_in.erase(hc.bulk_in.begin(), hc.bulk_in.begin() + n);
      post((uint32_t)(uintptr_t)t, (n < len ? kCcShort : kCcSuccess) << 24 | (len - n), ev);
    } else {
      hc.bulk_out.insert(hc.bulk_out.end(), (uint8_t*)buf, (uint8_t*)buf + len);
      post((uint32_t)(uintptr_t)t, kCcSuccess << 24, ev);
    }
  }
}

void run_endpoint(uint32_t slot, uint32_t dci) {
  if (dci == 1) return run_control(slot);
  if (hc.port[hc.slot_port[slot]].config == kMsdConfig) return run_bulk(slot, dci);
  Controller::Ep& ep = hc.eps[slot][dci];
  if (Trb* t = take(ep.at, ep.cycle)) {
    hc.pending_int_slot = slot;
    hc.pending_int_dci = dci;
    hc.pending_int_buf = t->param_lo;
    hc.pending_int_trb = (uint32_t)(uintptr_t)t;
  }
}

uint32_t portsc_of(uint32_t p) {
  const FakeDevice& d = hc.port[p];
  uint32_t v = kPortPower | hc.regs[kOp + kPortBase + (p - 1) * 16];  // latched change bits
  if (d.present) v |= kPortConnect | (uint32_t)d.speed << 10;
  if (d.present && d.enabled) v |= kPortEnabled;
  return v;
}

// A key report from the keyboard waiting on its interrupt endpoint.
void report(const Bytes& r) {
  ASSERT_NE(hc.pending_int_buf, 0u) << "no transfer waits on the keyboard";
  memcpy((void*)hc.pending_int_buf, r.data(), r.size());
  post(hc.pending_int_trb, kCcSuccess << 24 | (8 - (uint32_t)r.size()),
       trb_type(kTrbTransferEvent) | hc.pending_int_slot << 24 | hc.pending_int_dci << 16);
  hc.pending_int_buf = 0;
}

void plug(uint32_t p, const Bytes& device, const Bytes& config) {
  hc.port[p] = FakeDevice{true, kSpeedFull, device, config, false};
  hc.regs[kOp + kPortBase + (p - 1) * 16] |= kPortConnectChange;
  post(p << 24, kCcSuccess << 24, trb_type(kTrbPortEvent));
}

void unplug(uint32_t p) {
  hc.port[p].present = false;
  hc.regs[kOp + kPortBase + (p - 1) * 16] |= kPortConnectChange;
  post(p << 24, kCcSuccess << 24, trb_type(kTrbPortEvent));
}

}  // namespace

// The registers as the driver reaches them.
uint32_t mmio_read(uint32_t off) {
  switch (off) {
    case kCapLength:
      return 0x01000000 | kOp;
    case kHcsParams1:
      return kPorts << 24 | 32;
    case kHcsParams2:
      return (hc.scratch & 0x1F) << 27 | (hc.scratch >> 5) << 21;
    case kHccParams1:
      return (kLegacy / 4) << 16 | kHccCsz;
    case kDbOff:
      return kDb;
    case kRtsOff:
      return kRt;
    case kOp + kUsbSts:
      return hc.regs[kOp + kUsbCmd] & kCmdRun ? 0 : kStsHalted;
    case kOp + kPageSize:
      return 1;
  }
  if (off >= kOp + kPortBase && off < kOp + kPortBase + kPorts * 16)
    return portsc_of((off - kOp - kPortBase) / 16 + 1);
  return hc.regs[off];
}

void mmio_write(uint32_t off, uint32_t value) {
  if (off == kLegacy) {
    if (hc.bios_lets_go && (value & kLegOsOwned)) value &= ~kLegBiosOwned;
    hc.regs[off] = value | (hc.regs[off] & kLegBiosOwned & (hc.bios_lets_go ? 0 : ~0u));
    return;
  }
  if (off == kOp + kUsbCmd) {
    hc.regs[off] = value & ~kCmdReset;
    return;
  }
  if (off >= kOp + kPortBase && off < kOp + kPortBase + kPorts * 16) {
    uint32_t p = (off - kOp - kPortBase) / 16 + 1;
    uint32_t& latched = hc.regs[off];
    latched &= ~(value & kPortChanges);
    if (hc.flapping) {
      latched |= kPortConnectChange;
      post(p << 24, kCcSuccess << 24, trb_type(kTrbPortEvent));
    }
    if ((value & kPortReset) && hc.port[p].present) {
      hc.port[p].enabled = true;
      latched |= kPortResetChange;
    }
    return;
  }
  if (off == kRt + kIr0 + kErstBa) {
    const uint32_t* erst = (const uint32_t*)value;
    hc.ev_base = erst[0];
    hc.ev_size = erst[2];
    hc.ev_idx = 0;
    hc.ev_cycle = 1;
  }
  if (off == kOp + kCrcr) {
    hc.cmd_at = value & ~0x3Fu;
    hc.cmd_cycle = value & 1;
  }
  if (off >= kDb && off < kDb + 4 * 33) {
    uint32_t slot = (off - kDb) / 4;
    if (slot == 0) {
      run_commands();
    } else if (hc.answers) {
      run_endpoint(slot, value);
    }
    return;
  }
  hc.regs[off] = value;
}

namespace {

class UsbStack : public ::testing::Test {
 protected:
  void SetUp() override {
    void* at = mmap((void*)kBlock, kAreaPages * 4096, PROT_READ | PROT_WRITE,
                    MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED_NOREPLACE, -1, 0);
    ASSERT_EQ(at, (void*)kBlock);
    fake::reset();
    fake::pci_reset(1);
    fake::pci_host_bridge(0x8086, 0x29C0);
    // An xHCI controller at 0:4.0 with its registers below 4 GB.
    fake::pci_set(0, 4, 0, 0, 4, 0x000D1B36);
    fake::pci_set(0, 4, 0, kPciClassReg, 4, kXhciClass << 8);
    fake::pci_set(0, 4, 0, kPciBar0, 4, 0xFEB00000);
    pci_init();
    fake::tsc_step = 1000;  // a millisecond a read
    v->has_tsc = 1;
    v->clocks_per_ms = 1000;
    // The map: the block's megabyte and a few pages below it, all RAM.
    v->memmap_count = 1;
    v->memmap[0] = MemRange{kBlock / 4096 - 16, kBlock / 4096 + kAreaPages};
    v->memmap_cut[0] = MemCut{0, 0};
    v->mem_pages = kAreaPages + 16;
    v->rsvd_pages = 0;
    hc = Controller{};
    hc.regs[kLegacy] = kExtLegacy | kLegBiosOwned;
    xhci = Xhci{};
    for (UsbDevice& d : usb_devs) d = UsbDevice{};
    usb_note = nullptr;
    dma_keep_pages = dma_keep_page = 0;
    // A board without a keyboard controller, keys from the terminal too.
    kbd_ctrl = 0;
    serial_cons = 1;
    input_probed = 1;
    while (get_key()) {
    }
    footer();
  }
  void TearDown() override {
    key_source_usb(false);
    munmap((void*)kBlock, kAreaPages * 4096);
  }
  std::vector<uint32_t> keys() {
    std::vector<uint32_t> out;
    usb_poll();
    while (uint32_t k = get_key()) out.push_back(k);
    return out;
  }
};

TEST_F(UsbStack, TakesTheControllerAndKeepsItsBlockOutOfTheMap) {
  ASSERT_EQ(usb_start(), nullptr);
  EXPECT_TRUE(xhci.running);
  EXPECT_EQ(xhci.area, kBlock);
  // The firmware was asked to let go, and its SMIs are off.
  EXPECT_EQ(hc.regs[kLegacy] & (kLegOsOwned | kLegBiosOwned), kLegOsOwned);
  EXPECT_EQ(hc.regs[kLegacy + 4] & kLegSmiEnables, 0u);
  EXPECT_EQ(hc.regs[kOp + kDcbaap], kBlock + kOffDcbaa);
  // Bus mastering on: the controller writes memory by itself.
  EXPECT_EQ(fake::pci_get(0, 4, 0, kPciCommand, 2) & (kPciMemSpace | kPciBusMaster),
            kPciMemSpace | kPciBusMaster);
  EXPECT_EQ(v->memmap[0].end_page, kBlock / 4096);
  EXPECT_EQ(v->rsvd_pages, kAreaPages);
  EXPECT_EQ(v->mem_pages, 16u);
  // Sized again (the menu's memory sizing): the block stays out.
  v->memmap[0].end_page = kBlock / 4096 + kAreaPages;
  v->rsvd_pages = 0;
  cut_dma_keep();
  EXPECT_EQ(v->memmap[0].end_page, kBlock / 4096);
  EXPECT_EQ(v->rsvd_pages, kAreaPages);
}

// An Intel chipset that switches its USB 2 pairs between its EHCI and
// xHCI controllers: those the firmware allows come to the xHCI one, and
// the USB 3 lines go on.  Another controller's registers there are left.
TEST_F(UsbStack, SwitchedPortsComeToTheController) {
  for (uint32_t id : {0x1E318086u, 0x000D1B36u}) {
    fake::pci_set(0, 4, 0, 0, 4, id);
    fake::pci_set(0, 4, 0, 0xD0, 4, 0);
    fake::pci_set(0, 4, 0, 0xD4, 4, 0x0F);
    fake::pci_set(0, 4, 0, 0xD8, 4, 0);
    fake::pci_set(0, 4, 0, 0xDC, 4, 0x0C);
    xhci = Xhci{};
    ASSERT_EQ(usb_start(), nullptr);
    bool intel = id == 0x1E318086u;
    EXPECT_EQ(fake::pci_get(0, 4, 0, 0xD0, 4), intel ? 0x0Fu : 0u) << std::hex << id;
    EXPECT_EQ(fake::pci_get(0, 4, 0, 0xD8, 4), intel ? 0x0Cu : 0u) << std::hex << id;
  }
}

TEST_F(UsbStack, AKeyboardOnARootPortTypesAsThePs2One) {
  hc.port[2] = FakeDevice{true, kSpeedFull, kKbdDevice, kKbdConfig};
  ASSERT_EQ(usb_start(), nullptr);
  ASSERT_TRUE(usb_devs[1].ready);
  EXPECT_EQ(usb_devs[1].found.fn, kFnKeyboard);
  // Reset, addressed, its packet size told the controller, configured.
  EXPECT_EQ(hc.commands,
            (std::vector<uint32_t>{kTrbEnableSlot, kTrbAddress, kTrbEvaluate, kTrbConfigureEp}));
  // Set configuration 1, boot protocol, no idle repeats.
  bool set_config = false, protocol = false, idle = false;
  for (const auto& [slot, pkt] : hc.requests) {
    set_config |= pkt[1] == 9 && pkt[2] == 1;
    protocol |= pkt[0] == 0x21 && pkt[1] == 0x0B && pkt[2] == 0;
    idle |= pkt[0] == 0x21 && pkt[1] == 0x0A && pkt[2] == 0 && pkt[3] == 0;
  }
  EXPECT_TRUE(set_config && protocol && idle);
  EXPECT_EQ(fake::at(24, 62, 12), "  USB+serial");
  report({0, 0, 0x06, 0, 0, 0, 0, 0});  // C down
  usb_poll();
  EXPECT_EQ(get_key(), kKeyC);
  EXPECT_TRUE(release_follows());
  EXPECT_EQ(keys(), (std::vector<uint32_t>{}));
  report({0, 0, 0x06, 0x29, 0, 0, 0, 0});  // Escape down while C is held
  EXPECT_EQ(keys(), (std::vector<uint32_t>{kKeyEsc}));
  report({0, 0, 0, 0, 0, 0, 0, 0});  // both up
  EXPECT_EQ(keys(), (std::vector<uint32_t>{kKeyC | kKeyUp, kKeyEsc | kKeyUp}));
  // Nothing new: nothing read, and the transfer waits again.
  EXPECT_EQ(keys(), (std::vector<uint32_t>{}));
  EXPECT_NE(hc.pending_int_buf, 0u);
}

// Many reports: the event ring and the keyboard's ring wrap, their cycle
// bits flip, and not one key is lost or taken twice.
TEST_F(UsbStack, RingsWrapWithoutLosingAKey) {
  hc.port[1] = FakeDevice{true, kSpeedFull, kKbdDevice, kKbdConfig};
  ASSERT_EQ(usb_start(), nullptr);
  uint32_t flips = 0, last_cycle = xhci.events.cycle;
  for (int i = 0; i < 3 * kEventTrbs; i++) {
    report({0, 0, 0x2C, 0, 0, 0, 0, 0});
    ASSERT_EQ(keys(), (std::vector<uint32_t>{kKeySpace})) << i;
    report({0, 0, 0, 0, 0, 0, 0, 0});
    ASSERT_EQ(keys(), (std::vector<uint32_t>{kKeySpace | kKeyUp})) << i;
    if (xhci.events.cycle != last_cycle) flips++, last_cycle = xhci.events.cycle;
  }
  EXPECT_GE(flips, 5u);
  EXPECT_NE(usb_devs[1].ring_a.cycle + usb_devs[1].ring_a.idx, 0);
}

TEST_F(UsbStack, DevicesComeAndGoWhileItRuns) {
  ASSERT_EQ(usb_start(), nullptr);
  EXPECT_EQ(fake::at(24, 66, 8), " serial ");
  plug(3, kKbdDevice, kKbdConfig);
  usb_poll();
  ASSERT_TRUE(usb_devs[1].ready);
  EXPECT_EQ(usb_devs[1].root_port, 3);
  EXPECT_EQ(fake::at(24, 64, 10), "USB+serial");
  plug(4, kKbdDevice, kMsdConfig);
  usb_poll();
  ASSERT_EQ(usb_msd_count(), 1);
  UsbMsd m;
  ASSERT_TRUE(usb_msd(0, m));
  EXPECT_EQ((int)m.slot, 2);
  EXPECT_EQ((int)m.ep_in, 0x81);
  EXPECT_EQ((int)m.ep_out, 0x02);
  EXPECT_EQ(m.mps_in, 64);
  unplug(3);
  usb_poll();
  EXPECT_FALSE(usb_devs[1].used);
  EXPECT_EQ(hc.commands.back(), kTrbDisableSlot);
  EXPECT_EQ(fake::at(24, 66, 8), " serial ");
  unplug(4);
  usb_poll();
  EXPECT_EQ(usb_msd_count(), 0);
  EXPECT_EQ(usb_bulk(m, true, nullptr, 0, 100), kUsbGone);
}

// Devices that answer wrong are skipped with a note, their slot given back.
TEST_F(UsbStack, BadDevicesAreSkipped) {
  const struct {
    const char* what;
    Bytes device, config;
  } kCases[] = {
      {"no device descriptor", {}, kKbdConfig},
      {"packet size 0", {18, 1, 0x10, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 1}, kKbdConfig},
      {"device descriptor cut short", {18, 1, 0x10, 1, 0, 0, 0, 8, 0, 0}, kKbdConfig},
      {"configuration claims 64 KB and sends 9 bytes",
       kKbdDevice,
       {9, 2, 0xFF, 0xFF, 1, 1, 0, 0xA0, 50}},
      {"a mouse", kKbdDevice, {9, 2, 25, 0, 1, 1, 0, 0xA0, 50, 9, 4, 0, 0,
                               1, 3, 1,  2, 0, 7, 5, 0x81, 3,  4, 0, 10}},
  };
  ASSERT_EQ(usb_start(), nullptr);
  for (const auto& c : kCases) {
    usb_note = nullptr;
    plug(1, c.device, c.config);
    usb_poll();
    EXPECT_NE(usb_note, nullptr) << c.what;
    EXPECT_EQ(hc.commands.back(), kTrbDisableSlot) << c.what;
    for (uint32_t s = 1; s <= kMaxSlots; s++) EXPECT_FALSE(usb_devs[s].used) << c.what;
    unplug(1);
    usb_poll();
  }
}

// A controller that completes nothing, or whose firmware never lets go:
// the start ends within its time limits all the same.
TEST_F(UsbStack, AControllerThatDoesNotAnswerHangsNothing) {
  hc.answers = false;
  hc.bios_lets_go = false;
  hc.port[1] = FakeDevice{true, kSpeedFull, kKbdDevice, kKbdConfig};
  uint64_t before = fake::tsc;
  usb_start();
  EXPECT_LT((fake::tsc - before) / 1000 / 1000, 60u) << "seconds taken";
  EXPECT_FALSE(usb_devs[1].used);
  EXPECT_EQ(usb_control(1, UsbSetup{0x80, 6, 0x100, 0, 18}, nullptr, 100), kUsbGone);
}

// The storage interface's transfers: through the block's buffer in 64 KB
// pieces, short reads, a stall and a time-out each ending the transfer with
// its status and leaving the endpoint usable.
TEST_F(UsbStack, BulkTransfersGoThroughTheBlock) {
  hc.port[1] = FakeDevice{true, kSpeedHigh, kKbdDevice, kMsdConfig};
  ASSERT_EQ(usb_start(), nullptr);
  UsbMsd m;
  ASSERT_TRUE(usb_msd(0, m));
  std::vector<uint8_t> out(100000), in(0x20000, 0xEE);
  for (size_t i = 0; i < out.size(); i++) out[i] = (uint8_t)(i * 7 + i / 251);
  EXPECT_EQ(usb_bulk(m, false, out.data(), (uint32_t)out.size(), 100), 100000);
  EXPECT_EQ(hc.bulk_out, out);
  ASSERT_EQ(hc.bulk_buffers.size(), 2u);
  for (uint32_t b : hc.bulk_buffers) {
    EXPECT_GE(b, kBlock);
    EXPECT_LE(b + kBulkBufBytes, kBlock + kAreaPages * 4096);
  }
  // The device has 70000 bytes: the second piece comes short and ends it.
  hc.bulk_in = Bytes(out.begin(), out.begin() + 70000);
  EXPECT_EQ(usb_bulk(m, true, in.data(), (uint32_t)in.size(), 100), 70000);
  EXPECT_TRUE(std::equal(in.begin(), in.begin() + 70000, out.begin()));
  EXPECT_EQ(in[70000], 0xEE) << "written past what came";
  hc.bulk_in = Bytes(13, 0x55);
  EXPECT_EQ(usb_bulk(m, true, in.data(), 512, 100), 13);

  hc.stall_next = true;
  EXPECT_EQ(usb_bulk(m, true, in.data(), 512, 100), kUsbStall);
  EXPECT_EQ(std::vector<uint32_t>(hc.commands.end() - 2, hc.commands.end()),
            (std::vector<uint32_t>{kTrbResetEp, kTrbSetDequeue}));
  hc.requests.clear();
  EXPECT_EQ(usb_clear_halt(m, true), 0);
  ASSERT_EQ(hc.requests.size(), 1u);
  EXPECT_EQ(hc.requests[0].second, (Bytes{0x02, 1, 0, 0, 0x81, 0, 0, 0}));
  hc.bulk_in = Bytes(13, 0x53);
  EXPECT_EQ(usb_bulk(m, true, in.data(), 13, 100), 13);
  EXPECT_EQ(in[12], 0x53);

  hc.silent_next = true;
  EXPECT_EQ(usb_bulk(m, false, out.data(), 31, 100), kUsbTimeout);
  EXPECT_EQ(std::vector<uint32_t>(hc.commands.end() - 2, hc.commands.end()),
            (std::vector<uint32_t>{kTrbStopEp, kTrbSetDequeue}));
  hc.bulk_out.clear();
  EXPECT_EQ(usb_bulk(m, false, out.data(), 31, 100), 31);
  EXPECT_EQ(hc.bulk_out, Bytes(out.begin(), out.begin() + 31));
}

// A port that reports a change at every look, with a device that is tried
// and skipped each time: every poll ends all the same.
TEST_F(UsbStack, APortThatKeepsChangingHoldsNoPoll) {
  ASSERT_EQ(usb_start(), nullptr);
  hc.flapping = true;
  plug(2, kKbdDevice, kMsdConfig);
  hc.port[2].config[14] = 0xFF;  // an interface class the tester has no driver for
  for (int i = 0; i < 3; i++) usb_poll();
  EXPECT_NE(usb_note, nullptr);
  EXPECT_EQ(usb_device_on(0, 2), 0u);
}

TEST_F(UsbStack, AControllerAskingTooMuchMemoryIsLeftAlone) {
  hc.scratch = kScratchMax + 1;
  EXPECT_NE(usb_start(), nullptr);
  EXPECT_FALSE(xhci.running);
  // It may not write memory any more.
  EXPECT_EQ(fake::pci_get(0, 4, 0, kPciCommand, 2) & kPciBusMaster, 0u);
  hc = Controller{};
  xhci = Xhci{};
  dma_keep_pages = 0;
  v->memmap[0].end_page = kBlock / 4096 + kAreaPages;
  hc.scratch = kScratchMax;
  EXPECT_EQ(usb_start(), nullptr);
  EXPECT_TRUE(xhci.running);
  // Its scratchpad pages, in the block's last part.
  const uint32_t* array = (const uint32_t*)(kBlock + kOffScratchArray);
  EXPECT_EQ(*(const uint32_t*)(kBlock + kOffDcbaa), kBlock + kOffScratchArray);
  EXPECT_EQ(array[2 * (kScratchMax - 1)], kBlock + kOffScratch + (kScratchMax - 1) * 4096);
  EXPECT_LE(array[2 * (kScratchMax - 1)] + 4096, kBlock + kAreaPages * 4096);
}

}  // namespace
