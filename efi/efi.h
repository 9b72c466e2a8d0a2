// The few UEFI firmware structures the loader calls or reads, laid out as
// the firmware has them.  On x86-64 the firmware's calling convention is the
// Microsoft one; the host unit tests (32-bit) build the same structures with
// their own convention, so that a fake table stands in for the firmware.
#pragma once

#include <stddef.h>
#include <stdint.h>

#if defined(__x86_64__)
#define EFIAPI __attribute__((ms_abi))
#else
#define EFIAPI
#endif

using EfiStatus = uintptr_t;
using EfiHandle = void*;
using Char16 = uint16_t;

// Error codes have the top bit of the native word set.
constexpr EfiStatus kEfiError = (EfiStatus)1 << (sizeof(EfiStatus) * 8 - 1);
constexpr EfiStatus kEfiSuccess = 0;
constexpr EfiStatus kEfiInvalidParameter = kEfiError | 2;
constexpr EfiStatus kEfiUnsupported = kEfiError | 3;
constexpr EfiStatus kEfiBufferTooSmall = kEfiError | 5;
constexpr EfiStatus kEfiNotFound = kEfiError | 14;

struct EfiGuid {
  uint32_t d1;
  uint16_t d2, d3;
  uint8_t d4[8];
};

struct EfiTableHeader {
  uint64_t signature;
  uint32_t revision, header_size, crc32, reserved;
};

// The firmware's memory map: one descriptor per range of 4 KB pages.  The
// firmware's descriptors may be longer than this; the map's own descriptor
// size is the stride.
enum EfiMemoryType : uint32_t {
  kEfiReservedMemory = 0,
  kEfiLoaderCode = 1,
  kEfiLoaderData = 2,
  kEfiBootServicesCode = 3,
  kEfiBootServicesData = 4,
  kEfiRuntimeServicesCode = 5,
  kEfiRuntimeServicesData = 6,
  kEfiConventionalMemory = 7,
  kEfiUnusableMemory = 8,
  kEfiAcpiReclaimMemory = 9,
  kEfiAcpiMemoryNvs = 10,
  kEfiMemoryMappedIo = 11,
  kEfiMemoryMappedIoPortSpace = 12,
  kEfiPalCode = 13,
  kEfiPersistentMemory = 14,
  kEfiUnacceptedMemory = 15,
};
constexpr uint64_t kEfiMemoryWb = 1ull << 3;        // write-back cacheable
constexpr uint64_t kEfiMemorySp = 1ull << 18;       // specific purpose: kept for one user
constexpr uint64_t kEfiMemoryRuntime = 1ull << 63;  // the runtime services map it
constexpr uint64_t kEfiPageSize = 4096;

struct EfiMemoryDescriptor {
  uint32_t type;
  uint32_t pad;
  uint64_t physical_start;
  uint64_t virtual_start;
  uint64_t pages;
  uint64_t attribute;
};
static_assert(sizeof(EfiMemoryDescriptor) == 40, "firmware descriptor layout");
static_assert(offsetof(EfiMemoryDescriptor, physical_start) == 8, "firmware descriptor layout");

enum EfiAllocateType : uint32_t {
  kAllocateAnyPages = 0,
  kAllocateMaxAddress = 1,
  kAllocateAddress = 2,
};

struct EfiSimpleTextOutput {
  EfiStatus(EFIAPI* reset)(EfiSimpleTextOutput*, uint8_t);
  EfiStatus(EFIAPI* output_string)(EfiSimpleTextOutput*, const Char16*);
};

struct EfiBootServices {
  EfiTableHeader hdr;
  void* raise_tpl;
  void* restore_tpl;
  EfiStatus(EFIAPI* allocate_pages)(uint32_t type, uint32_t memory_type, uintptr_t pages,
                                    uint64_t* address);
  EfiStatus(EFIAPI* free_pages)(uint64_t address, uintptr_t pages);
  EfiStatus(EFIAPI* get_memory_map)(uintptr_t* size, EfiMemoryDescriptor* map, uintptr_t* key,
                                    uintptr_t* descriptor_size, uint32_t* descriptor_version);
  void* allocate_pool;
  void* free_pool;
  void* create_event;
  void* set_timer;
  void* wait_for_event;
  void* signal_event;
  void* close_event;
  void* check_event;
  void* install_protocol_interface;
  void* reinstall_protocol_interface;
  void* uninstall_protocol_interface;
  EfiStatus(EFIAPI* handle_protocol)(EfiHandle, const EfiGuid*, void**);
  void* reserved;
  void* register_protocol_notify;
  void* locate_handle;
  void* locate_device_path;
  void* install_configuration_table;
  void* load_image;
  void* start_image;
  void* exit;
  void* unload_image;
  EfiStatus(EFIAPI* exit_boot_services)(EfiHandle, uintptr_t key);
  void* get_next_monotonic_count;
  EfiStatus(EFIAPI* stall)(uintptr_t microseconds);
  EfiStatus(EFIAPI* set_watchdog_timer)(uintptr_t seconds, uint64_t code, uintptr_t size,
                                        const Char16* data);
  void* connect_controller;
  void* disconnect_controller;
  void* open_protocol;
  void* close_protocol;
  void* open_protocol_information;
  void* protocols_per_handle;
  void* locate_handle_buffer;
  EfiStatus(EFIAPI* locate_protocol)(const EfiGuid*, void* registration, void** interface);
};

