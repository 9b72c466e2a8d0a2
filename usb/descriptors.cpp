// Configuration descriptor parsing: a walk over descriptors whose lengths
// are checked against what was read, looking for the first interface the
// tester has a driver for.
#include "usb/descriptors.h"

namespace {

constexpr uint8_t kSubBoot = 1, kProtoKeyboard = 1;
constexpr uint8_t kSubScsi = 6, kProtoBulkOnly = 0x50;
constexpr uint16_t kMpsMask = 0x7FF;

uint16_t le16(const uint8_t* p) { return (uint16_t)(p[0] | p[1] << 8); }

UsbFunction function_of(uint8_t cls, uint8_t sub, uint8_t proto) {
  if (cls == kClassHub) return kFnHub;
  if (cls == kClassHid && sub == kSubBoot && proto == kProtoKeyboard) return kFnKeyboard;
  if (cls == kClassMsd && sub == kSubScsi && proto == kProtoBulkOnly) return kFnMsd;
  return kFnNone;
}

bool complete(const UsbFound& f) {
  if (f.fn == kFnMsd) return f.in.addr && f.out.addr;
  return f.fn != kFnNone && f.in.addr;
}

// Takes an endpoint the function needs; ignores the rest.
void take_endpoint(UsbFound& f, const uint8_t* e) {
  UsbEndpoint ep{e[2], (uint8_t)(e[3] & 3), (uint16_t)(le16(e + 4) & kMpsMask), e[6]};
  if ((ep.addr & 0x0F) == 0 || ep.mps == 0) return;
  bool in = ep.addr & 0x80;
  if (f.fn == kFnMsd) {
    if (ep.attr != kEpBulk) return;
    UsbEndpoint& slot = in ? f.in : f.out;
    if (!slot.addr) slot = ep;
  } else if (in && ep.attr == kEpInterrupt && !f.in.addr) {
    f.in = ep;
  }
}

}  // namespace

bool usb_parse_config(const uint8_t* d, uint32_t len, uint8_t dev_class, UsbFound* out) {
  *out = UsbFound{};
  if (len < 9 || d[0] < 9 || d[1] != kDescConfig) return false;
  uint32_t total = le16(d + 2);
  if (total > len) total = len;
  UsbFound cur{};
  for (uint32_t at = d[0]; at + 2 <= total;) {
    const uint8_t* p = d + at;
    uint8_t n = p[0];
    // A descriptor shorter than its own header, or reaching past the end,
    // ends the walk: nothing after it can be placed.
    if (n < 2 || at + n > total) break;
    if (p[1] == kDescInterface && n >= 9) {
      if (complete(cur)) break;
      cur = UsbFound{};
      // Only the default setting of an interface is used.
      if (p[3] == 0) {
        uint8_t cls = dev_class == kClassHub ? kClassHub : p[5];
        cur.fn = function_of(cls, p[6], p[7]);
        cur.iface = p[2];
      }
    } else if (p[1] == kDescEndpoint && n >= 7 && cur.fn != kFnNone) {
      take_endpoint(cur, p);
    }
    at += n;
  }
  if (!complete(cur)) return false;
  cur.config = d[5];
  *out = cur;
  return true;
}
