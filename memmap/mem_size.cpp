// mem_size: the map of usable page ranges from the firmware's report, or
// from the probe, with the page totals and the default address limits.
#include "console/screen.h"
#include "memmap/loader_map.h"
#include "memmap/memmap.h"
#include "paging/segments.h"
#include "state/variables.h"

extern "C" {
int32_t firmware;
int32_t memsz_mode = 1;
uint32_t fw_e88_kb;
uint32_t fw_e801_kb;
int32_t e820_nr;
E820Entry fw_e820[kE820Max];
}

namespace {

constexpr int32_t kLabelRow = 10;
constexpr int32_t kLabelCol = 29;
constexpr int32_t kRsvdCol = 22;
constexpr uint32_t kPage = 4096;
constexpr uint64_t kVgaStart = 0xA0000;  // 640 KB: end of conventional memory
constexpr uint64_t kBiosEnd = 0xFFFFF;   // last byte of the adapter and BIOS area
constexpr uint64_t kMegabyte = 0x100000;
// A page number fills 32 bits: RAM above 16 TB cannot be named.
constexpr uint64_t kTopByte = (uint64_t)0xFFFFFFFF * kPage;

void copy_firmware_answer() {
  fw_e88_kb = mem_info.e88_kb;
  fw_e801_kb = mem_info.e801_kb;
  uint32_t n = mem_info.e820_count;
  if (n > (uint32_t)kE820Max) n = kE820Max;
  e820_nr = (int32_t)n;
  for (uint32_t i = 0; i < n; i++) fw_e820[i] = mem_info.e820_table[i];
}

// Appends the words of [start, end): the entry spans the pages they touch,
// and the bytes of its first and last page outside the range are its cut.
// The memory size counts the range's whole pages' worth of bytes.  A range
// that holds no whole word adds nothing.  Returns 0 when the table is full.
bool add_range(int32_t& count, uint64_t start, uint64_t end) {
  if (end > kTopByte) end = kTopByte;
  start = (start + 3) & ~(uint64_t)3;
  end &= ~(uint64_t)3;
  if (start >= end) return true;
  if (count >= kMaxMemmap) return false;
  uint64_t first = start / kPage;
  uint64_t last = (end + kPage - 1) / kPage;
  v->memmap[count].start_page = (uint32_t)first;
  v->memmap[count].end_page = (uint32_t)last;
  v->memmap_cut[count].head = (uint16_t)(start - first * kPage);
  v->memmap_cut[count].tail = (uint16_t)(last * kPage - end);
  v->mem_pages += (uint32_t)((end - start) / kPage);
  count++;
  return true;
}

// The status line names the map's source as the start-up note does: after a
// boot loader's start (a UEFI one included, whose map is the firmware's)
// the table or the sizes are the loader's, not the BIOS's.
bool from_loader_map() {
  return loader_map_check == kMapLoaderOnly || loader_map_check == kMapAgrees ||
         loader_map_check == kMapDiffers;
}

void build_firmware(int32_t all) {
  if (firmware == 1) {
    build_e820(all);
  } else if (firmware == 2) {
    build_linuxbios();
  }
}

}  // namespace

