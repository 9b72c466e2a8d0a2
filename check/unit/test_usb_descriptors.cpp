// Configuration descriptors as devices send them, sound and damaged: the
// parser finds the function the tester drives, or nothing, and never reads
// past what was received.
#include <gtest/gtest.h>
#include <sys/mman.h>

#include <cstring>
#include <vector>

#include "usb/descriptors.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Puts a nine-byte configuration header before the parts and fills in its total length, low byte
// first. By default that is the true size: the keyboard's 9 + 9 + 9 + 7 gives 34. A total of 0 or
// more is written as given, so that a case can claim too little or too much.
Bytes config(std::initializer_list<Bytes> parts, int total = -1) {
  Bytes d = {9, kDescConfig, 0, 0, 1, 7, 0, 0x80, 50};
  for (const Bytes& p : parts) d.insert(d.end(), p.begin(), p.end());
  uint32_t n = total < 0 ? (uint32_t)d.size() : (uint32_t)total;
  d[2] = (uint8_t)n;
  d[3] = (uint8_t)(n >> 8);
  return d;
}

// The endpoint count is fixed at 1, even for storage with its two endpoints, so the cases also
// require that the parser does not stop at that count.
Bytes iface(uint8_t num, uint8_t cls, uint8_t sub, uint8_t proto, uint8_t alt = 0) {
  return {9, kDescInterface, num, alt, 1, cls, sub, proto, 0};
}
Bytes ep(uint8_t addr, uint8_t attr, uint16_t mps, uint8_t interval = 10) {
  return {7, kDescEndpoint, addr, attr, (uint8_t)mps, (uint8_t)(mps >> 8), interval};
}
// Lies between interface and endpoint, as keyboards send it, so the parser has to step over a
// descriptor it does not need by its length byte.
const Bytes kHidClass = {9, 0x21, 0x11, 0x01, 0, 1, 0x22, 63, 0};

// These two must stay above kCases, which copies them: objects in one file are initialized in the
// order they are defined.
const Bytes kKeyboard = config({iface(0, 3, 1, 1), kHidClass, ep(0x81, 3, 8)});
const Bytes kStorage = config({iface(0, 8, 6, 0x50), ep(0x81, 2, 512), ep(0x02, 2, 512)});

// With kFnNone the endpoint and interface values are not compared, and the cases leave them 0.
struct Case {
  const char* what;
  Bytes bytes;
  uint8_t dev_class;
  UsbFunction fn;  // kFnNone: nothing found
  uint8_t in, out, iface;
};

// Most damaged cases change one thing in a sound descriptor. With a total of 20, for example,
// header and interface end at byte 18 and the endpoint would need bytes up to 25, so it does not
// count.
const Case kCases[] = {
    {"boot keyboard", kKeyboard, 0, kFnKeyboard, 0x81, 0, 0},
    {"storage", kStorage, 0, kFnMsd, 0x81, 0x02, 0},
    {"hub by its device class", config({iface(0, 0, 0, 0), ep(0x81, 3, 1, 255)}), kClassHub, kFnHub,
     0x81, 0, 0},
    {"hub by its interface", config({iface(0, 9, 0, 0), ep(0x81, 3, 1)}), 0, kFnHub, 0x81, 0, 0},
    {"a mouse is not a keyboard", config({iface(0, 3, 1, 2), ep(0x81, 3, 4)}), 0, kFnNone, 0, 0, 0},
    {"a report-protocol keyboard without boot support", config({iface(0, 3, 0, 0), ep(0x81, 3, 8)}),
     0, kFnNone, 0, 0, 0},
    {"keyboard as the second interface of a composite device",
     config({iface(0, 3, 1, 2), ep(0x81, 3, 4), iface(1, 3, 1, 1), ep(0x82, 3, 8)}), 0, kFnKeyboard,
     0x82, 0, 1},
    {"alternate settings are not used", config({iface(0, 3, 1, 1, 1), ep(0x81, 3, 8)}), 0, kFnNone,
     0, 0, 0},
    {"storage with one bulk endpoint only", config({iface(0, 8, 6, 0x50), ep(0x81, 2, 512)}), 0,
     kFnNone, 0, 0, 0},
    {"storage over the UAS protocol",
     config({iface(0, 8, 6, 0x62), ep(0x81, 2, 512), ep(0x02, 2, 512)}), 0, kFnNone, 0, 0, 0},
    {"interrupt OUT endpoint is not the keyboard's", config({iface(0, 3, 1, 1), ep(0x01, 3, 8)}), 0,
     kFnNone, 0, 0, 0},
    {"endpoint 0 named in an endpoint descriptor", config({iface(0, 3, 1, 1), ep(0x80, 3, 8)}), 0,
     kFnNone, 0, 0, 0},
    {"packet size 0", config({iface(0, 3, 1, 1), ep(0x81, 3, 0)}), 0, kFnNone, 0, 0, 0},
    {"a zero-length descriptor ends the walk",
     config({iface(0, 3, 1, 1), {0, 0x21, 0, 0}, ep(0x81, 3, 8)}), 0, kFnNone, 0, 0, 0},
    {"a descriptor reaching past the total",
     config({iface(0, 3, 1, 1), {200, kDescEndpoint, 0x81, 3, 8, 0, 10}}), 0, kFnNone, 0, 0, 0},
    {"total shorter than the endpoint", config({iface(0, 3, 1, 1), ep(0x81, 3, 8)}, 20), 0, kFnNone,
     0, 0, 0},
    {"total far beyond what was read", config({iface(0, 3, 1, 1), ep(0x81, 3, 8)}, 0xFFFF), 0,
     kFnKeyboard, 0x81, 0, 0},
    {"short interface descriptor", config({{5, kDescInterface, 0, 0, 1}, ep(0x81, 3, 8)}), 0,
     kFnNone, 0, 0, 0},
    {"not a configuration descriptor",
     {9, kDescDevice, 9, 0, 1, 1, 0, 0x80, 50},
     0,
     kFnNone,
     0,
     0,
     0},
    {"header shorter than nine bytes", {4, kDescConfig, 4, 0}, 0, kFnNone, 0, 0, 0},
    {"empty", {}, 0, kFnNone, 0, 0, 0},
};

