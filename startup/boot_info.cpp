// The copy of a boot loader's information into the image: the first C++
// that runs after a multiboot start.
#include "startup/boot_info.h"

#include "startup/image_symbols.h"
#include "startup/run_places.h"

extern "C" {
// Initialised data, not the zero-initialised area: the entry code clears
// that after this record is filled.
__attribute__((section(".data.boot_info"))) BootInfo boot_info = {};
}

namespace {

// A loader's map entry: its size field counts the bytes after itself, at
// least the 20 of the descriptor; larger entries carry more we skip.
constexpr uint32_t kMapEntryMin = 20;

void take_cmdline(uint32_t addr, BootInfo& out) {
  if (addr == 0) return;
  const volatile char* line = (const volatile char*)addr;
  uint32_t n = 0;
  // An address near the top of the 32-bit space ends the line at the wrap.
  while (n < kCmdlineMax - 1 && addr + n >= addr && line[n]) {
    out.cmdline[n] = line[n];
    n++;
  }
  out.cmdline_cut = n == kCmdlineMax - 1 && line[n] != 0;
  out.cmdline[n] = 0;
  out.cmdline_len = n;
}

void take_map(uint32_t addr, uint32_t length, BootInfo& out) {
  uint32_t offset = 0;
  while (offset < length && length - offset >= 4 + kMapEntryMin) {
    if (out.map_count == (uint32_t)kE820Max) {
      out.map_faults |= kMapCut;
      return;
    }
    const volatile uint8_t* entry = (const volatile uint8_t*)(addr + offset);
    uint32_t size = *(const volatile uint32_t*)entry;
    // The entry must lie within the length the loader gave.
    if (size < kMapEntryMin || size > length - offset - 4) {
      out.map_faults |= kMapBadEntry;
      return;
    }
    E820Entry& e = out.map[out.map_count++];
    e.addr = *(const volatile uint64_t*)(entry + 4);
    e.size = *(const volatile uint64_t*)(entry + 12);
    e.type = *(const volatile uint32_t*)(entry + 20);
    offset += 4 + size;
  }
}

// The loader's run places are taken only when they keep to the record's
// own map, seen from where the image is now (its first move leaves this
// place); else they are chosen again from that map, and without a place
// there the image runs where a BIOS start runs it.
void take_places(BootInfo& out) {
  uint32_t size = image_size(), here = image_start();
  if (run_places_fit(out.map, out.map_count, size, here, here + size, out.places)) return;
  choose_run_places(out.map, out.map_count, size, here, here + size, &out.places);
}

// The UEFI loader's record, byte by byte (no library copy runs this
// early), then its counts held to the room: whatever the record says, the
// tester reads nothing beyond its own table and line.
void take_uefi(uint32_t info, BootInfo& out) {
  const volatile uint8_t* from = (const volatile uint8_t*)info;
  uint8_t* to = (uint8_t*)&out;
  for (uint32_t i = 0; i < sizeof(BootInfo); i++) to[i] = from[i];
  out.source = kBootUefi;
  if (out.map_count > (uint32_t)kE820Max) {
    out.map_count = kE820Max;
    out.map_faults |= kMapCut;
  }
  if (out.cmdline_len > kCmdlineMax - 1) out.cmdline_len = kCmdlineMax - 1;
  out.cmdline[out.cmdline_len] = 0;
  if (out.size != sizeof(BootInfo)) {
    out.size = 0;
    out.smbios_lo = out.smbios_hi = out.smbios3_lo = out.smbios3_hi = 0;
  }
  take_places(out);
}

}  // namespace

void take_multiboot(uint32_t magic, uint32_t info) {
  BootInfo& out = boot_info;
  out = BootInfo{};
  if (magic == kUefiMagic && info != 0) return take_uefi(info, out);
  out.source = magic == kMultibootMagic ? kBootMultiboot : kBootBadMagic;
  if (magic != kMultibootMagic || info == 0) return;
  const volatile MultibootInfo* mbi = (const volatile MultibootInfo*)info;
  out.flags = mbi->flags;
  if (out.flags & kMbInfoMem) {
    out.mem_lower_kb = mbi->mem_lower;
    out.mem_upper_kb = mbi->mem_upper;
  }
  if (out.flags & kMbInfoCmdline) take_cmdline(mbi->cmdline, out);
  if (out.flags & kMbInfoMap) take_map(mbi->mmap_addr, mbi->mmap_length, out);
}
