// The tester image read through its multiboot header.
#include "efi/tester_image.h"

#include "startup/run_places.h"

namespace {

constexpr uint32_t kMagic = 0x1BADB002;
constexpr uint32_t kAddressFields = 1u << 16;
constexpr uint32_t kSearch = 8192;  // the header lies in the first 8 KB
constexpr uint32_t kHeaderBytes = 32;

// Assembled byte by byte, lowest first, so the file needs no alignment in memory.
uint32_t word(const uint8_t* p) {
  return p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}

}  // namespace

bool read_tester_image(const uint8_t* file, uint32_t size, TesterImage& out) {
  for (uint32_t at = 0; at + kHeaderBytes <= size && at < kSearch; at += 4) {
    const uint8_t* h = file + at;
    uint32_t magic = word(h), flags = word(h + 4);
    // The three words must sum to 0 modulo 2^32; a chance match of the magic alone lets the search
    // go on.
    if (magic != kMagic || magic + flags + word(h + 8) != 0) continue;
    if (!(flags & kAddressFields)) return false;
    out = {word(h + 16), word(h + 20), word(h + 24), word(h + 28)};
    // In 64 bits a load address near 4 GB cannot wrap into a false match. copy_image relies on
    // load_end - load_addr being the file's exact size.
    uint64_t end = (uint64_t)out.load_addr + size;
    return word(h + 12) == out.load_addr + at && out.load_end == end &&
           out.bss_end >= out.load_end && out.entry >= out.load_addr && out.entry < out.load_end &&
           out.load_addr % 4096 == 0;
  }
  return false;
}

// The shift may be downward, as unsigned wrap-around cancels out: from 0x100000 to 0x80000 delta
// is 0xFFF80000, and an entry of 0x100020 becomes 0x80020.
TesterImage tester_image_at(const TesterImage& img, uint32_t load) {
  uint32_t delta = load - img.load_addr;
  return {load, img.load_end + delta, img.bss_end + delta, img.entry + delta};
}

bool tester_run_places(const TesterImage& img, const BootInfo& info, RunPlaces* out) {
  return choose_run_places(info.map, info.map_count, img.bss_end - img.load_addr, img.load_addr,
                           img.bss_end, out);
}
