// The QR code encoder: the data bits, the Reed-Solomon blocks, the function
// patterns, the zigzag placement and the mask of least penalty.
#include "console/qr.h"

namespace {

constexpr uint8_t kDark = 1, kFunction = 2;

// Level M of versions 1 to 7: one group of equal blocks each.
struct Blocks {
  uint8_t count, data, ecc;
};
const Blocks kBlocksM[kQrMaxVersion + 1] = {
    {0, 0, 0},   {1, 16, 10}, {1, 28, 16}, {1, 44, 26},
    {2, 32, 18}, {2, 43, 24}, {4, 27, 16}, {4, 31, 18},
};
// The centres of the alignment patterns along either axis (none in 1).
const uint8_t kAlign[kQrMaxVersion + 1][3] = {
    {0, 0, 0}, {0, 0, 0}, {6, 18, 0}, {6, 22, 0}, {6, 26, 0}, {6, 30, 0}, {6, 34, 0}, {6, 22, 38},
};
// Byte mode, and its 8-bit count up to version 9.
constexpr uint32_t kModeByte = 4, kModeBits = 4, kCountBits = 8;
const uint8_t kPad[2] = {0xEC, 0x11};
// Level M in the format information; the BCH codes' generators and the
// format's fixed mask.
constexpr uint32_t kLevelM = 0;
constexpr uint32_t kFormatPoly = 0x537, kFormatMask = 0x5412, kVersionPoly = 0x1F25;
// Version 7: 196 codewords in 4 blocks.
constexpr int32_t kMaxCodewords = 196, kMaxBlocks = 4;

// GF(256) with the field polynomial x^8 + x^4 + x^3 + x^2 + 1.
uint8_t gf_mul(uint8_t a, uint8_t b) {
  uint32_t r = 0, x = a;
  for (int32_t i = 0; i < 8; i++) {
    if (b & (1 << i)) r ^= x;
    x <<= 1;
    if (x & 0x100) x ^= 0x11D;
  }
  return (uint8_t)r;
}

// Which square ring around a centre a module is on.
int32_t ring(int32_t dy, int32_t dx) {
  int32_t ay = dy < 0 ? -dy : dy, ax = dx < 0 ? -dx : dx;
  return ay > ax ? ay : ax;
}

void set(QrSymbol& s, int32_t y, int32_t x, bool dark) {
  s.m[y][x] = (uint8_t)(kFunction | (dark ? kDark : 0));
}

void finder(QrSymbol& s, int32_t cy, int32_t cx) {
  for (int32_t dy = -4; dy <= 4; dy++) {
    for (int32_t dx = -4; dx <= 4; dx++) {
      int32_t y = cy + dy, x = cx + dx;
      if (y < 0 || y >= s.size || x < 0 || x >= s.size) continue;
      // Rings 0 and 1 dark, 2 light, 3 dark, 4 the light separator.
      int32_t d = ring(dy, dx);
      set(s, y, x, d != 2 && d != 4);
    }
  }
}

void alignment(QrSymbol& s, int32_t cy, int32_t cx) {
  for (int32_t dy = -2; dy <= 2; dy++) {
    for (int32_t dx = -2; dx <= 2; dx++) {
      set(s, cy + dy, cx + dx, ring(dy, dx) != 1);
    }
  }
}

void format_info(QrSymbol& s, int32_t mask) {
  uint32_t bits = qr_format_bits(mask);
  auto bit = [bits](int32_t i) { return ((bits >> i) & 1) != 0; };
  int32_t n = s.size;
  for (int32_t i = 0; i <= 5; i++) set(s, i, 8, bit(i));
  set(s, 7, 8, bit(6));
  set(s, 8, 8, bit(7));
  set(s, 8, 7, bit(8));
  for (int32_t i = 9; i < 15; i++) set(s, 8, 14 - i, bit(i));
  for (int32_t i = 0; i < 8; i++) set(s, 8, n - 1 - i, bit(i));
  for (int32_t i = 8; i < 15; i++) set(s, n - 15 + i, 8, bit(i));
  // The one module that is always dark.
  set(s, n - 8, 8, true);
}

void function_patterns(QrSymbol& s) {
  int32_t n = s.size;
  for (int32_t i = 0; i < n; i++) {
    set(s, 6, i, i % 2 == 0);
    set(s, i, 6, i % 2 == 0);
  }
  finder(s, 3, 3);
  finder(s, 3, n - 4);
  finder(s, n - 4, 3);
  const uint8_t* at = kAlign[s.version];
  int32_t count = 0;
  while (count < 3 && at[count]) count++;
  for (int32_t i = 0; i < count; i++) {
    for (int32_t j = 0; j < count; j++) {
      // None over the three finders.
      bool first_i = i == 0, first_j = j == 0;
      bool last_i = i == count - 1, last_j = j == count - 1;
      if ((first_i && first_j) || (first_i && last_j) || (last_i && first_j)) continue;
      alignment(s, at[i], at[j]);
    }
  }
  // Reserved for now: the format information goes in once the mask is known.
  format_info(s, 0);
  if (s.version >= 7) {
    uint32_t bits = qr_version_bits(s.version);
    for (int32_t i = 0; i < 18; i++) {
      bool dark = (bits >> i) & 1;
      int32_t a = n - 11 + i % 3, b = i / 3;
      set(s, b, a, dark);
      set(s, a, b, dark);
    }
  }
}

struct BitWriter {
  uint8_t* out;
  int32_t bits;
  void put(uint32_t value, uint32_t n) {
    for (int32_t i = (int32_t)n - 1; i >= 0; i--, bits++) {
      if ((value >> i) & 1) out[bits >> 3] |= (uint8_t)(0x80 >> (bits & 7));
    }
  }
};

// The data codewords: mode, count, bytes, terminator and padding.
void data_codewords(const uint8_t* text, uint32_t len, int32_t total, uint8_t* out) {
  for (int32_t i = 0; i < total; i++) out[i] = 0;
  BitWriter w{out, 0};
  w.put(kModeByte, kModeBits);
  w.put(len, kCountBits);
  for (uint32_t i = 0; i < len; i++) w.put(text[i], 8);
  int32_t room = total * 8 - w.bits;
  w.put(0, room < 4 ? (uint32_t)room : 4);
  w.bits = (w.bits + 7) & ~7;
  for (int32_t i = w.bits / 8, k = 0; i < total; i++, k ^= 1) out[i] = kPad[k];
}

// The blocks' data codewords interleaved, then their check codewords.
int32_t interleave(const uint8_t* data, const Blocks& b, uint8_t* out) {
  uint8_t ecc[kMaxBlocks][kQrMaxBlockEcc];
  for (int32_t k = 0; k < b.count; k++) qr_ecc(data + k * b.data, b.data, b.ecc, ecc[k]);
  int32_t n = 0;
  for (int32_t i = 0; i < b.data; i++) {
    for (int32_t k = 0; k < b.count; k++) out[n++] = data[k * b.data + i];
  }
  for (int32_t i = 0; i < b.ecc; i++) {
    for (int32_t k = 0; k < b.count; k++) out[n++] = ecc[k][i];
  }
  return n;
}

// Two columns at a time from the right, up then down, past the timing
// column; the remainder bits stay light.
void place(QrSymbol& s, const uint8_t* words, int32_t count) {
  int32_t n = s.size, bit = 0;
  for (int32_t right = n - 1; right >= 1; right -= 2) {
    if (right == 6) right = 5;
    bool up = ((right + 1) & 2) == 0;
    for (int32_t k = 0; k < n; k++) {
      int32_t y = up ? n - 1 - k : k;
      for (int32_t j = 0; j < 2; j++) {
        int32_t x = right - j;
        if (s.m[y][x] & kFunction) continue;
        bool dark = bit < count * 8 && ((words[bit >> 3] >> (7 - (bit & 7))) & 1);
        s.m[y][x] = dark ? kDark : 0;
        bit++;
      }
    }
  }
}

void apply_mask(QrSymbol& s, int32_t mask) {
  for (int32_t y = 0; y < s.size; y++) {
    for (int32_t x = 0; x < s.size; x++) {
      if (!(s.m[y][x] & kFunction) && qr_mask_bit(mask, y, x)) s.m[y][x] ^= kDark;
    }
  }
}

// Module k along line `line`, by rows or by columns.
bool at(const QrSymbol& s, bool rows, int32_t line, int32_t k) {
  return rows ? s.m[line][k] & kDark : s.m[k][line] & kDark;
}

// Runs of five or more of one colour, and the finder's 1:1:3:1:1 with four
// light modules on one side, along each row or column.
uint32_t line_penalty(const QrSymbol& s, bool rows) {
  static const uint8_t kFinderLike[11] = {1, 0, 1, 1, 1, 0, 1, 0, 0, 0, 0};
  uint32_t p = 0;
  for (int32_t line = 0; line < s.size; line++) {
    int32_t run = 1;
    for (int32_t k = 1; k <= s.size; k++) {
      if (k < s.size && at(s, rows, line, k) == at(s, rows, line, k - 1)) {
        run++;
        continue;
      }
      if (run >= 5) p += 3 + (uint32_t)(run - 5);
      run = 1;
    }
    for (int32_t k = 0; k + 11 <= s.size; k++) {
      bool fwd = true, back = true;
      for (int32_t i = 0; i < 11; i++) {
        fwd = fwd && at(s, rows, line, k + i) == (kFinderLike[i] != 0);
        back = back && at(s, rows, line, k + i) == (kFinderLike[10 - i] != 0);
      }
      p += (fwd ? 40 : 0) + (back ? 40 : 0);
    }
  }
  return p;
}

int32_t best_mask(QrSymbol& s) {
  uint32_t best = 0xFFFFFFFF;
  int32_t chosen = 0;
  for (int32_t mask = 0; mask < 8; mask++) {
    apply_mask(s, mask);
    format_info(s, mask);
    uint32_t p = qr_penalty(s);
    if (p < best) {
      best = p;
      chosen = mask;
    }
    apply_mask(s, mask);
  }
  return chosen;
}

}  // namespace

