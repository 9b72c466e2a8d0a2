// The boot loader's memory report: validated, compared with the BIOS's
// where that can be called, and put where the BIOS's answer goes.
#include "memmap/loader_map.h"

#include "hw/hw.h"
#include "memmap/memmap.h"

extern "C" {
int32_t loader_map_check;
}

namespace {

constexpr uint32_t kInt15 = 0x15;
constexpr uint32_t kIvtEnd = 0x500;      // the vector table and the BIOS data area
constexpr uint32_t kVgaStart = 0xA0000;  // 640 KB
constexpr uint32_t kRomStart = 0xC0000;  // adapter ROMs, then the BIOS
constexpr uint32_t kRealTop = 0x100000;
constexpr uint32_t kBaseKbMax = 640;
constexpr uint64_t kPhysLimit = 1ull << 52;
constexpr int32_t kMemszProbe = 3;
constexpr uint32_t kE88Max = 0xFFFF;  // INT 15h AH=88h answers in 16 bits

void take_loader_map() {
  const BootInfo& b = boot_info;
  uint32_t n = b.map_count <= (uint32_t)kE820Max ? b.map_count : kE820Max;
  for (uint32_t i = 0; i < n; i++) mem_info.e820_table[i] = b.map[i];
  mem_info.e820_count = n;
}

// The two sizes as the BIOS calls give them: KB above 1 MB.
void take_loader_sizes() {
  uint32_t kb = boot_info.flags & kMbInfoMem ? boot_info.mem_upper_kb : 0;
  mem_info.e801_kb = kb;
  mem_info.e88_kb = kb < kE88Max ? kb : kE88Max;
  mem_info.e820_count = 0;
}

}  // namespace

bool bios_looks_callable(uint32_t int15_vector, uint32_t base_kb) {
  uint32_t linear = (int15_vector >> 16) * 16 + (int15_vector & 0xFFFF);
  bool in_ram = linear >= kIvtEnd && linear < kVgaStart;
  bool in_rom = linear >= kRomStart && linear < kRealTop;
  return (in_ram || in_rom) && base_kb > 0 && base_kb <= kBaseKbMax;
}

bool loader_map_usable(const BootInfo& info) {
  if (!(info.flags & kMbInfoMap) || info.map_count == 0 || info.map_count > (uint32_t)kE820Max)
    return false;
  if (info.map_faults & kMapBadEntry) return false;
  for (uint32_t i = 0; i < info.map_count; i++) {
    const E820Entry& e = info.map[i];
    if (e.addr + e.size < e.addr || e.addr + e.size > kPhysLimit) return false;
  }
  E820Entry clean[kE820Max];
  int32_t n = clean_e820(info.map, (int32_t)info.map_count, clean, 0);
  for (int32_t i = 0; i < n; i++) {
    if (clean[i].type == kE820Ram) return true;
  }
  return false;
}

bool same_ram(const E820Entry* a, int32_t na, const E820Entry* b, int32_t nb) {
  E820Entry ca[kE820Max], cb[kE820Max];
  int32_t ma = clean_e820(a, na, ca, 0);
  int32_t mb = clean_e820(b, nb, cb, 0);
  int32_t i = 0, j = 0;
  for (;;) {
    while (i < ma && ca[i].type != kE820Ram) i++;
    while (j < mb && cb[j].type != kE820Ram) j++;
    if (i == ma || j == mb) return i == ma && j == mb;
    if (ca[i].addr != cb[j].addr || ca[i].size != cb[j].size) return false;
    i++;
    j++;
  }
}

extern "C" int32_t query_loader() {
  if (boot_info.source == kBootDirect) {
    loader_map_check = kMapNoLoader;
    return 0;
  }
  // After a UEFI start there is no real-mode BIOS, whatever low memory holds.
  bool bios = boot_info.source != kBootUefi &&
              bios_looks_callable(real_mode_vector(kInt15), bios_base_memory_kb());
  bool usable = loader_map_usable(boot_info);
  if (bios) {
    query_pcbios();
    if (!usable) {
      loader_map_check = kMapBiosUsed;
      return 1;
    }
    loader_map_check = same_ram(boot_info.map, (int32_t)boot_info.map_count, mem_info.e820_table,
                                (int32_t)mem_info.e820_count)
                           ? kMapAgrees
                           : kMapDiffers;
    take_loader_map();
    return 1;
  }
  if (usable) {
    take_loader_sizes();
    take_loader_map();
    loader_map_check = kMapLoaderOnly;
  } else if (boot_info.flags & kMbInfoMem) {
    take_loader_sizes();
    loader_map_check = kMapLoaderSizes;
  } else {
    take_loader_sizes();
    memsz_mode = kMemszProbe;
    loader_map_check = kMapProbed;
  }
  return 1;
}
