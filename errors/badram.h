// Condensing failing addresses into address/mask patterns ("badram=" lines).
#pragma once

#include <stdint.h>

extern "C" {
// Adds a failing word address; 1 when the pattern table changed, 0 when an
// entry already covered it.
int32_t insertaddress(uint32_t adr);
// Writes the whole pattern list as new lines of the error area.
void printpatn();

// The merging steps behind insertaddress.  An address A is covered by an
// entry when (A AND mask) = addr.
void combine(uint32_t adr1, uint32_t mask1, uint32_t adr2, uint32_t mask2, uint32_t* adr,
             uint32_t* mask);
// Addresses covered by a mask: 2 to the number of its zero bits, mod 2^32.
uint32_t addresses(uint32_t mask);
// Addresses added when pattern 2 is merged into pattern 1.
uint32_t combicost(uint32_t adr1, uint32_t mask1, uint32_t adr2, uint32_t mask2);
// The entry that takes adr/mask at a cost below mincost, cheapest first and
// the highest index among equals; -1 when none does.
int32_t cheapindex(uint32_t adr, uint32_t mask, uint32_t mincost);
// The entry other than idx that takes entry idx for no more addresses than
// idx covers; -1 when none does.
int32_t relocateidx(int32_t idx);
// Merges entry idx away for as long as that costs nothing extra.
void relocateiffree(int32_t idx);
}