uint32_t qr_capacity(int32_t version) {
  if (version < 1 || version > kQrMaxVersion) return 0;
  const Blocks& b = kBlocksM[version];
  return ((uint32_t)b.count * b.data * 8 - kModeBits - kCountBits) / 8;
}

void qr_ecc(const uint8_t* data, int32_t len, int32_t n, uint8_t* ecc) {
  if (n < 1 || n > kQrMaxBlockEcc) return;
  // The generator: the product of (x - a^i) for i from 0 to n - 1, its
  // coefficients from the highest power down, the leading 1 left out.
  uint8_t gen[kQrMaxBlockEcc];
  for (int32_t i = 0; i < n; i++) gen[i] = 0;
  gen[n - 1] = 1;
  uint8_t root = 1;
  for (int32_t i = 0; i < n; i++) {
    for (int32_t j = 0; j < n; j++) {
      gen[j] = gf_mul(gen[j], root);
      if (j + 1 < n) gen[j] ^= gen[j + 1];
    }
    root = gf_mul(root, 2);
  }
  for (int32_t i = 0; i < n; i++) ecc[i] = 0;
  for (int32_t i = 0; i < len; i++) {
    uint8_t factor = data[i] ^ ecc[0];
    for (int32_t j = 0; j + 1 < n; j++) ecc[j] = ecc[j + 1];
    ecc[n - 1] = 0;
    for (int32_t j = 0; j < n; j++) ecc[j] ^= gf_mul(gen[j], factor);
  }
}