TEST(UsbDescriptors, FindsTheDrivenFunctionOrNothing) {
  for (const Case& c : kCases) {
    UsbFound f;
    bool found = usb_parse_config(c.bytes.data(), (uint32_t)c.bytes.size(), c.dev_class, &f);
    EXPECT_EQ(found, c.fn != kFnNone) << c.what;
    // Checked on a miss too: the result must then still say kFnNone.
    EXPECT_EQ(f.fn, c.fn) << c.what;
    if (!found) continue;
    EXPECT_EQ(f.in.addr, c.in) << c.what;
    EXPECT_EQ(f.out.addr, c.out) << c.what;
    EXPECT_EQ(f.iface, c.iface) << c.what;
    EXPECT_EQ(f.config, 7) << c.what;  // the header's bConfigurationValue
  }
}

// The OUT endpoint comes first here, unlike in kStorage, so the two must be told apart by the
// direction bit 0x80 of the address and not by their order.
TEST(UsbDescriptors, KeepsTheEndpointsFields) {
  UsbFound f;
  Bytes d = config({iface(0, 8, 6, 0x50), ep(0x02, 2, 0x1200), ep(0x83, 2, 64)});
  ASSERT_TRUE(usb_parse_config(d.data(), (uint32_t)d.size(), 0, &f));
  // Bits 11-12 of the packet size are the high-speed extra transactions.
  EXPECT_EQ(f.out.mps, 0x200);
  EXPECT_EQ(f.in.mps, 64);
  EXPECT_EQ(f.in.attr, kEpBulk);
}

// Every cut of a sound descriptor, its last byte just before an unmapped
// page: the parser reads nothing beyond the length it is given.
TEST(UsbDescriptors, ReadsNothingPastWhatWasReceived) {
  // The second page allows no access, so a read even one byte too far ends the test with a fault.
  uint8_t* two =
      (uint8_t*)mmap(nullptr, 8192, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(two, MAP_FAILED);
  ASSERT_EQ(mprotect(two + 4096, 4096, PROT_NONE), 0);
  for (const Bytes* whole : {&kKeyboard, &kStorage}) {
    // At n = 0 the pointer is the first byte of the closed page, so the parser may not read even
    // the length byte.
    for (uint32_t n = 0; n <= whole->size(); n++) {
      uint8_t* at = two + 4096 - n;
      memcpy(at, whole->data(), n);
      UsbFound f;
      bool found = usb_parse_config(at, n, 0, &f);
      // Only the full length succeeds, since the last endpoint is needed in both: 33 of the
      // keyboard's 34 bytes lack just its interval byte, and that is already a miss.
      EXPECT_EQ(found, n == whole->size()) << n;
    }
  }
  munmap(two, 8192);
}

}  // namespace
