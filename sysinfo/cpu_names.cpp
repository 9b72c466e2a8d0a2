// The vendor tables: processor name and cache sizes from the cpu_id record,
// and the processor's own brand string for the processors they do not name.
#include "sysinfo/cpu_info.h"

namespace {

constexpr uint32_t kNoCpuidFamilyCyrix = 2, kNoCpuidFamily386 = 3, kNoCpuidFamily486 = 4;
// The 486s name no descriptors.
constexpr uint32_t kFamily486 = 4;
constexpr uint8_t kAnyFamily = 0xFF;
constexpr uint16_t kAnyModel = 0xFFFF;
constexpr uint8_t kAnyHigh = 0xFF;
// Leaf 1 EAX: the extended family (bits 27-20) counts on from base family
// 15, the extended model (bits 19-16) gives model bits 7-4 in families 6
// and 15.
constexpr uint32_t kFamilyFromExtended = 15, kFamilyP6 = 6;
constexpr uint32_t kExtFamilyShift = 20, kExtFamilyMask = 0xFF;
constexpr uint32_t kExtModelShift = 16, kExtModelMask = 0xF;
// Brand indices of leaf 1 EBX.
constexpr uint32_t kBrandXeonDp = 11, kBrandXeonMp = 12;

template <typename... M>
constexpr uint16_t models(M... m) {
  return (uint16_t)((0u | ... | (1u << m)));
}

// Where a cache size comes from.
enum Size : uint8_t {
  kZero,
  kExt,    // extended leaves 0x80000005 (L1) and 0x80000006 (L2)
  kVia,    // bits 31-24 of the L2 word only
  kDesc,   // the leaf-2 descriptor bytes
  k64,     // 64 KB
  kDuron,  // 64 KB on stepping 0, else extended
};

// Which of a row's names applies.
enum Pick : uint8_t {
  kOne,             // names[0]
  kL2Is,            // names[0] when L2 is `value` KB, else names[1]
  kSteppingAtMost,  // names[0] when the stepping is `value` or less
  kPentium4,        // L2 `value` KB: names[0]; brand Xeon DP: names[2],
                    // Xeon MP: names[3]; else names[1]
};

constexpr bool kStop = true, kMeasure = false;

struct NameRow {
  uint8_t family;
  uint16_t models;  // one bit per value of model bits 3-0
  bool stop;        // identification ends with the name: no measurements
  Size l1, l2;
  const char* names[4];
  Pick pick = kOne;
  uint16_t value = 0;
  uint8_t l1_floor = 0;   // L1 when nothing else gave one
  int8_t clock_col = -1;  // -1: right after the name
  uint8_t high = 0;       // model bits 7-4 of the models named, or kAnyHigh
};

struct VendorTable {
  const NameRow* rows;
  int32_t count;
  bool descriptors;  // families other than 4 read the leaf-2 descriptors
  Size l1, l2;       // for a processor no row names
};

// clang-format off
constexpr NameRow kAmd[] = {
    {4, models(3), kStop, kZero, kZero, {"AMD 486DX2"}},
    {4, models(7), kStop, kZero, kZero, {"AMD 486DX2-WB"}},
    {4, models(8), kStop, kZero, kZero, {"AMD 486DX4"}},
    {4, models(9), kStop, kZero, kZero, {"AMD 486DX4-WB"}},
    {4, models(14), kStop, kZero, kZero, {"AMD 5x86-WT"}},
    {4, kAnyModel, kStop, kZero, kZero, {""}},
    {5, models(0, 1, 2, 3), kMeasure, kZero, kZero, {"AMD K5"}},
    {5, models(6, 7), kMeasure, kExt, kZero, {"AMD K6"}},
    {5, models(8), kMeasure, kExt, kZero, {"AMD K6-2"}},
    {5, models(9), kMeasure, kExt, kExt, {"AMD K6-III"}},
    {5, models(13), kMeasure, kExt, kExt, {"AMD K6-III+"}},
    {5, kAnyModel, kMeasure, kZero, kZero, {""}},
    {6, models(1), kMeasure, kExt, kExt, {"AMD Athlon (0.25)"}},
    {6, models(2, 4), kMeasure, kExt, kExt, {"AMD Athlon (0.18)"}},
    {6, models(3, 7), kMeasure, kExt, kDuron, {"AMD Duron"}},
    {6, models(6), kMeasure, kExt, kExt, {"AMD Duron (0.18)", "Athlon XP (0.18)"}, kL2Is, 64},
    {6, models(8, 10), kMeasure, kExt, kExt, {"AMD Duron (0.13)", "Athlon XP (0.13)"}, kL2Is, 64},
    {6, kAnyModel, kMeasure, kExt, kZero, {""}},
    // The first Athlon 64 and Opteron models and the 90 nm Athlon 64 of
    // model 0x1F; the other later ones (model bits 7-4 not 0) mix Athlon
    // 64, Sempron, Turion and Opteron parts of several processes, and the
    // model numbers no part has are emulators' inventions: all of these
    // are named by their brand strings.
    {15, models(5), kMeasure, kExt, kExt, {"AMD Opteron (0.13)"}},
    {15, models(4, 12), kMeasure, kExt, kExt,
     {"AMD Sempron (0.13)", "Athlon 64 (0.13)"}, kL2Is, 256},
    {15, models(15), kMeasure, kExt, kExt, {"Athlon 64 (0.13)"}},
    {15, models(15), kMeasure, kExt, kExt, {"Athlon 64 (0.09)"}, kOne, 0, 0, -1, 1},
    {15, models(7, 8, 11, 14), kMeasure, kExt, kExt, {"AMD Athlon 64"}},
};

constexpr NameRow kIntel[] = {
    {4, models(0, 1), kStop, kZero, kZero, {"Intel 486DX"}},
    {4, models(2), kStop, kZero, kZero, {"Intel 486SX"}},
    {4, models(3), kStop, kZero, kZero, {"Intel 486DX2"}},
    {4, models(4), kStop, kZero, kZero, {"Intel 486SL"}},
    {4, models(5), kStop, kZero, kZero, {"Intel 486SX2"}},
    {4, models(7), kStop, kZero, kZero, {"Intel 486DX2-WB"}},
    {4, models(8), kStop, kZero, kZero, {"Intel 486DX4"}},
    {4, models(9), kStop, kZero, kZero, {"Intel 486DX4-WB"}},
    {4, kAnyModel, kStop, kZero, kZero, {""}},
    {5, models(0, 1, 2, 3, 7), kMeasure, kDesc, kDesc, {"Pentium"}, kOne, 0, 8},
    {5, models(4, 8), kMeasure, kDesc, kDesc, {"Pentium-MMX"}, kOne, 0, 16},
    {6, models(0, 1), kMeasure, kDesc, kDesc, {"Pentium Pro"}},
    {6, models(3), kMeasure, kDesc, kDesc, {"Pentium II"}},
    {6, models(5), kMeasure, kDesc, kDesc, {"Celeron", "Pentium II"}, kL2Is},
    {6, models(6), kMeasure, kDesc, kDesc, {"Celeron", "Pentium II"}, kL2Is, 128},
    {6, models(7, 8, 10, 11), kMeasure, kDesc, kDesc, {"Celeron", "Pentium III"}, kL2Is, 128},
    {6, models(9), kMeasure, kDesc, kDesc, {"Celeron M (0.13)", "Pentium M (0.13)"}, kL2Is, 512},
    {6, models(13), kMeasure, kDesc, kDesc, {"Celeron M (0.09)", "Pentium M (0.09)"}, kL2Is, 1024},
    {15, models(0, 1), kMeasure, kDesc, kDesc,
     {"Celeron (0.18)", "Pentium 4 (0.18)", "Xeon DP (0.18)", "Xeon MP (0.18)"}, kPentium4, 128},
    {15, models(2), kMeasure, kDesc, kDesc,
     {"Celeron (0.13)", "Pentium 4 (0.13)", "Xeon DP (0.13)", "Xeon MP (0.13)"}, kPentium4, 128},
    {15, models(3, 4, 5), kMeasure, kDesc, kDesc,
     {"Celeron (0.09)", "Pentium 4 (0.09)", "Xeon DP (0.09)", "Xeon MP (0.09)"}, kPentium4, 256},
};

constexpr NameRow kCentaur[] = {
    {5, kAnyModel, kMeasure, kExt, kVia, {"Centaur 5x86"}},
    {6, kAnyModel, kMeasure, kExt, kVia, {"VIA C3 Samuel2", "Via C3 Eden"}, kSteppingAtMost, 7},
};

constexpr NameRow kCyrix[] = {
    {5, models(0), kStop, kZero, kZero, {"Cyrix 6x86MX/MII"}},
    {5, models(4), kStop, kZero, kZero, {"Cyrix GXm"}},
    {5, kAnyModel, kStop, kZero, kZero, {""}},
    {6, models(6), kMeasure, k64, k64, {"Cyrix III"}},
    {6, models(7), kMeasure, k64, k64, {"VIA C3 Samuel2", "VIA C3 Ezra-T"}, kSteppingAtMost, 7},
    {6, models(8), kMeasure, k64, k64, {"VIA C3 Ezra-T"}},
    {6, models(9), kMeasure, k64, k64, {"VIA C3 Nehemiah"}},
    {6, kAnyModel, kMeasure, k64, k64, {""}},
};

constexpr NameRow kTransmeta[] = {
    {5, kAnyModel, kMeasure, kExt, kExt, {"TM 5x00"}},
    {15, kAnyModel, kMeasure, kExt, kExt, {"TM 8x00"}},
};

constexpr NameRow kGeneric[] = {
    {5, kAnyModel, kStop, kZero, kZero, {"586"}},
    {6, kAnyModel, kStop, kZero, kZero, {"686"}, kOne, 0, 0, -1, kAnyHigh},
    {kAnyFamily, kAnyModel, kMeasure, kZero, kZero, {""}, kOne, 0, 0, 3, kAnyHigh},
};
// clang-format on

#define TABLE(rows) rows, sizeof rows / sizeof rows[0]
// The AMD processors after the tables' families (the extended family above
// 15) have the extended cache leaves.
constexpr VendorTable kAmdTable = {TABLE(kAmd), false, kExt, kExt};
constexpr VendorTable kIntelTable = {TABLE(kIntel), true, kDesc, kDesc};
constexpr VendorTable kCentaurTable = {TABLE(kCentaur), false, kExt, kVia};
constexpr VendorTable kCyrixTable = {TABLE(kCyrix), false, kZero, kZero};
constexpr VendorTable kTransmetaTable = {TABLE(kTransmeta), false, kExt, kExt};
constexpr VendorTable kGenericTable = {TABLE(kGeneric), false, kZero, kZero};
#undef TABLE

// Leaf-2 descriptor bytes: an L1 size to add, or the L2 size they mean.
struct Descriptor {
  uint8_t code;
  uint8_t l1_add;
  int16_t l2;  // -1: no L2 meaning
};

constexpr Descriptor kDescriptors[] = {
    {0x06, 8, -1},   {0x0A, 8, -1},   {0x66, 8, -1},   {0x08, 16, -1},  {0x0C, 16, -1},
    {0x60, 16, -1},  {0x67, 16, -1},  {0x2C, 32, -1},  {0x30, 32, -1},  {0x68, 32, -1},
    {0x40, 0, 0},    {0x39, 0, 128},  {0x3B, 0, 128},  {0x41, 0, 128},  {0x79, 0, 128},
    {0x3C, 0, 256},  {0x42, 0, 256},  {0x7A, 0, 256},  {0x82, 0, 256},  {0x43, 0, 512},
    {0x7B, 0, 512},  {0x83, 0, 512},  {0x86, 0, 512},  {0x44, 0, 1024}, {0x7C, 0, 1024},
    {0x84, 0, 1024}, {0x87, 0, 1024}, {0x45, 0, 2048}, {0x7D, 0, 2048}, {0x85, 0, 2048},
};

const char* const kCyrixNoCpuid[] = {"Cyrix Cx486",   "Cyrix Cx486",  "Cyrix 5x86", "Cyrix 6x86",
                                     "Cyrix MediaGX", "Cyrix 6x86MX", "Cyrix MII"};

const VendorTable& vendor_table(const char* vendor) {
  switch (vendor[0]) {
    case 'A':
      return kAmdTable;
    case 'C':
      return vendor[1] == 'e' ? kCentaurTable : kCyrixTable;
    case 'G':
      return vendor[7] == 'T' ? kTransmetaTable : kIntelTable;
    default:
      return kGenericTable;
  }
}

void decode_descriptors(const CpuId& id, uint32_t& l1, uint32_t& l2) {
  for (int32_t i = 0; i < 16; i++) {
    uint8_t byte = (uint8_t)(id.cache_info[i / 4] >> (8 * (i % 4)));
    for (const Descriptor& d : kDescriptors) {
      if (d.code != byte) continue;
      l1 += d.l1_add;
      if (d.l2 >= 0) l2 = (uint32_t)d.l2;
    }
  }
}

uint32_t l1_of(Size s, const CpuId& id, uint32_t desc) {
  switch (s) {
    case kExt:
      return (id.cache_info[0] >> 24) + (id.cache_info[1] >> 24);
    case kDesc:
      return desc;
    case k64:
      return 64;
    default:
      return 0;
  }
}

uint32_t l2_of(Size s, const CpuId& id, uint32_t desc) {
  switch (s) {
    case kExt:
      return id.cache_info[2] >> 16;
    case kVia:
      return id.cache_info[2] >> 24;
    case kDesc:
      return desc;
    case k64:
      return 64;
    case kDuron:
      return id.stepping == 0 ? 64 : id.cache_info[2] >> 16;
    default:
      return 0;
  }
}

const char* pick_name(const NameRow& row, const CpuId& id, uint32_t l2) {
  bool first = true;
  switch (row.pick) {
    case kOne:
      break;
    case kL2Is:
      first = l2 == row.value;
      break;
    case kSteppingAtMost:
      first = id.stepping <= row.value;
      break;
    case kPentium4:
      if (l2 == row.value) return row.names[0];
      if (id.ext_info == kBrandXeonDp) return row.names[2];
      if (id.ext_info == kBrandXeonMp) return row.names[3];
      return row.names[1];
  }
  return first ? row.names[0] : row.names[1];
}

int32_t length_of(const char* text) {
  int32_t n = 0;
  while (text[n]) n++;
  return n;
}

bool same(const char* a, int32_t n, const char* b) {
  for (int32_t i = 0; i < n; i++) {
    if (a[i] != b[i]) return false;
  }
  return b[n] == 0;
}

bool ends_with(const char* a, int32_t n, const char* tail) {
  int32_t t = length_of(tail);
  return n >= t && same(a + n - t, t, tail);
}

// Copies a name of at most kCpuNameField characters.
void set_name(CpuSummary& s, const char* name) {
  int32_t n = 0;
  for (; name[n] && n < kCpuNameField; n++) s.name[n] = name[n];
  s.name[n] = 0;
}

CpuSummary without_cpuid(const CpuId& id, uint8_t dir0) {
  CpuSummary s = {"", 0, 0, 0, false};
  if (id.family == kNoCpuidFamily386) {
    set_name(s, "386");
  } else if (id.family == kNoCpuidFamily486) {
    set_name(s, "486");
  } else if (id.family == kNoCpuidFamilyCyrix) {
    uint32_t kind = dir0 >> 4;
    set_name(s, kind < sizeof kCyrixNoCpuid / sizeof kCyrixNoCpuid[0] ? kCyrixNoCpuid[kind]
                                                                      : "Cyrix ???");
  }
  return s;
}

const char* const kMarks[] = {"(R)", "(r)", "(TM)", "(tm)"};

// The brand string's text as far as it names the part: printable
// characters only, without the trade marks, and up to the rated clock
// after "@" (the measured clock follows the name).
int32_t brand_text(const CpuId& id, char* text) {
  int32_t n = 0;
  for (int32_t i = 0; i < (int32_t)sizeof id.brand && id.brand[i] && id.brand[i] != '@'; i++) {
    char c = id.brand[i];
    text[n++] = c > ' ' && c <= '~' ? c : ' ';
    for (const char* mark : kMarks) {
      int32_t m = length_of(mark);
      if (n >= m && same(text + n - m, m, mark)) n -= m;
    }
  }
  text[n] = 0;
  return n;
}

// Words of the brand string that say nothing about which part it is: the
// field is short, and the clock and the vendor show elsewhere.
bool filler(const char* word, int32_t n, bool first) {
  if (same(word, n, "CPU") || same(word, n, "Processor")) return true;
  if (ends_with(word, n, "-Core") || ends_with(word, n, "Hz")) return true;
  // Intel's own table names carry no vendor either.
  return first && same(word, n, "Intel");
}

// The processor's brand string as a name for row 1: leading and repeated
// blanks dropped, the filler words left out, and cut at a word boundary to
// the field (a first word longer than the field is cut within it).
void brand_name(const CpuId& id, CpuSummary& s) {
  char text[sizeof id.brand + 1];
  int32_t len = brand_text(id, text), n = 0;
  for (int32_t i = 0; i < len;) {
    while (i < len && text[i] == ' ') i++;
    int32_t w = i;
    while (i < len && text[i] != ' ') i++;
    int32_t wn = i - w;
    if (wn == 0 || filler(text + w, wn, n == 0)) continue;
    int32_t gap = n ? 1 : 0;
    if (n + gap + wn > kCpuNameField) {
      if (n == 0) {
        for (; n < kCpuNameField; n++) s.name[n] = text[w + n];
      }
      break;
    }
    if (gap) s.name[n++] = ' ';
    for (int32_t k = 0; k < wn; k++) s.name[n++] = text[w + k];
  }
  s.name[n] = 0;
}

// Family and model as the vendors number them since the extended fields.
void family_model(const CpuId& id, uint32_t& family, uint32_t& model) {
  family = id.family;
  model = id.model;
  if (id.family == kFamilyFromExtended) family += id.signature >> kExtFamilyShift & kExtFamilyMask;
  if (id.family == kFamilyP6 || id.family == kFamilyFromExtended) {
    model += (id.signature >> kExtModelShift & kExtModelMask) << 4;
  }
}

bool names(const NameRow& r, uint32_t family, uint32_t model) {
  if (r.family != kAnyFamily && r.family != family) return false;
  if (r.high != kAnyHigh && r.high != model >> 4) return false;
  return r.models >> (model & 0xF) & 1;
}

}  // namespace