struct EfiConfigurationTable {
  EfiGuid guid;
  void* table;
};

struct EfiSystemTable {
  EfiTableHeader hdr;
  Char16* firmware_vendor;
  uint32_t firmware_revision;
  EfiHandle console_in_handle;
  void* con_in;
  EfiHandle console_out_handle;
  EfiSimpleTextOutput* con_out;
  EfiHandle standard_error_handle;
  EfiSimpleTextOutput* std_err;
  void* runtime_services;
  EfiBootServices* boot_services;
  uintptr_t table_entries;
  EfiConfigurationTable* configuration_table;
};

struct EfiLoadedImage {
  uint32_t revision;
  EfiHandle parent;
  EfiSystemTable* system_table;
  EfiHandle device;
  void* file_path;
  void* reserved;
  uint32_t load_options_size;  // bytes
  void* load_options;
  void* image_base;
  uint64_t image_size;
  uint32_t image_code_type, image_data_type;
  void* unload;
};

// The graphics output: its modes and the linear framebuffer of the current one.
enum EfiPixelFormat : uint32_t {
  kPixelRgbx = 0,  // red in the low byte
  kPixelBgrx = 1,  // blue in the low byte
  kPixelBitMask = 2,
  kPixelBltOnly = 3,  // no framebuffer to write
};
struct EfiGopModeInfo {
  uint32_t version;
  uint32_t width, height;
  uint32_t pixel_format;
  uint32_t masks[4];
  uint32_t pixels_per_scan_line;
};
struct EfiGopMode {
  uint32_t max_mode;
  uint32_t mode;
  EfiGopModeInfo* info;
  uintptr_t info_size;
  uint64_t framebuffer_base;
  uintptr_t framebuffer_size;
};
struct EfiGraphicsOutput {
  EfiStatus(EFIAPI* query_mode)(EfiGraphicsOutput*, uint32_t mode, uintptr_t* size,
                                EfiGopModeInfo** info);
  EfiStatus(EFIAPI* set_mode)(EfiGraphicsOutput*, uint32_t mode);
  void* blt;
  EfiGopMode* mode;
};

constexpr EfiGuid kLoadedImageGuid = {
    0x5B1B31A1, 0x9562, 0x11d2, {0x8E, 0x3F, 0x00, 0xA0, 0xC9, 0x69, 0x72, 0x3B}};
constexpr EfiGuid kGraphicsOutputGuid = {
    0x9042a9de, 0x23dc, 0x4a38, {0x96, 0xfb, 0x7a, 0xde, 0xd0, 0x80, 0x51, 0x6a}};
constexpr EfiGuid kAcpi20TableGuid = {
    0x8868e871, 0xe4f1, 0x11d3, {0xbc, 0x22, 0x00, 0x80, 0xc7, 0x3c, 0x88, 0x81}};
constexpr EfiGuid kAcpi10TableGuid = {
    0xeb9d2d30, 0x2d88, 0x11d3, {0x9a, 0x16, 0x00, 0x90, 0x27, 0x3f, 0xc1, 0x4d}};
// The SMBIOS entry points: the 32-bit "_SM_" one and the 64-bit "_SM3_" one.
constexpr EfiGuid kSmbiosTableGuid = {
    0xeb9d2d31, 0x2d88, 0x11d3, {0x9a, 0x16, 0x00, 0x90, 0x27, 0x3f, 0xc1, 0x4d}};
constexpr EfiGuid kSmbios3TableGuid = {
    0xf2fd1544, 0x9794, 0x4a2c, {0x99, 0x2e, 0xe5, 0xbb, 0xcf, 0x20, 0xe3, 0x94}};
