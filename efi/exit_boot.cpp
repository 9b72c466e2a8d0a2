// Leaving the firmware's boot services with a map that is still current.
#include "efi/exit_boot.h"

EfiStatus exit_boot_services(EfiBootServices* bs, EfiHandle image, uint8_t* buf, uintptr_t room,
                             uintptr_t* size, uintptr_t* stride) {
  EfiStatus status = kEfiInvalidParameter;
  for (int i = 0; i < kExitTries && status == kEfiInvalidParameter; i++) {
    uintptr_t key = 0;
    uint32_t version = 0;
    *size = room;
    status = bs->get_memory_map(size, (EfiMemoryDescriptor*)buf, &key, stride, &version);
    if (status != kEfiSuccess) return status;
    status = bs->exit_boot_services(image, key);
  }
  return status;
}
