// Configuration access: mechanism detection and the port sequences of both
// mechanisms, against the configuration space fake.
#include <gtest/gtest.h>

#include <vector>

#include "chipset/pci.h"
#include "fakes/fake_hw.h"
#include "fakes/fake_pci.h"

namespace fake {
// Lets whole vectors of accesses be compared. It has to be in PortAccess's own namespace to be
// found from inside the standard library and googletest.
bool operator==(const PortAccess& a, const PortAccess& b) {
  return a.write == b.write && a.port == b.port && a.value == b.value && a.size == b.size;
}
// googletest finds this by its name and prints a failed access as "out1 cf8 f4": direction and
// size, port, value.
void PrintTo(const PortAccess& a, std::ostream* os) {
  *os << (a.write ? "out" : "in") << a.size << " " << std::hex << a.port << " " << a.value;
}
}  // namespace fake

namespace {

using fake::PortAccess;

// Builds an expected write; in rd below, the value is what the port is expected to return.
PortAccess wr(uint16_t port, uint32_t value, int size) { return {true, port, value, size}; }
PortAccess rd(uint16_t port, uint32_t value, int size) { return {false, port, value, size}; }

class Pci : public ::testing::Test {
 protected:
  void SetUp() override {
    fake::reset();
    pci_mech = 0;
  }
  // Sets up a machine that answers to mechanism 1, 2 or, with 0, neither. Finding it is left to
  // the test: until pci_init has run, pci_mech stays 0. Device 0x18 is there because it lies above
  // the 15 that mechanism 2 can reach.
  void machine(int mech) {
    fake::pci_reset(mech);
    fake::pci_host_bridge(0x8086, 0x2578);
    fake::pci_set(0, 0, 0, 0x0E, 1, 0x80);  // header type: multi-function
    fake::pci_set(0, 0x18, 3, 0x44, 4, 0x12345678);
    fake::pci_set(1, 5, 2, 0x40, 4, 0xA1B2C3D4);
  }
};

// The bridge is present and would answer, so the failure comes from pci_mech alone. A failed read
// leaves the caller's variable as it was.
TEST_F(Pci, NothingBeforeInit) {
  machine(1);
  uint32_t v = 7;
  EXPECT_EQ(pci_conf_read(0, 0, 0, 0, 2, &v), -1);
  EXPECT_EQ(v, 7u);
  EXPECT_EQ(pci_conf_write(0, 0, 0, 0x40, 4, 1), -1);
  EXPECT_TRUE(fake::log.empty());
}

TEST_F(Pci, Mechanism1FoundAndPortsRestored) {
  machine(1);
  // Odd values on both registers, so a restore that is left out or writes a fixed value shows.
  fake::pci.config_address = 0x80001234;
  fake::pci.control = 0x5A;
  ASSERT_EQ(pci_init(), 0);
  EXPECT_EQ(pci_mech, 1);
  EXPECT_EQ(fake::pci.config_address, 0x80001234u);
  EXPECT_EQ(fake::pci.control, 0x5A);
  // The probe saves both registers, checks that 0xCF8 keeps a written 0x80000000, and then reads
  // the class at 0xCFE, the upper half of register 8. 0x0600 is a host bridge. The old values go
  // back in reverse order.
  const std::vector<PortAccess> expect = {
      rd(0xCFB, 0x5A, 1),       wr(0xCFB, 0x01, 1),       rd(0xCF8, 0x80001234, 4),
      wr(0xCF8, 0x80000000, 4), rd(0xCF8, 0x80000000, 4), wr(0xCF8, 0x80000008, 4),
      rd(0xCFE, 0x0600, 2),     wr(0xCF8, 0x80001234, 4), wr(0xCFB, 0x5A, 1)};
  EXPECT_EQ(fake::log, expect);
}

TEST_F(Pci, Mechanism2FoundWhenMechanism1DoesNotLatch) {
  machine(2);
  ASSERT_EQ(pci_init(), 0);
  EXPECT_EQ(pci_mech, 2);
  uint32_t v = 0;
  EXPECT_EQ(pci_conf_read(0, 0, 0, 0x02, 2, &v), 0);
  EXPECT_EQ(v, 0x2578u);
}

TEST_F(Pci, NoHostBridgeMeansNoAccess) {
  for (int mech : {1, 2}) {
    machine(mech);
    // Overwrites the bridge's class, so the ports work but the device at 0:0.0 is not what the
    // probe looks for.
    fake::pci_set(0, 0, 0, 0x0A, 2, 0x0300);  // a display controller at 0:0.0
    pci_mech = 0;
    EXPECT_EQ(pci_init(), -1) << mech;
    EXPECT_EQ(pci_mech, 0);
    if (mech == 1) {  // mechanism 2 was still probed after the latch worked
      bool probed2 = false;
      // 0xCFA takes the bus number under mechanism 2 and plays no part in mechanism 1, so a write
      // there proves the second probe ran.
      for (auto& a : fake::log) probed2 |= a.write && a.port == 0xCFA;
      EXPECT_TRUE(probed2);
    }
    uint32_t v = 9;
    fake::log.clear();
    EXPECT_EQ(pci_conf_read(0, 0, 0, 0, 2, &v), -1);
    EXPECT_EQ(v, 9u);
    EXPECT_TRUE(fake::log.empty());
  }
  machine(0);
  EXPECT_EQ(pci_init(), -1);
}

// The address is 0x80000000 + bus << 16 + device << 11 + function << 8 + the register without its
// two low bits: 0:18.3 register 0x44 gives 0x8000C344. The low bits pick the data port instead,
// from 0xCFC up: both of them for a byte, only bit 1 for a word, none for four bytes.
TEST_F(Pci, Mechanism1Lanes) {
  machine(1);
  ASSERT_EQ(pci_init(), 0);
  struct Case {
    uint32_t bus, dev, fn, reg, len;
    uint32_t address;
    uint16_t port;
    uint32_t value;
  } cases[] = {
      {0, 0, 0, 0x0E, 1, 0x8000000C, 0xCFE, 0x80},
      {0, 0x18, 3, 0x44, 4, 0x8000C344, 0xCFC, 0x12345678},
      {0, 0x18, 3, 0x47, 4, 0x8000C344, 0xCFC, 0x12345678},  // low bits ignored
      {0, 0x18, 3, 0x45, 2, 0x8000C344, 0xCFC, 0x5678},      // odd: lane (reg & 2)
      {0, 0x18, 3, 0x46, 2, 0x8000C344, 0xCFE, 0x1234},
      {1, 5, 2, 0x43, 1, 0x80012A40, 0xCFF, 0xA1},
  };
  for (const Case& c : cases) {
    fake::log.clear();
    uint32_t v = 0xDEAD;
    EXPECT_EQ(pci_conf_read(c.bus, c.dev, c.fn, c.reg, c.len, &v), 0);
    EXPECT_EQ(v, c.value) << std::hex << c.reg;
    const std::vector<PortAccess> expect = {wr(0xCF8, c.address, 4),
                                            rd(c.port, c.value, (int)c.len)};
    EXPECT_EQ(fake::log, expect) << std::hex << c.reg;
  }
  fake::log.clear();
  EXPECT_EQ(pci_conf_write(1, 5, 2, 0x41, 1, 0x1FF), 0);
  EXPECT_EQ(pci_conf_write(1, 5, 2, 0x42, 2, 0xABCD9876), 0);
  // Starting from 0xA1B2C3D4, the byte at 0x41 becomes FF and the upper word 0x9876. Bits of the
  // value beyond the given length are dropped and the neighbouring bytes stay.
  EXPECT_EQ(fake::pci_get(1, 5, 2, 0x40, 4), 0x9876FFD4u);
  const std::vector<PortAccess> expect = {wr(0xCF8, 0x80012A40, 4), wr(0xCFD, 0xFF, 1),
                                          wr(0xCF8, 0x80012A40, 4), wr(0xCFE, 0x9876, 2)};
  EXPECT_EQ(fake::log, expect);
}

// 0xF4 opens the window as 0xF0 + function 2 << 1, 0xCFA takes the bus, and the data port is
// 0xC000 + device << 8 + register, here 0xC541. Unlike mechanism 1, the odd register is used as it
// is. Writing 0 to 0xCF8 closes the window after each access.
TEST_F(Pci, Mechanism2Window) {
  machine(2);
  ASSERT_EQ(pci_init(), 0);
  fake::log.clear();
  uint32_t v = 0;
  EXPECT_EQ(pci_conf_read(1, 5, 2, 0x41, 2, &v), 0);
  EXPECT_EQ(v, 0xB2C3u);
  EXPECT_EQ(pci_conf_write(1, 5, 2, 0x40, 4, 0x01020304), 0);
  EXPECT_EQ(fake::pci_get(1, 5, 2, 0x40, 4), 0x01020304u);
  const std::vector<PortAccess> expect = {
      wr(0xCF8, 0xF4, 1), wr(0xCFA, 1, 1), rd(0xC541, 0xB2C3, 2),     wr(0xCF8, 0, 1),
      wr(0xCF8, 0xF4, 1), wr(0xCFA, 1, 1), wr(0xC540, 0x01020304, 4), wr(0xCF8, 0, 1)};
  EXPECT_EQ(fake::log, expect);
  // Devices above 15 have no window under mechanism 2.
  fake::log.clear();
  EXPECT_EQ(pci_conf_read(0, 0x18, 3, 0x44, 4, &v), -1);
  EXPECT_EQ(pci_conf_write(0, 0x18, 3, 0x44, 4, 0), -1);
  EXPECT_TRUE(fake::log.empty());
}

// Each case goes just past one limit: bus 255, device 31, function 7, register 255, and lengths of
// 1, 2 or 4.
TEST_F(Pci, BadArgumentsFail) {
  for (int mech : {1, 2}) {
    machine(mech);
    ASSERT_EQ(pci_init(), 0);
    struct Case {
      uint32_t bus, dev, fn, reg, len;
    } cases[] = {{256, 0, 0, 0, 4}, {0, 32, 0, 0, 4}, {0, 0, 8, 0, 4},
                 {0, 0, 0, 256, 4}, {0, 0, 0, 0, 3},  {0, 0, 0, 0, 0}};
    for (const Case& c : cases) {
      uint32_t v = 0x55;
      fake::log.clear();
      EXPECT_EQ(pci_conf_read(c.bus, c.dev, c.fn, c.reg, c.len, &v), -1);
      EXPECT_EQ(pci_conf_write(c.bus, c.dev, c.fn, c.reg, c.len, 0), -1);
      EXPECT_EQ(v, 0x55u);
      // Selecting a device before the length is refused is allowed; touching a data port is not.
      for (auto& a : fake::log) EXPECT_TRUE(a.port == 0xCF8 || a.port == 0xCFA);
    }
    EXPECT_EQ(pci_conf_read(0, 0, 0, 0, 4, nullptr), -1);
    // A bad length under mechanism 2 still closes the window.
    fake::log.clear();
    uint32_t v = 0;
    EXPECT_EQ(pci_conf_read(0, 0, 0, 0, 3, &v), -1);
    if (mech == 2) {
      ASSERT_FALSE(fake::log.empty());
      // A window left open would keep ports from 0xC000 up mapped to configuration space, so the
      // closing write has to come on the failing path too.
      EXPECT_EQ(fake::log.back(), wr(0xCF8, 0, 1));
      EXPECT_EQ(fake::pci.enable, 0);
    }
  }
}

// A read of an empty slot succeeds and returns all ones. Callers must look for 0xFFFF as the
// vendor themselves, since the return value does not tell them.
TEST_F(Pci, AbsentDeviceReadsWhatTheBusDelivers) {
  machine(1);
  ASSERT_EQ(pci_init(), 0);
  uint32_t v = 0;
  EXPECT_EQ(pci_conf_read(0, 7, 0, 0, 2, &v), 0);
  EXPECT_EQ(v, 0xFFFFu);
}

}  // namespace
