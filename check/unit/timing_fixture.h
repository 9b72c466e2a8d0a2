// The memory controller as the timing tests see it: a configuration space
// behind pci_conf_read/pci_conf_write that records every write, and register
// windows mapped at the physical addresses their base registers name, where
// every store is caught and recorded.
#pragma once

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/ucontext.h>

#include <array>
#include <map>
#include <vector>

#include "fakes/fake_hw.h"
#include "hw/hw.h"

namespace timing_test {

struct ConfWrite {
  uint32_t dev, fn, reg, value;
  bool operator==(const ConfWrite&) const = default;
};

// Bus 0 only; absent functions read all ones, as on the bus.  With `dead`
// set every access fails, as without a configuration mechanism.
struct Pci {
  std::map<uint32_t, std::array<uint8_t, 256>> fns;
  std::vector<ConfWrite> writes;
  bool dead = false;

  static uint32_t key(uint32_t dev, uint32_t fn) { return dev << 3 | fn; }
  void set(uint32_t dev, uint32_t fn, uint32_t reg, uint32_t len, uint32_t value) {
    auto& f = fns[key(dev, fn)];
    for (uint32_t i = 0; i < len; i++) f[(reg + i) & 0xFF] = (uint8_t)(value >> (8 * i));
  }
  uint32_t get(uint32_t dev, uint32_t fn, uint32_t reg, uint32_t len = 4) const {
    auto it = fns.find(key(dev, fn));
    if (it == fns.end()) return len == 4 ? 0xFFFFFFFF : (1u << (8 * len)) - 1;
    uint32_t v = 0;
    for (uint32_t i = 0; i < len; i++) v |= (uint32_t)it->second[(reg + i) & 0xFF] << (8 * i);
    return v;
  }
  void host_bridge(uint32_t vendor, uint32_t device) {
    set(0, 0, 0x00, 2, vendor);
    set(0, 0, 0x02, 2, device);
    set(0, 0, 0x0A, 2, 0x0600);
  }
};

inline Pci pci;

// A page of controller registers at a fixed physical address.  While armed
// the page is read-only: each store faults, is let through by one
// single-stepped instruction, and is recorded with the word it left and
// whether paging was off at the time.
struct RegWindow {
  struct Store {
    uint32_t addr, value;
    bool paging;
  };
  uint32_t base = 0;
  std::vector<Store> stores;

  static inline RegWindow* active;
  static inline uint32_t pending;

  void map(uint32_t addr) {
    void* p = mmap((void*)addr, 4096, PROT_READ | PROT_WRITE,
                   MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED_NOREPLACE, -1, 0);
    ASSERT_EQ(p, (void*)addr) << "cannot map the register window";
    base = addr;
    struct sigaction sa = {};
    sa.sa_flags = SA_SIGINFO;
    sa.sa_sigaction = on_fault;
    sigaction(SIGSEGV, &sa, nullptr);
    sa.sa_sigaction = on_step;
    sigaction(SIGTRAP, &sa, nullptr);
    active = this;
  }
  void unmap() {
    if (!base) return;
    munmap((void*)base, 4096);
    base = 0;
    active = nullptr;
    signal(SIGSEGV, SIG_DFL);
    signal(SIGTRAP, SIG_DFL);
  }
  uint32_t& word(uint32_t offset) { return *(uint32_t*)(base + offset); }
  void arm() {
    stores.clear();
    mprotect((void*)base, 4096, PROT_READ);
  }
  void disarm() { mprotect((void*)base, 4096, PROT_READ | PROT_WRITE); }

  static void on_fault(int, siginfo_t* si, void* ctx) {
    uint32_t a = (uint32_t)si->si_addr;
    if (!active || a < active->base || a >= active->base + 4096) {
      signal(SIGSEGV, SIG_DFL);  // a real fault: let it kill the test
      return;
    }
    pending = a;
    mprotect((void*)active->base, 4096, PROT_READ | PROT_WRITE);
    ((ucontext_t*)ctx)->uc_mcontext.gregs[REG_EFL] |= 0x100;  // trap after one instruction
  }
  static void on_step(int, siginfo_t*, void* ctx) {
    ((ucontext_t*)ctx)->uc_mcontext.gregs[REG_EFL] &= ~0x100;
    uint32_t a = pending & ~3u;
    active->stores.push_back({pending, *(uint32_t*)a, (fake::cr0 & kCr0Pg) != 0});
    mprotect((void*)active->base, 4096, PROT_READ);
  }
};

// Where the tests put the controllers' register windows: the i875's 4 KB
// window and the i9xx 16 KB-aligned one, both in the upper 2 GB.
constexpr uint32_t kI875Bar = 0xE7FF0000;
constexpr uint32_t kMchBar = 0xE7FE4000;

}  // namespace timing_test

// The configuration access of the chipset code, over the fake space.
extern "C" int32_t pci_conf_read(uint32_t bus, uint32_t dev, uint32_t fn, uint32_t reg,
                                 uint32_t len, uint32_t* value) {
  using timing_test::pci;
  if (pci.dead || bus != 0 || dev > 31 || fn > 7 || reg > 255 || !value) return -1;
  if (len != 1 && len != 2 && len != 4) return -1;
  *value = pci.get(dev, fn, reg, len);
  return 0;
}

extern "C" int32_t pci_conf_write(uint32_t bus, uint32_t dev, uint32_t fn, uint32_t reg,
                                  uint32_t len, uint32_t value) {
  using timing_test::pci;
  if (pci.dead || bus != 0 || dev > 31 || fn > 7 || reg > 255) return -1;
  if (len != 1 && len != 2 && len != 4) return -1;
  pci.writes.push_back({dev, fn, reg, value});
  if (pci.fns.count(pci.key(dev, fn))) pci.set(dev, fn, reg, len, value);
  return 0;
}
