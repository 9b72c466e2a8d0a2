// The lines kept for the report file.
#include "console/report_lines.h"

extern "C" {
// Log lines gather in one static buffer, each closed again with a CRC-32 field, until a writer
// takes them. capture_line appends; capture_hold hands out the buffer itself and blocks appends
// until capture_release or capture_clear empties it. A line that meets the block or finds no room
// raises the lost count.
int16_t log_capture;
}

namespace {

char kept[kCaptureBytes];
uint32_t kept_n, lost;
volatile uint32_t keeping;

const char kVerdictEvent[] = "{\"ev\":\"verdict\"";
// The test lines mark progress through the windows, many to a pass: the
// file keeps what a technician reads afterwards, not the progress.
const char kTestEvent[] = "{\"ev\":\"test\"";

bool opens_with(const char* text, uint32_t n, const char* event) {
  uint32_t len = 0;
  while (event[len]) len++;
  if (n < len) return false;
  for (uint32_t i = 0; i < len; i++) {
    if (text[i] != event[i]) return false;
  }
  return true;
}

}  // namespace

uint32_t crc32(const char* p, uint32_t n) {
  uint32_t crc = 0xFFFFFFFF;
  for (uint32_t i = 0; i < n; i++) {
    crc ^= (uint8_t)p[i];
    // The bracketed mask is all ones or zero, so the polynomial goes in only when the bit shifted
    // out is 1.
    for (int bit = 0; bit < 8; bit++) crc = crc >> 1 ^ (0xEDB88320 & (0 - (crc & 1)));
  }
  return ~crc;
}

uint32_t checksum_line(char* out, uint32_t room, const char* line, uint32_t n) {
  // The 20 added bytes are counted before anything is written: a 40-byte body needs 60, and with
  // less room `out` stays untouched.
  uint32_t total = n + kCrcKeyBytes + 3;
  if (total > room) return 0;
  uint32_t crc = crc32(line, n);
  for (uint32_t i = 0; i < n; i++) out[i] = line[i];
  const char key[] = ",\"crc\":\"";
  uint32_t at = n;
  for (uint32_t i = 0; key[i]; i++) out[at++] = key[i];
  for (int i = 7; i >= 0; i--) {
    uint32_t nibble = crc >> (4 * i) & 0xF;
    out[at++] = (char)(nibble < 10 ? '0' + nibble : 'a' + nibble - 10);
  }
  out[at++] = '"';
  out[at++] = '}';
  out[at++] = '\r';
  out[at++] = '\n';
  return at;
}

void capture_line(const char* text, uint32_t n) {
  if (!log_capture || opens_with(text, n, kTestEvent)) return;
  if (keeping) {
    lost++;
    return;
  }
  keeping = 1;
  // The line as the log writer closes it: {...} CR LF.
  if (n >= 3 && text[n - 3] == '}') {
    uint32_t limit =
        opens_with(text, n, kVerdictEvent) ? kCaptureBytes : kCaptureBytes - kCaptureReserve;
    // A verdict may have filled past 15872, the limit of other lines; the plain unsigned
    // difference would then wrap to a huge room.
    uint32_t room = limit > kept_n ? limit - kept_n : 0;
    uint32_t wrote = checksum_line(kept + kept_n, room, text, n - 3);
    if (wrote) {
      kept_n += wrote;
    } else {
      lost++;
    }
  }
  keeping = 0;
}

const char* capture_hold(uint32_t* n, uint32_t* lost_lines) {
  keeping = 1;
  *n = kept_n;
  *lost_lines = lost;
  lost = 0;
  return kept;
}

void capture_release() {
  // Emptied before the flag drops: in the other order, a line arriving in between would be
  // appended and then discarded uncounted.
  kept_n = 0;
  keeping = 0;
}

uint32_t capture_lost() { return lost; }

void capture_clear() {
  kept_n = 0;
  lost = 0;
  keeping = 0;
}