uint32_t qr_format_bits(int32_t mask) {
  uint32_t data = kLevelM << 3 | ((uint32_t)mask & 7);
  uint32_t rem = data;
  for (int32_t i = 0; i < 10; i++) rem = (rem << 1) ^ ((rem >> 9) * kFormatPoly);
  return (data << 10 | (rem & 0x3FF)) ^ kFormatMask;
}

uint32_t qr_version_bits(int32_t version) {
  uint32_t rem = (uint32_t)version;
  for (int32_t i = 0; i < 12; i++) rem = (rem << 1) ^ ((rem >> 11) * kVersionPoly);
  return (uint32_t)version << 12 | (rem & 0xFFF);
}

bool qr_mask_bit(int32_t mask, int32_t y, int32_t x) {
  switch (mask) {
    case 0:
      return (y + x) % 2 == 0;
    case 1:
      return y % 2 == 0;
    case 2:
      return x % 3 == 0;
    case 3:
      return (y + x) % 3 == 0;
    case 4:
      return (y / 2 + x / 3) % 2 == 0;
    case 5:
      return (y * x) % 2 + (y * x) % 3 == 0;
    case 6:
      return ((y * x) % 2 + (y * x) % 3) % 2 == 0;
    case 7:
      return ((y + x) % 2 + (y * x) % 3) % 2 == 0;
  }
  return false;
}

uint32_t qr_penalty(const QrSymbol& s) {
  uint32_t p = line_penalty(s, true) + line_penalty(s, false);
  uint32_t dark = 0;
  for (int32_t y = 0; y < s.size; y++) {
    for (int32_t x = 0; x < s.size; x++) {
      bool d = s.m[y][x] & kDark;
      dark += d;
      if (y + 1 < s.size && x + 1 < s.size && d == ((s.m[y][x + 1] & kDark) != 0) &&
          d == ((s.m[y + 1][x] & kDark) != 0) && d == ((s.m[y + 1][x + 1] & kDark) != 0))
        p += 3;
    }
  }
  // Ten for every full 5 % that the dark share is away from half.
  uint32_t total = (uint32_t)(s.size * s.size);
  uint32_t pct = dark * 100 / total;
  uint32_t off = pct > 50 ? pct - 50 : 50 - pct;
  return p + off / 5 * 10;
}

bool qr_dark(const QrSymbol& s, int32_t y, int32_t x) {
  if (y < 0 || x < 0 || y >= s.size || x >= s.size) return false;
  return s.m[y][x] & kDark;
}

bool qr_encode(const uint8_t* text, uint32_t len, int32_t max_version, int32_t mask,
               QrSymbol* out) {
  out->version = 0;
  out->size = 0;
  int32_t version = 1;
  if (max_version > kQrMaxVersion) max_version = kQrMaxVersion;
  while (version <= max_version && qr_capacity(version) < len) version++;
  if (version > max_version) return false;
  const Blocks& b = kBlocksM[version];
  uint8_t data[kMaxCodewords], words[kMaxCodewords];
  data_codewords(text, len, b.count * b.data, data);
  int32_t count = interleave(data, b, words);
  QrSymbol& s = *out;
  s.version = version;
  s.size = 17 + 4 * version;
  for (int32_t y = 0; y < s.size; y++) {
    for (int32_t x = 0; x < s.size; x++) s.m[y][x] = 0;
  }
  function_patterns(s);
  place(s, words, count);
  s.mask = mask >= 0 && mask < 8 ? mask : best_mask(s);
  apply_mask(s, s.mask);
  format_info(s, s.mask);
  return true;
}
