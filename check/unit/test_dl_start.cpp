// The self-relocation applied to the real built image, placed at two
// addresses in this 32-bit process as the mover would place it.
#include <gtest/gtest.h>
#include <sys/mman.h>

#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "startup/dl_start.h"

namespace {

// A file that cannot be opened gives an empty vector, not an error, so the caller has to check the
// size.
std::vector<uint8_t> read_file(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), {});
}

// Each line of the file is a hexadecimal value and a name; a name that occurs twice keeps its last
// value.
std::map<std::string, uint32_t> read_syms() {
  std::map<std::string, uint32_t> syms;
  std::ifstream f(std::string(BUILD_DIR) + "/image.syms");
  std::string value, name;
  while (f >> value >> name) syms[name] = std::stoul(value, nullptr, 16);
  return syms;
}

// Copies the bytes, so `off` needs no alignment, but it is not checked against the end of the
// file.
uint32_t word(const std::vector<uint8_t>& b, uint32_t off) {
  uint32_t w;
  memcpy(&w, b.data() + off, 4);
  return w;
}

struct Image {
  std::vector<uint8_t> file = read_file(std::string(BUILD_DIR) + "/image.bin");
  std::map<std::string, uint32_t> syms = read_syms();
  // Symbol values serve as offsets from the image's start, so `_end` is also the room to map,
  // which may exceed the file.
  uint32_t size() { return syms.at("_end"); }

  // Offsets of the words that the relocation table names.
  std::vector<uint32_t> relocated() {
    std::vector<uint32_t> out;
    uint32_t rel = 0, relsz = 0;
    // Dynamic entries are pairs of 32-bit words, tag then value. They are read from the file,
    // which adjusting a mapped copy leaves unchanged.
    for (uint32_t d = syms.at("_DYNAMIC"); word(file, d) != kDtNull; d += 8) {
      if (word(file, d) == kDtRel) rel = word(file, d + 4);
      if (word(file, d) == kDtRelSz) relsz = word(file, d + 4);
    }
    // A REL entry is an offset and an info word with the type in its low byte. It carries no
    // addend: that is the word already stored at the offset.
    for (uint32_t r = rel; r < rel + relsz; r += 8) {
      EXPECT_EQ(word(file, r + 4) & 0xFF, kR386Relative);
      out.push_back(word(file, r));
    }
    return out;
  }
};

uint8_t* map_at(uint32_t addr, uint32_t size) {
  void* p = mmap((void*)addr, size, PROT_READ | PROT_WRITE,
                 MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED_NOREPLACE, -1, 0);
  // Covers a failed mapping and also a kernel that does not know MAP_FIXED_NOREPLACE and takes the
  // address as a mere hint.
  return p == (void*)addr ? (uint8_t*)p : nullptr;
}

void adjust(uint8_t* at, Image& img) {
  uint32_t base = (uint32_t)at;
  dl_adjust(base, (uint32_t*)(at + img.syms.at("_got")),
            (uint32_t*)(at + img.syms.at("last_load_base")));
}

TEST(DlStart, StoredAddressesFollowTheImageAcrossMoves) {
  Image img;
  // Must precede relocated(), which would read outside an empty file.
  ASSERT_GT(img.file.size(), 4096u);
  std::vector<uint32_t> targets = img.relocated();
  ASSERT_GE(targets.size(), 15u);  // page directory pointers and test titles at least
  std::set<uint32_t> target_set(targets.begin(), targets.end());
  EXPECT_TRUE(target_set.count(img.syms.at("pdp")));
  EXPECT_TRUE(target_set.count(img.syms.at("tseq") + 12));

  const uint32_t a = 0x40002000, b = 0x50200000;
  uint8_t* at_a = map_at(a, img.size());
  uint8_t* at_b = map_at(b, img.size());
  ASSERT_TRUE(at_a && at_b);
  // Whatever lies past the file's end stays zero, as the anonymous mapping supplies it.
  memcpy(at_a, img.file.data(), img.file.size());

  adjust(at_a, img);
  for (uint32_t t : targets) {
    uint32_t got;
    memcpy(&got, at_a + t, 4);
    EXPECT_EQ(got, word(img.file, t) + a) << "word at " << std::hex << t;
  }
  // Nothing but the named words, the dynamic section and last_load_base moved.
  uint32_t dyn = img.syms.at("_DYNAMIC"), lb = img.syms.at("last_load_base");
  for (uint32_t off = 0; off + 4 <= img.file.size(); off += 4) {
    if (target_set.count(off) || (off >= dyn && off < dyn + 0x100) || off == lb) continue;
    uint32_t got;
    memcpy(&got, at_a + off, 4);
    // Stops at the first stray change, since one wrong base could alter thousands of words.
    ASSERT_EQ(got, word(img.file, off)) << "unexpected change at " << std::hex << off;
  }

  // Entered again at the same address: the adjustment is 0.
  std::vector<uint8_t> snapshot(at_a, at_a + img.size());
  adjust(at_a, img);
  EXPECT_EQ(0, memcmp(snapshot.data(), at_a, img.size()));

  // Copied to another address and entered there.
  memcpy(at_b, at_a, img.size());
  // The copy already holds addresses for `a`, so only the difference may be added: 0x50200000 -
  // 0x40002000 = 0x101FE000. Adding all of `b` would leave `a` in every word.
  adjust(at_b, img);
  for (uint32_t t : targets) {
    uint32_t got;
    memcpy(&got, at_b + t, 4);
    EXPECT_EQ(got, word(img.file, t) + b) << "word at " << std::hex << t;
  }
  munmap(at_a, img.size());
  munmap(at_b, img.size());
}

}  // namespace
