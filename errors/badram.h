// Condensing failing addresses into address/mask patterns ("badram=" lines).
#pragma once

#include <stdint.h>

extern "C" {
// Failing words above 4 GB.  A "badram=" pair is a 32-bit address and mask,
// so no pattern can name them: they are counted here instead, and a note
// after the list says how many the list leaves out.
extern int32_t high_errs;
// Nonzero while the current error line is that note.
extern int32_t high_note_current;

// The table is error_state.patterns (errors/error_state.h).

// Adds a failing word's physical address (below 4 GB); 1 when the pattern
// table changed, 0 when an entry already covered it.
int32_t insertaddress(uint32_t adr);
// Adds the failing word at a physical page and offset: insertaddress of its
// address below 4 GB; above, it is counted in high_errs and -1 returned.
int32_t insert_physical(uint32_t page, uint32_t offset);
// Writes the whole pattern list as new lines of the error area, and the
// note of the words above 4 GB when there are any, after a look at the keys.
void printpatn();
// The same without the look: for a report, which looks before it takes its
// locks.
void print_patterns();
// Brings the note up to date: in place while it is the current line, else
// as a new line.
void show_high_errs();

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
