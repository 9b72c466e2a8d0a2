// The hand-over record of a start through a boot loader: what the loader
// told the image (its memory sizes and map, the command line), copied into
// the image before anything else runs, so that it travels with every move.
// A start from the floppy or from DOS leaves it empty.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "startup/layout.h"
#include "startup/mem_info.h"
#include "startup/run_places.h"

constexpr uint32_t kMultibootMagic = 0x2BADB002;  // EAX from a multiboot loader
// EAX from the UEFI loader, kUefiMagic (startup/layout.h), hands over a
// whole BootInfo at EBX.
// The loader's flags word: which of its fields hold something.
constexpr uint32_t kMbInfoMem = 1u << 0;      // mem_lower, mem_upper
constexpr uint32_t kMbInfoCmdline = 1u << 2;  // cmdline
constexpr uint32_t kMbInfoMap = 1u << 6;      // mmap_length, mmap_addr
// Room for the command line, its closing NUL included.  A longer line is
// cut there; the rest is never read.
constexpr uint32_t kCmdlineMax = 2048;

enum BootSource : uint32_t {
  kBootDirect = 0,     // floppy, DOS: the BIOS is asked
  kBootMultiboot = 1,  // a multiboot loader, magic right
  kBootBadMagic = 2,   // entered at the multiboot entry without the magic
  kBootUefi = 3,       // the UEFI loader: no BIOS, the firmware's map
};

// A linear framebuffer a UEFI loader found through the graphics output:
// where the screen's pixels are and how they are laid out.  format kFbNone
// means there is none (text mode, or a machine without graphics output).
enum FbFormat : uint32_t {
  kFbNone = 0,
  kFbBgrx = 1,  // 32 bits a pixel: blue in the low byte
  kFbRgbx = 2,  // 32 bits a pixel: red in the low byte
};
struct Framebuffer {
  uint32_t base_lo, base_hi;  // physical address of the first pixel
  uint32_t pitch;             // bytes from one row of pixels to the next
  uint32_t width, height;     // pixels
  uint32_t format;            // FbFormat
};

// Faults of the loader's map, as bits.
constexpr uint32_t kMapCut = 1u << 0;         // more entries than room: the rest dropped
constexpr uint32_t kMapBadEntry = 1u << 1;    // an entry's size field too small: walk stopped
constexpr uint32_t kMapRamDropped = 1u << 2;  // RAM ranges among those dropped: left untested

struct BootInfo {
  uint32_t source;
  uint32_t flags;  // the loader's flags word, 0 without its information
  uint32_t mem_lower_kb;
  uint32_t mem_upper_kb;
  uint32_t map_count;
  uint32_t map_faults;
  E820Entry map[kE820Max];
  uint32_t cmdline_len;
  uint32_t cmdline_cut;  // 1 when the line went on beyond the room
  char cmdline[kCmdlineMax];
  // Filled by the UEFI loader, 0 otherwise: the ACPI root pointer's
  // physical address, and the framebuffer.
  uint32_t rsdp;
  Framebuffer fb;
  // Filled by the UEFI loader, checked by take_multiboot against the map;
  // all 0 from any other start.
  RunPlaces places;
  // KB of memory the firmware keeps for itself (its runtime services, the
  // ACPI tables, reserved and unusable pages; device memory aside).
  uint32_t firmware_kb;
  // The fields after this one were added later: a loader that fills them
  // sets `size` to the whole record's size, and take_multiboot clears them
  // where it does not (an older loader's page holds anything there).
  uint32_t size;
  // Filled by the UEFI loader, 0 otherwise: the SMBIOS entry points from the
  // firmware's configuration table ("_SM_" and the 64-bit "_SM3_").
  uint32_t smbios_lo, smbios_hi;
  uint32_t smbios3_lo, smbios3_hi;
};

// The end-to-end tests read the line's length and cut from outside.
static_assert(offsetof(BootInfo, cmdline_len) == 24 + kE820Max * 20, "layout read from outside");
static_assert(offsetof(BootInfo, places) == offsetof(BootInfo, rsdp) + 28,
              "layout read from outside");

// The loader's information block, as far as the tester reads it.
struct MultibootInfo {
  uint32_t flags;
  uint32_t mem_lower;
  uint32_t mem_upper;
  uint32_t boot_device;
  uint32_t cmdline;
  uint32_t mods_count;
  uint32_t mods_addr;
  uint32_t syms[4];
  uint32_t mmap_length;
  uint32_t mmap_addr;
};
static_assert(offsetof(MultibootInfo, cmdline) == 16, "multiboot information layout");
static_assert(offsetof(MultibootInfo, mmap_length) == 44, "multiboot information layout");

extern "C" {
extern BootInfo boot_info;
// Called by the multiboot entry, before the image adjusts its stored
// addresses or clears its zero-initialised area: reads the loader's block
// at physical address `info` and fills boot_info, within its room whatever
// the loader wrote.  With kUefiMagic, `info` is a whole BootInfo from the
// UEFI loader, taken as it is but for its counts.  Position independent,
// touching only boot_info.
void take_multiboot(uint32_t magic, uint32_t info);
}

// The places this run goes by: those chosen from the map when there are
// any, else the fixed low address.
inline bool run_places_chosen() { return boot_info.places.low != 0; }
inline uint32_t low_run_addr() { return run_places_chosen() ? boot_info.places.low : kLowRunAddr; }
