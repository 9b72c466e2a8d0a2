// Condensing failing addresses into address/mask patterns ("badram=" lines).
#pragma once

#include <stdint.h>

extern "C" {
int32_t insertaddress(uint32_t adr);
void printpatn();
}
