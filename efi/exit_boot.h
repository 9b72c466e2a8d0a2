// Leaving the firmware's boot services with a map that is still current.
#pragma once

#include <stdint.h>

#include "efi/efi.h"

// How often a stale map key is met with a fresh map before giving up.
constexpr int kExitTries = 8;

// Reads the memory map into `buf` (`room` bytes) and calls ExitBootServices
// with its key.  The firmware refuses a key that an allocation or an event
// made stale (EFI_INVALID_PARAMETER); then the map is read again and the
// exit retried, without allocating anything in between, as the firmware
// allows.  On success *size and *stride describe the map the firmware left
// with.  Returns the last status.
EfiStatus exit_boot_services(EfiBootServices* bs, EfiHandle image, uint8_t* buf, uintptr_t room,
                             uintptr_t* size, uintptr_t* stride);
