// Host stand-ins for the machine instructions of hw/hw.h.
#include "fakes/fake_hw.h"

#include <stdlib.h>
#include <string.h>

#include "startup/image_symbols.h"

namespace fake {

std::function<uint32_t(uint16_t, int)> in;
std::function<void(uint16_t, uint32_t, int)> out;
std::vector<PortAccess> log;
uint8_t text[kTextEnd - kTextBase];
std::map<uint32_t, CpuidRegs> cpuid_leaves;
std::map<uint32_t, uint64_t> msrs;
uint64_t tsc, tsc_step;
std::deque<uint64_t> tsc_script;
uint32_t cr0, cr2, cr3, cr4;
uint64_t xcr0;
int wbinvd_count;
uint32_t base_memory_kb;
uint32_t vectors[256];

void reset() {
  in = nullptr;
  out = nullptr;
  log.clear();
  for (size_t i = 0; i < sizeof text; i += 2) {
    text[i] = ' ';
    text[i + 1] = 0x07;
  }
  cpuid_leaves.clear();
  msrs.clear();
  tsc = 0;
  tsc_step = 0;
  tsc_script.clear();
  cr0 = cr2 = cr3 = cr4 = 0;
  xcr0 = 0;
  wbinvd_count = 0;
  base_memory_kb = 0;
  for (uint32_t& v : vectors) v = 0;
}

std::string at(int r, int c, int n) {
  std::string s;
  for (int i = 0; i < n; i++) s += (char)text[2 * (80 * r + c + i)];
  return s;
}

std::string row(int r) { return at(r, 0, 80); }

namespace {
uint32_t port_in(uint16_t port, int size) {
  uint32_t v = in ? in(port, size) : (size == 1 ? 0xFF : size == 2 ? 0xFFFF : 0xFFFFFFFF);
  log.push_back({false, port, v, size});
  return v;
}
void port_out(uint16_t port, uint32_t value, int size) {
  log.push_back({true, port, value, size});
  if (out) out(port, value, size);
}
}  // namespace

}  // namespace fake

uint8_t inb(uint16_t port) { return (uint8_t)fake::port_in(port, 1); }
uint16_t inw(uint16_t port) { return (uint16_t)fake::port_in(port, 2); }
uint32_t inl(uint16_t port) { return fake::port_in(port, 4); }
void outb(uint8_t value, uint16_t port) { fake::port_out(port, value, 1); }
void outw(uint16_t value, uint16_t port) { fake::port_out(port, value, 2); }
void outl(uint32_t value, uint16_t port) { fake::port_out(port, value, 4); }
uint32_t read_cr0() { return fake::cr0; }
void write_cr0(uint32_t v) { fake::cr0 = v; }
uint32_t read_cr2() { return fake::cr2; }
uint32_t read_cr3() { return fake::cr3; }
void write_cr3(uint32_t v) { fake::cr3 = v; }
uint32_t read_cr4() { return fake::cr4; }
void write_cr4(uint32_t v) { fake::cr4 = v; }
uint64_t rdmsr(uint32_t msr) { return fake::msrs[msr]; }
void wrmsr(uint32_t msr, uint64_t v) { fake::msrs[msr] = v; }
CpuidRegs cpuid(uint32_t leaf) {
  auto it = fake::cpuid_leaves.find(leaf);
  return it == fake::cpuid_leaves.end() ? CpuidRegs{0, 0, 0, 0} : it->second;
}
void write_xcr0(uint64_t v) { fake::xcr0 = v; }
uint64_t rdtsc() {
  if (!fake::tsc_script.empty()) {
    uint64_t t = fake::tsc_script.front();
    fake::tsc_script.pop_front();
    return t;
  }
  uint64_t t = fake::tsc;
  fake::tsc += fake::tsc_step;
  return t;
}
void wbinvd() { fake::wbinvd_count++; }
void cpu_relax() {}
// No descriptor tables in a host process: empty descriptors.
void store_gdt(uint8_t* descriptor) {
  for (int i = 0; i < 6; i++) descriptor[i] = 0;
}
void store_idt(uint8_t* descriptor) {
  for (int i = 0; i < 6; i++) descriptor[i] = 0;
}
void fpu_init() {}
volatile uint8_t* text_mem() { return fake::text; }
uint32_t bios_base_memory_kb() { return fake::base_memory_kb; }
uint32_t real_mode_vector(uint32_t n) { return fake::vectors[n & 0xFF]; }

// The image's layout as the host build sees it: a block somewhere in the
// process that a test may set up.
uint32_t host_image_start = 0x2000;
uint32_t host_image_size = 0x20000;

// The jump into a copy of the image is assembly of the image alone.  Host
// code reaches it only through a restart or move, which a host test must
// stand in for itself; getting here is a test fault.
extern "C" [[noreturn]] void enter_image(uint32_t) { abort(); }
extern "C" [[noreturn]] void move_and_enter(uint32_t, uint32_t, uint32_t) { abort(); }

// The real-mode firmware query cannot run in a host process: the firmware's
// answer is whatever a test has put into mem_info.
#include "startup/mem_info.h"
int32_t query_pcbios() { return 1; }
