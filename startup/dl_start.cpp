// The image's self-relocation: every stored absolute address gets the
// difference between the run address now and the one of the last
// adjustment, so the addresses stay right however often the image moves.
#include "startup/dl_start.h"

#include "startup/image_symbols.h"

namespace {

struct DynEntry {
  uint32_t tag;
  uint32_t value;
};

struct RelEntry {
  uint32_t offset;
  uint32_t info;
};

void relocate_table(uint32_t base, uint32_t delta, uint32_t table, uint32_t bytes) {
  const RelEntry* rel = (const RelEntry*)(base + table);
  for (uint32_t i = 0; i < bytes / sizeof(RelEntry); i++) {
    if ((rel[i].info & 0xFF) == kR386Relative) *(uint32_t*)(base + rel[i].offset) += delta;
  }
}

}  // namespace

void dl_adjust(uint32_t base, uint32_t* got, uint32_t* last) {
  uint32_t delta = base - *last;
  *last = base;
  // The first word of the global offset table holds the link-time address
  // of the dynamic section; the image is linked at 0.
  DynEntry* dyn = (DynEntry*)(got[0] + base);
  DynEntry* by_tag[kDtJmpRel + 1] = {};
  for (DynEntry* d = dyn; d->tag != kDtNull; d++) {
    if (d->tag <= kDtJmpRel) by_tag[d->tag] = d;
  }
  // The dynamic section's own pointers follow the run address, as a loader
  // would leave them; the tables are then found from base alone.
  const uint32_t pointer_tags[] = {kDtPltGot, kDtStrTab, kDtSymTab, kDtRel, kDtJmpRel};
  for (uint32_t tag : pointer_tags) {
    if (by_tag[tag]) by_tag[tag]->value += delta;
  }
  if (by_tag[kDtRel] && by_tag[kDtRelSz]) {
    relocate_table(base, delta, by_tag[kDtRel]->value - base, by_tag[kDtRelSz]->value);
  }
  if (by_tag[kDtPltRel] && by_tag[kDtPltRel]->value == kDtRel && by_tag[kDtJmpRel] &&
      by_tag[kDtPltRelSz]) {
    relocate_table(base, delta, by_tag[kDtJmpRel]->value - base, by_tag[kDtPltRelSz]->value);
  }
}

#ifndef SIEVETRON_HOST
extern "C" void _dl_start() { dl_adjust(image_start(), _got, &last_load_base); }
#endif
