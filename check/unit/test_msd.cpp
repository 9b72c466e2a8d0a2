// Bulk-only transport and the SCSI block commands against a stick that
// answers well, and one that lies, stalls or is not a disk at all.
#include <gtest/gtest.h>

#include "fake_stick.h"

namespace {

// Each test gets a fresh 64-block stick, reached through the global pointer stick, which has to
// point at dev before msd_open is called.
struct MsdTest : ::testing::Test {
  FakeStick dev{64};
  MsdDisk disk;
  void SetUp() override {
    stick = &dev;
    sticks.clear();
  }
  // dev dies with the fixture, so the pointer must not outlive it.
  void TearDown() override { stick = nullptr; }
};

TEST_F(MsdTest, OpensReadsAndWritesBlocks) {
  dev.not_ready = 2;  // a unit attention or two after the attach
  ASSERT_TRUE(msd_open(kStickInterface, disk));
  EXPECT_EQ(disk.blocks, 64u);
  uint8_t out[2 * 512], in[2 * 512] = {};
  // Neighbouring bytes differ by 7 modulo 256 (1, 8, 15...), so a dropped or shifted byte shows in
  // the compare.
  for (uint32_t i = 0; i < sizeof out; i++) out[i] = (uint8_t)(i * 7 + 1);
  // Blocks 62 and 63 are the last of 64: the transfer ends exactly at the disk's end and must
  // still be accepted.
  EXPECT_EQ(msd_write(disk, 62, 2, out), kMsdOk);
  EXPECT_EQ(dev.written, (std::vector<uint32_t>{62, 63}));
  EXPECT_EQ(memcmp(&dev.disk[62 * 512], out, sizeof out), 0);
  EXPECT_EQ(msd_read(disk, 62, 2, in), kMsdOk);
  EXPECT_EQ(memcmp(in, out, sizeof out), 0);
  EXPECT_EQ(dev.resets, 0);
}

TEST_F(MsdTest, AsksNothingOutsideTheDiskOrBeyondOneCommand) {
  ASSERT_TRUE(msd_open(kStickInterface, disk));
  uint8_t buf[9 * 512] = {};
  // Opening sends commands of its own, so the count is taken after it; an unchanged count shows
  // each refusal came before anything was sent.
  int before = dev.commands;
  EXPECT_EQ(msd_write(disk, 63, 2, buf), kMsdRefused);
  // In 32 bits 0xFFFFFFFF + 1 wraps to 0, so a bound check on the plain sum would let this
  // through.
  EXPECT_EQ(msd_write(disk, 0xFFFFFFFF, 1, buf), kMsdRefused);
  EXPECT_EQ(msd_read(disk, 0, 0, buf), kMsdRefused);
  EXPECT_EQ(msd_read(disk, 0, kMsdMaxBlocks + 1, buf), kMsdRefused);
  EXPECT_EQ(dev.commands, before);
  EXPECT_TRUE(dev.written.empty());
}

// Each lie spoils one read; the transport is reset where it can no longer
// be trusted, and the next command works again.
TEST_F(MsdTest, HostileStatusesFailTheCommandAndTheNextOneWorks) {
  struct Case {
    const char* name;
    int FakeStick::*knob;
    MsdResult want;
    bool reset;
  } cases[] = {
      {"short status", &FakeStick::short_csw, kMsdBroken, true},
      {"wrong tag", &FakeStick::wrong_tag, kMsdBroken, true},
      {"bad signature", &FakeStick::bad_signature, kMsdBroken, true},
      {"residue beyond the transfer", &FakeStick::huge_residue, kMsdBroken, true},
      {"residue that disagrees", &FakeStick::residue_lie, kMsdBroken, true},
      {"short data, passed status", &FakeStick::short_data, kMsdBroken, true},
      {"phase error", &FakeStick::phase_error, kMsdBroken, true},
      {"stalled data stage", &FakeStick::stall_data, kMsdFailed, false},
      {"status stalled once", &FakeStick::stall_csw, kMsdOk, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Assigning in place clears knobs and counters but keeps the address, so stick stays valid.
    dev = FakeStick(64);
    dev.disk[5 * 512] = 0xA5;
    ASSERT_TRUE(msd_open(kStickInterface, disk));
    // Set only after the open, so the fault hits the read. The test never clears it: the second
    // read counts on the fake having spent it.
    dev.*c.knob = 1;
    uint8_t buf[512] = {};
    EXPECT_EQ(msd_read(disk, 5, 1, buf), c.want);
    EXPECT_EQ(dev.resets, c.reset ? 1 : 0);
    if (c.knob == &FakeStick::stall_data || c.knob == &FakeStick::stall_csw) {
      EXPECT_GE(dev.clears, 1);
    }
    // The first read may already have delivered 0xA5; clearing it makes the second read prove
    // itself.
    buf[0] = 0;
    EXPECT_EQ(msd_read(disk, 5, 1, buf), kMsdOk);
    EXPECT_EQ(buf[0], 0xA5);
  }
}

TEST_F(MsdTest, RefusesWhatIsNotA512ByteDisk) {
  struct Case {
    const char* name;
    void (*set)(FakeStick&);
  } cases[] = {
      {"a CD drive", [](FakeStick& s) { s.type = 5; }},
      {"2048-byte blocks", [](FakeStick& s) { s.block = 2048; }},
      {"capacity beyond READ CAPACITY(10)", [](FakeStick& s) { s.last_lba = 0xFFFFFFFF; }},
      {"never ready", [](FakeStick& s) { s.not_ready = 1000; }},
      {"a broken inquiry", [](FakeStick& s) { s.phase_error = 1; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    dev = FakeStick(64);
    // Applied before the open, since here the open itself must fail.
    c.set(dev);
    EXPECT_FALSE(msd_open(kStickInterface, disk));
    uint8_t buf[512] = {};
    // disk is shared by all cases, so a failed open must leave it refusing writes.
    EXPECT_EQ(msd_write(disk, 0, 1, buf), kMsdRefused);
    EXPECT_TRUE(dev.written.empty());
  }
}

TEST_F(MsdTest, AGoneDeviceIsNoDisk) {
  stick = nullptr;
  EXPECT_FALSE(msd_open(kStickInterface, disk));
}

}  // namespace
