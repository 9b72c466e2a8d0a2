// The UEFI application: finds what the tester needs from the firmware (the
// graphics output, the ACPI root pointer, the command line, the memory map),
// leaves the firmware and starts the tester image it carries as a multiboot
// loader would, with the whole hand-over record filled.
#include "efi/efi.h"
#include "efi/exit_boot.h"
#include "efi/firmware_map.h"
#include "efi/graphics.h"
#include "efi/load_options.h"
#include "efi/tester_image.h"
#include "startup/boot_info.h"
#include "startup/layout.h"

extern "C" {
extern const uint8_t tester_image[], tester_image_end[];
[[noreturn]] void leave_to_tester(uint32_t page, uint32_t entry, uint32_t record, uint32_t magic);
EfiStatus EFIAPI efi_main(EfiHandle image, EfiSystemTable* st);
}

namespace {

constexpr uint64_t kBelow4g = 0xFFFFFFFFull;
// The hand-over pages: the leaving code, its GDT and stack in the first,
// the record in the second.
constexpr uint32_t kHandoverPages = 2;
constexpr uint32_t kRecordOffset = 4096;
static_assert(sizeof(BootInfo) <= 4096, "the record fits its page");
constexpr uint32_t kWorkEntries = 1024;
// Room for the firmware's map at the exit: far more than any firmware
// lists, since nothing may be allocated once the first exit was tried.
constexpr uintptr_t kMapRoom = 64 * 1024;

alignas(8) uint8_t map_buffer[kMapRoom];
E820Entry work[kWorkEntries];

EfiSystemTable* sys;

void print(const char* s) {
  Char16 buf[128];
  while (*s) {
    uint32_t n = 0;
    while (*s && n < 126) {
      if (*s == '\n') buf[n++] = '\r';
      buf[n++] = (Char16)*s++;
    }
    buf[n] = 0;
    sys->con_out->output_string(sys->con_out, buf);
  }
}

// The pages taken so far, given back when the start is refused.
struct Taken {
  uint64_t addr;
  uintptr_t pages;
} taken[2];
int taken_count;

bool take_pages(uint32_t how, uint64_t* addr, uintptr_t pages) {
  if (sys->boot_services->allocate_pages(how, kEfiLoaderData, pages, addr) != kEfiSuccess)
    return false;
  taken[taken_count++] = {*addr, pages};
  return true;
}

// Says why the tester cannot start, gives back what was taken and hands
// back to the firmware, which goes on to its next boot entry.
EfiStatus refuse(const char* why) {
  print("Sievetron: ");
  print(why);
  print("\nNot started.\n");
  while (taken_count > 0) {
    taken_count--;
    sys->boot_services->free_pages(taken[taken_count].addr, taken[taken_count].pages);
  }
  sys->boot_services->stall(5 * 1000 * 1000);
  return kEfiUnsupported;
}

bool same_guid(const EfiGuid& a, const EfiGuid& b) {
  const uint8_t* x = (const uint8_t*)&a;
  const uint8_t* y = (const uint8_t*)&b;
  for (uint32_t i = 0; i < sizeof(EfiGuid); i++) {
    if (x[i] != y[i]) return false;
  }
  return true;
}

// The ACPI root pointer from the configuration table: the ACPI 2.0 entry,
// else the 1.0 one; 0 without either, or above 4 GB where the tester
// cannot reach it with paging off.
uint32_t find_rsdp(const EfiSystemTable& st) {
  uint64_t found = 0;
  for (uintptr_t i = 0; i < st.table_entries; i++) {
    const EfiConfigurationTable& t = st.configuration_table[i];
    if (same_guid(t.guid, kAcpi20TableGuid))
      return (uint64_t)t.table <= kBelow4g ? (uint32_t)(uintptr_t)t.table : 0;
    if (same_guid(t.guid, kAcpi10TableGuid)) found = (uint64_t)t.table;
  }
  return found <= kBelow4g ? (uint32_t)found : 0;
}

// The SMBIOS entry points from the configuration table, as the firmware
// gives them: the tester reads them only below 4 GB and says so otherwise.
// `size` tells the tester that this loader fills the fields after it.
void find_smbios(const EfiSystemTable& st, BootInfo& info) {
  for (uintptr_t i = 0; i < st.table_entries; i++) {
    const EfiConfigurationTable& t = st.configuration_table[i];
    uint64_t at = (uint64_t)(uintptr_t)t.table;
    if (same_guid(t.guid, kSmbiosTableGuid)) {
      info.smbios_lo = (uint32_t)at;
      info.smbios_hi = (uint32_t)(at >> 32);
    }
    if (same_guid(t.guid, kSmbios3TableGuid)) {
      info.smbios3_lo = (uint32_t)at;
      info.smbios3_hi = (uint32_t)(at >> 32);
    }
  }
  info.size = sizeof(BootInfo);
}

void take_command_line(EfiHandle image, EfiBootServices* bs, BootInfo& info) {
  EfiLoadedImage* li = nullptr;
  if (bs->handle_protocol(image, &kLoadedImageGuid, (void**)&li) != kEfiSuccess || li == nullptr)
    return;
  take_load_options((const uint16_t*)li->load_options, li->load_options_size, info);
}

// Reads the firmware's map (before the exit) into map_buffer.
bool read_map(EfiBootServices* bs, FirmwareMap& fw) {
  uintptr_t size = kMapRoom, key = 0, stride = 0;
  uint32_t version = 0;
  if (bs->get_memory_map(&size, (EfiMemoryDescriptor*)map_buffer, &key, &stride, &version) !=
      kEfiSuccess)
    return false;
  fw = {map_buffer, size, stride};
  return true;
}

// A converted map in the record and the run places from it, over what an
// earlier try found when this one finds none; false when neither did.
bool place_tester(const FirmwareMap& fw, const TesterImage& img, BootInfo& info) {
  RunPlaces earlier = info.places;
  info.map_count = 0;
  info.map_faults = 0;
  convert_firmware_map(fw, work, kWorkEntries, info);
  if (tester_run_places(img, info, &info.places)) return true;
  info.places = earlier;
  return earlier.low != 0;
}

void copy_image(const TesterImage& img) {
  uint8_t* to = (uint8_t*)(uintptr_t)img.load_addr;
  uint32_t file = img.load_end - img.load_addr;
  for (uint32_t i = 0; i < file; i++) to[i] = tester_image[i];
  for (uint32_t i = file; i < img.bss_end - img.load_addr; i++) to[i] = 0;
}

}  // namespace

