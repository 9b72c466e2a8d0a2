// A QR code symbol of one line of text: byte mode, error correction level
// M, versions 1 to 7 (21 to 45 modules a side, what an 80 x 25 text screen
// holds at two modules a cell).  Pure: it knows nothing of any screen.
#pragma once

#include <stdint.h>

constexpr int32_t kQrMaxVersion = 7;
constexpr int32_t kQrMaxSize = 17 + 4 * kQrMaxVersion;  // 45
// The most bytes a version-7 symbol holds at level M in byte mode.
constexpr uint32_t kQrMaxBytes = 122;
// Reed-Solomon: the most check codewords of one block (version 3).
constexpr int32_t kQrMaxBlockEcc = 26;

struct QrSymbol {
  int32_t version;  // 1 to 7, 0 when nothing was encoded
  int32_t size;     // modules a side, 17 + 4 * version
  int32_t mask;     // the mask pattern chosen, 0 to 7
  // Bit 0: the module is dark.  Bit 1: it belongs to a function pattern
  // (finders, timing, alignment, format and version information).
  uint8_t m[kQrMaxSize][kQrMaxSize];
};

extern "C" {
// Bytes a symbol of `version` holds at level M in byte mode; 0 outside 1
// to 7.
uint32_t qr_capacity(int32_t version);
// Encodes `len` bytes in the smallest version up to `max_version` that
// holds them, with mask pattern `mask` (0 to 7), or the one of least
// penalty for any other value.  False, and version 0, when none holds them.
bool qr_encode(const uint8_t* text, uint32_t len, int32_t max_version, int32_t mask, QrSymbol* out);
// Whether the module at row y, column x is dark; false outside the symbol.
bool qr_dark(const QrSymbol& s, int32_t y, int32_t x);

// The pieces, for the tests: `n` check codewords of `len` data codewords
// (n at most kQrMaxBlockEcc), the 15 bits of format information at level M
// with `mask`, the 18 bits of version information (versions 7 up).
void qr_ecc(const uint8_t* data, int32_t len, int32_t n, uint8_t* ecc);
uint32_t qr_format_bits(int32_t mask);
uint32_t qr_version_bits(int32_t version);
// Whether mask pattern `mask` inverts the module at row y, column x.
bool qr_mask_bit(int32_t mask, int32_t y, int32_t x);
// The penalty score of the symbol as it stands.
uint32_t qr_penalty(const QrSymbol& s);
}
