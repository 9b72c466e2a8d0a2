// The memory devices in words, and the start-up screen's row of them.
#include "sysinfo/dimms.h"

#include "console/screen.h"
#include "console/text.h"

namespace {

struct TypeName {
  uint8_t type;
  const char* name;
};
// The SMBIOS memory type bytes a machine of ours may have.
const TypeName kTypes[] = {
    {0x03, "DRAM"},  {0x07, "RAM"},    {0x0F, "SDRAM"},  {0x11, "RDRAM"},  {0x12, "DDR"},
    {0x13, "DDR2"},  {0x14, "FBD"},    {0x18, "DDR3"},   {0x19, "FBD2"},   {0x1A, "DDR4"},
    {0x1B, "LPDDR"}, {0x1C, "LPDDR2"}, {0x1D, "LPDDR3"}, {0x1E, "LPDDR4"}, {0x20, "HBM"},
    {0x21, "HBM2"},  {0x22, "DDR5"},   {0x23, "LPDDR5"}, {0x24, "HBM3"},
};

// Row 6 holds the chipset's settings, the notes of memory that cannot be
// tested and the processors; row 7 is free but for the rare note of memory
// under the tester, which then takes it.
constexpr int32_t kRow = 7;
constexpr uint32_t kRowRoom = 43;

bool alike(const SmbiosDimm& a, const SmbiosDimm& b) {
  return a.size_kb == b.size_kb && a.type == b.type && a.speed == b.speed;
}

bool installed(const SmbiosDimm& d) { return d.size_kb != 0; }

}  // namespace

const char* dimm_type_name(uint8_t type) {
  for (const TypeName& t : kTypes) {
    if (t.type == type) return t.name;
  }
  return "";
}

uint32_t dimm_size_text(uint32_t size_kb, char* out, uint32_t room) {
  if (!room) return 0;
  TextLine t{out, room, 0};
  out[0] = 0;
  if (size_kb == kSmbiosUnknownSize) {
    t.put('?');
    return t.n;
  }
  static const char kUnits[] = "KMGT";
  uint32_t unit = 0;
  while (unit < 3 && size_kb >= 1024 && size_kb % 1024 == 0) size_kb /= 1024, unit++;
  t.number(size_kb);
  t.put(kUnits[unit]);
  return t.n;
}

uint32_t dimm_kind_text(const SmbiosDimm& d, char* out, uint32_t room) {
  if (!room) return 0;
  TextLine t{out, room, 0};
  t.n = dimm_size_text(d.size_kb, out, room);
  const char* name = dimm_type_name(d.type);
  if (*name) {
    t.put(' ');
    t.text(name);
  }
  if (d.speed) {
    t.put(*name ? '-' : ' ');
    t.number(d.speed);
  }
  return t.n;
}

uint32_t dimms_summary(const SmbiosInfo& s, char* out, uint32_t room) {
  if (!room) return 0;
  TextLine t{out, room, 0};
  out[0] = 0;
  if (s.status == kSmbiosAbsent) {
    t.text("no SMBIOS tables");
    return t.n;
  }
  if (s.status == kSmbiosOutOfReach) {
    t.text("SMBIOS above 4G, not read");
    return t.n;
  }
  int32_t n = 0, first = -1;
  bool same = true, total_known = true;
  // Whole MB: 16 modules of 256G stay within 32 bits.
  uint32_t total_mb = 0;
  for (int32_t i = 0; i < s.dimm_count; i++) {
    const SmbiosDimm& d = s.dimms[i];
    if (!installed(d)) continue;
    if (first < 0) first = i;
    same &= alike(d, s.dimms[first]);
    total_known &= d.size_kb != kSmbiosUnknownSize;
    total_mb += (d.size_kb + 1023) / 1024;
    n++;
  }
  if (n == 0) {
    t.text(s.status == kSmbiosDamaged ? "SMBIOS damaged" : "none listed");
    return t.n;
  }
  char kind[32];
  t.number((uint32_t)(n + s.dimms_more));
  if (same && !s.dimms_more) {
    dimm_kind_text(s.dimms[first], kind, sizeof kind);
    t.text(" x ");
    t.text(kind);
  } else if (total_known && total_mb < 0x400000) {
    dimm_size_text(total_mb << 10, kind, sizeof kind);
    t.text(s.dimms_more ? ", over " : ", ");
    t.text(kind);
    t.text(" in all");
  }
  if (s.status == kSmbiosDamaged) t.text(" (damaged)");
  return t.n;
}

uint32_t dimm_tag(const char* locator, char* out, uint32_t room) {
  if (!room) return 0;
  TextLine t{out, room, 0};
  out[0] = 0;
  uint32_t n = 0, word = 0;
  for (; locator[n]; n++) {
    char c = locator[n];
    if (c == ' ' || c == '_' || c == '-' || c == '/') word = n + 1;
  }
  if (n - word > 4) word = n - 4;
  t.text(locator + word);
  return t.n;
}

void write_dimms_line() {
  // A machine without the tables (the older ones) keeps the row as it was;
  // the menu's page of devices says why it lists none.
  if (smbios.status == kSmbiosAbsent) return;
  char line[kRowRoom + 1];
  TextLine t{line, sizeof line, 0};
  line[0] = 0;
  t.text("DIMMs   : ");
  t.n += dimms_summary(smbios, line + t.n, sizeof line - t.n);
  cprint(kRow, 0, line);
}