extern "C" {

void build_e820(int32_t all) {
  E820Entry clean[kE820Max];
  int32_t n = clean_e820(fw_e820, e820_nr, clean, all);
  if (n == 0) {
    build_e801_e88();
    return;
  }
  int32_t count = 0;
  for (int32_t i = 0; i < n; i++) {
    const E820Entry& e = clean[i];
    if (e.type != kE820Ram) {
      // Reserved ranges from kDeviceBase up are the BIOS ROM and the APIC and
      // chipset windows, not memory the machine lacks.
      if (e.addr < kDeviceBase) v->rsvd_pages += (uint32_t)(e.size / kPage);
      continue;
    }
    uint64_t start = e.addr;
    uint64_t end = e.addr + e.size;
    // Nothing between 640 KB and 1 MB is tested, whatever the map says.
    if (start > kVgaStart && start <= kBiosEnd) {
      if (end <= kBiosEnd) continue;
      start = kMegabyte;
    }
    if (end > kVgaStart && end <= kBiosEnd) end = kVgaStart;
    if (!add_range(count, start, end)) break;
  }
  v->memmap_count = count;
  static const char* const kLabels[2][2] = {{"e820-Std", "e820-All"}, {"Ldr-Std ", "Ldr-All "}};
  cprint(kLabelRow, kLabelCol, kLabels[from_loader_map()][all != 0]);
}

void build_linuxbios() {
  int32_t count = 0;
  int32_t n = e820_nr < kE820Max ? e820_nr : kE820Max;
  for (int32_t i = 0; i < n; i++) {
    const E820Entry& e = fw_e820[i];
    if (e.type != kE820Ram) continue;
    uint64_t end = e.addr + e.size;
    if (end < e.addr) end = ~(uint64_t)0;
    if (!add_range(count, e.addr, end)) break;
  }
  v->memmap_count = count;
  cprint(kLabelRow, kLabelCol, "LinuxBIOS");
}

void build_e801_e88() {
  uint32_t kb = fw_e801_kb;
  const char* label = "e801-Std";
  if (fw_e801_kb < fw_e88_kb) {
    kb = fw_e88_kb;
    label = "e88-Std ";
  }
  if (loader_map_check == kMapLoaderSizes) label = "Ldr-Size";
  // Both sizes count KB above 1 MB; below it the first 640 KB are RAM.
  v->memmap[0] = {0, (uint32_t)(kVgaStart / kPage)};
  v->memmap[1] = {(uint32_t)(kMegabyte / kPage), kb / 4 + (uint32_t)(kMegabyte / kPage)};
  v->mem_pages = kb / 4 + (uint32_t)(kVgaStart / kPage);
  v->memmap_count = 2;
  cprint(kLabelRow, kLabelCol, label);
}

void sort_memmap() {
  int32_t n = v->memmap_count;
  if (n > kMaxMemmap) n = kMaxMemmap;
  for (int32_t i = 1; i < n; i++) {
    MemRange e = v->memmap[i];
    MemCut c = v->memmap_cut[i];
    int32_t j = i;
    while (j > 0 && v->memmap[j - 1].start_page >= e.start_page) {
      v->memmap[j] = v->memmap[j - 1];
      v->memmap_cut[j] = v->memmap_cut[j - 1];
      j--;
    }
    v->memmap[j] = e;
    v->memmap_cut[j] = c;
  }
}

// The pages to test: the usable bytes of the map within the limits, in whole
// pages' worth per entry, and only those the processor reaches (below 4 GB
// without PAE, below its physical address width with it).
void adj_mem() {
  uint32_t pages = 0;
  uint32_t top = reach_pages();
  if (top > v->upper_limit) top = v->upper_limit;
  int32_t n = v->memmap_count;
  if (n > kMaxMemmap) n = kMaxMemmap;
  for (int32_t i = 0; i < n; i++) {
    const MemRange& m = v->memmap[i];
    uint32_t s = m.start_page > v->lower_limit ? m.start_page : v->lower_limit;
    uint32_t e = m.end_page < top ? m.end_page : top;
    if (e <= s) continue;
    uint64_t bytes = (uint64_t)(e - s) * kPage;
    if (s == m.start_page) bytes -= v->memmap_cut[i].head;
    if (e == m.end_page) bytes -= v->memmap_cut[i].tail;
    pages += (uint32_t)(bytes / kPage);
  }
  v->range_pages = pages;
}

void mem_size() {
  v->rsvd_pages = 0;
  v->mem_pages = 0;
  // Only firmware ranges off page boundaries make a cut.
  for (int32_t i = 0; i < kMaxMemmap; i++) v->memmap_cut[i] = MemCut{0, 0};
  if (e820_nr == 0 && fw_e801_kb == 0 && fw_e88_kb == 0) copy_firmware_answer();
  switch (memsz_mode) {
    case 1:
      build_firmware(0);
      break;
    case 2:
      build_firmware(1);
      break;
    case 3:
      mem_probe();
      cprint(kLabelRow, kLabelCol, " Probed ");
      break;
    default:
      break;
  }
  sort_memmap();
  cut_dma_keep();
  // The top of the map: the highest end, which is the last entry's end in
  // every map without overlaps.
  uint32_t top = 0;
  int32_t n = v->memmap_count;
  if (n > kMaxMemmap) n = kMaxMemmap;
  for (int32_t i = 0; i < n; i++) {
    if (v->memmap[i].end_page > top) top = v->memmap[i].end_page;
  }
  v->lower_limit = 0;
  v->upper_limit = top;
  adj_mem();
  aprint(kLabelRow, kRsvdCol, v->rsvd_pages);
}

}  // extern "C"