EfiStatus EFIAPI efi_main(EfiHandle image, EfiSystemTable* st) {
  sys = st;
  EfiBootServices* bs = st->boot_services;
  print("Sievetron: starting the memory tester\n");
  // The firmware's watchdog would reset the machine after five minutes.
  bs->set_watchdog_timer(0, 0, 0, nullptr);

  TesterImage img;
  if (!read_tester_image(tester_image, (uint32_t)(tester_image_end - tester_image), img))
    return refuse("the tester image inside this file is damaged.");
  uint32_t pages = (img.bss_end - img.load_addr + 4095) / 4096;
  // The header's load address first, as a multiboot loader would; where
  // the firmware holds it, any free pages below 4 GB: the image runs at any
  // page, and its first move takes it to its own places.
  uint64_t load = img.load_addr;
  if (!take_pages(kAllocateAddress, &load, pages)) {
    load = kBelow4g;
    if (!take_pages(kAllocateMaxAddress, &load, pages))
      return refuse("no free memory below 4 GB to load the tester into.");
  }
  img = tester_image_at(img, (uint32_t)load);
  uint64_t handover = kBelow4g;
  if (!take_pages(kAllocateMaxAddress, &handover, kHandoverPages))
    return refuse("no free memory below 4 GB for the hand-over.");
  BootInfo& info = *(BootInfo*)(uintptr_t)(handover + kRecordOffset);
  info = BootInfo{};
  info.source = kBootUefi;

  take_command_line(image, bs, info);
  info.rsdp = find_rsdp(*st);
  find_smbios(*st, info);
  choose_graphics_mode(bs, info.fb);
  if (info.fb.format == kFbNone) {
    // The tester turns the serial console on itself when it finds no
    // framebuffer in the record.
    print("Sievetron: no graphics output: the screen goes to the serial port (COM1) only.\n");
  }
  if (info.cmdline_len) info.flags |= kMbInfoCmdline;

  FirmwareMap fw;
  if (!read_map(bs, fw)) return refuse("the firmware gives no memory map.");
  // The places where the tester runs come from the firmware's map: many
  // boards keep pages below 1 MB for themselves.  Chosen here to refuse
  // while that can still be said, and again from the map of the exit.
  if (!place_tester(fw, img, info))
    return refuse("the firmware's map has no free memory where the tester could run.");

  uintptr_t size = 0, stride = 0;
  // After a refused exit the firmware may have stopped some of its
  // services; the message and the pages given back are risked only then,
  // with nothing else left to do.
  if (exit_boot_services(bs, image, map_buffer, kMapRoom, &size, &stride) != kEfiSuccess)
    return refuse("the firmware would not let go (ExitBootServices failed).");
  // From here on the firmware's services are gone: no output, no return.
  place_tester({map_buffer, size, stride}, img, info);
  copy_image(img);
  leave_to_tester((uint32_t)handover, img.entry, (uint32_t)(uintptr_t)&info, kUefiMagic);
}