CpuSummary classify_cpu(const CpuId& id, uint8_t dir0) {
  if ((int32_t)id.max_leaf <= 0) return without_cpuid(id, dir0);
  const VendorTable& table = vendor_table(id.vendor);
  uint32_t family, model;
  family_model(id, family, model);
  const NameRow* row = nullptr;
  for (int32_t i = 0; i < table.count && !row; i++) {
    if (names(table.rows[i], family, model)) row = &table.rows[i];
  }
  uint32_t desc_l1 = 0, desc_l2 = 0;
  // A processor whose highest leaf is 1 has no descriptors: what leaf 2
  // returned there is leaf 1 again.
  if (table.descriptors && id.family != kFamily486 && id.max_leaf >= 2) {
    decode_descriptors(id, desc_l1, desc_l2);
  }
  CpuSummary s = {"", 0, 0, 0, true};
  if (!row) {
    s.l1_kb = l1_of(table.l1, id, desc_l1);
    s.l2_kb = l2_of(table.l2, id, desc_l2);
  } else {
    s.l1_kb = l1_of(row->l1, id, desc_l1);
    if (s.l1_kb == 0) s.l1_kb = row->l1_floor;
    s.l2_kb = l2_of(row->l2, id, desc_l2);
    set_name(s, pick_name(*row, id, s.l2_kb));
    s.measure = !row->stop;
  }
  // The tables name every part they know; for any other the vendor's own
  // name is right where a guess from the model number would not be.
  if (!s.name[0]) brand_name(id, s);
  bool fixed_col = row && row->clock_col >= 0 && !s.name[0];
  s.clock_col = fixed_col ? row->clock_col : length_of(s.name);
  return s;
}
