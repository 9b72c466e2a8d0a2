// Random damage to a sound SMBIOS table through the reader and the name
// rule: the table ends at the top of the view with an inaccessible page
// behind it, so a read past its end crashes; nothing else may.  What comes
// back stays within its room, its strings closed and printable, and a
// device is named only from tables read whole.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>

#include <random>
#include <vector>

#include "acpi/smbios.h"

namespace {

// The fixed seed makes each run draw the same tables; check() draws from it too, so one more draw
// anywhere changes the tables that follow.
std::mt19937 rng(20270104);
int failures, iter;

// A failed check prints and lets the iteration go on, so code after a CHECK can't rely on its
// condition; the 21st failure ends the program.
#define CHECK(cond, ...)                       \
  do {                                         \
    if (!(cond)) {                             \
      fprintf(stderr, "iteration %d: ", iter); \
      fprintf(stderr, __VA_ARGS__);            \
      fprintf(stderr, "  [%s]\n", #cond);      \
      if (++failures > 20) exit(1);            \
    }                                          \
  } while (0)

constexpr uint32_t kView = 0x140000, kPage = 4096, kEntryAt = 0xF6000;

// Low byte first: le(b, 0xFFFE, 2) appends FE, then FF.
void le(std::vector<uint8_t>& b, uint64_t v, int n) {
  for (int i = 0; i < n; i++) b.push_back((uint8_t)(v >> (8 * i)));
}

// The length byte counts the 4-byte head and the body but not the strings, so the body must stay
// within 251 bytes. Each '|' becomes the zero that closes a string; the two zeros at the end close
// the last string and then the set.
void structure(std::vector<uint8_t>& t, uint8_t type, uint16_t handle,
               const std::vector<uint8_t>& body, const char* strings) {
  t.push_back(type);
  t.push_back((uint8_t)(4 + body.size()));
  le(t, handle, 2);
  t.insert(t.end(), body.begin(), body.end());
  size_t n = strlen(strings);
  if (n == 0) t.push_back(0);
  for (size_t i = 0; i < n; i++) t.push_back(strings[i] == '|' ? 0 : (uint8_t)strings[i]);
  t.push_back(0);
  t.push_back(0);
}

// A sound table: the system, four devices, their ranges, the end.
std::vector<uint8_t> good_table() {
  std::vector<uint8_t> t;
  structure(t, 1, 0x100, {1, 2, 0, 3, 0, 0, 0, 0}, "Acme|Box|SN-1");
  for (uint16_t i = 0; i < 4; i++) {
    std::vector<uint8_t> b;
    le(b, 0x1000, 2), le(b, 0xFFFE, 2), le(b, 64, 2), le(b, 64, 2);
    // In SMBIOS 0x7FFF in this word defers to the 32-bit size further on, so the fourth device
    // gets its 4096 MB from there.
    le(b, i == 3 ? 0x7FFF : 4096, 2);
    b.insert(b.end(), {0x09, 0, 1, 2, 0x1A});
    le(b, 0x80, 2), le(b, 3200, 2);
    b.insert(b.end(), {3, 4, 0, 5, 0});
    le(b, 4096, 4), le(b, 3200, 2);
    structure(t, 17, (uint16_t)(0x1100 + i), b, "DIMM_A1|BANK 0|Maker|12345678|PN-42");
  }
  for (uint16_t i = 0; i < 4; i++) {
    std::vector<uint8_t> b;
    // Both ends are in KB and inclusive: i = 1 gives 4194304 to 8388607, the second 4 GB.
    le(b, i * 4096u * 1024, 4), le(b, (i + 1) * 4096u * 1024 - 1, 4);
    le(b, 0x1100 + i, 2), le(b, 0x1300, 2);
    b.insert(b.end(), {1, 0, 0});
    structure(t, 20, (uint16_t)(0x1400 + i), b, "");
  }
  structure(t, 127, 0x7F00, {}, "");
  return t;
}

// The old sum byte is cleared first so that it does not count. If the others add up to 0xF0, it
// becomes 0x10 and the total wraps to zero.
void fix_sum(uint8_t* p, uint32_t len, uint32_t at) {
  p[at] = 0;
  uint8_t s = 0;
  for (uint32_t i = 0; i < len; i++) s += p[i];
  p[at] = (uint8_t)-s;
}

void check_text(const char* s, uint32_t room, const char* what) {
  uint32_t n = 0;
  while (n < room && s[n]) {
    CHECK(s[n] >= 0x20 && s[n] <= 0x7E, "%s: a byte 0x%02x", what, (uint8_t)s[n]);
    n++;
  }
  CHECK(n < room, "%s: not closed within its room", what);
}

void check(const SmbiosInfo& s) {
  CHECK(s.status <= kSmbiosOutOfReach, "status %u", s.status);
  CHECK(s.dimm_count >= 0 && s.dimm_count <= kSmbiosMaxDimms, "dimm_count %d", s.dimm_count);
  CHECK(s.range_count >= 0 && s.range_count <= kSmbiosMaxRanges, "range_count %d", s.range_count);
  check_text(s.system.maker, kSmbiosText, "system maker");
  check_text(s.system.serial, kSmbiosText, "system serial");
  // The second bound keeps the loop inside dimms even when dimm_count has just failed its check.
  for (int32_t i = 0; i < s.dimm_count && i < kSmbiosMaxDimms; i++) {
    check_text(s.dimms[i].locator, kSmbiosName, "locator");
    check_text(s.dimms[i].part, kSmbiosPart, "part");
    check_text(s.dimms[i].serial, kSmbiosName, "serial");
  }
  for (uint32_t k = 0; k < 8; k++) {
    uint64_t addr = (uint64_t)(rng() % 20) << 20 | (rng() & 0xFFFFF);
    int32_t d = smbios_dimm_of(s, addr);
    if (s.status != kSmbiosRead) CHECK(d == -1, "named %d from tables not read whole", d);
    CHECK(d >= -1 && d < s.dimm_count, "index %d", d);
    if (d >= 0) CHECK(s.dimms[d].size_kb != 0, "an empty slot named");
  }
}

}  // namespace

int main(int argc, char** argv) {
  int runs = argc > 1 ? atoi(argv[1]) : 20000;
  uint8_t* mem = (uint8_t*)mmap(nullptr, kView + kPage, PROT_READ | PROT_WRITE,
                                MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mem == MAP_FAILED || mprotect(mem + kView, kPage, PROT_NONE)) {
    perror("mmap");
    return 2;
  }
  PhysView view{(uintptr_t)mem, kView};
  const std::vector<uint8_t> good = good_table();
  for (iter = 0; iter < runs; iter++) {
    std::vector<uint8_t> t = good;
    int flips = 1 + (int)(rng() % 8);
    for (int f = 0; f < flips; f++) {
      uint32_t at = rng() % t.size();
      switch (rng() % 3) {
        case 0:
          t[at] ^= (uint8_t)(1u << (rng() % 8));
          break;
        case 1:
          t[at] = (uint8_t)rng();
          break;
        default:
          t[at] = (uint8_t)(rng() % 2 ? 0 : 0xFF);
      }
    }
    // The cut length may be 0; the table then starts at kView and nothing is copied.
    if (rng() % 4 == 0) t.resize(rng() % t.size());
    // The table's last byte is the view's last: a read past it faults.
    uint32_t table_at = kView - (uint32_t)t.size();
    memset(mem + kEntryAt, 0, 32);
    memcpy(mem + table_at, t.data(), t.size());
    uint8_t* e = mem + kEntryAt;
    memcpy(e, "_SM3_", 5);
    e[6] = 24, e[7] = 3, e[8] = 2;
    // In about one round of eight the entry claims up to 63 bytes more than there are, which puts
    // the stated end past the view.
    uint32_t len = (uint32_t)t.size() + (rng() % 8 == 0 ? rng() % 64 : 0);
    memcpy(e + 0x0C, &len, 4);
    uint64_t addr = table_at;
    memcpy(e + 0x10, &addr, 8);
    // Summed last, over the final length and address, so that a bad entry checksum is no reason to
    // turn the table away.
    fix_sum(e, 24, 5);
    SmbiosInfo s;
    // A text the reader leaves unset shows up: 0xA5 is outside 0x20 to 0x7E, so check_text reports
    // it.
    memset(&s, 0xA5, sizeof s);
    smbios_read(view, 0, 0, &s);
    check(s);
  }
  printf("%d tables: %d failures\n", runs, failures);
  return failures ? 1 : 0;
}
