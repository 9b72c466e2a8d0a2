// The processors' service: discovery from the firmware's tables, the start
// of the other processors through the trampoline below 1 MB, the dispatch of
// jobs, and parking before the image moves.
#include "control/processors.h"

#include "acpi/cpu_tables.h"
#include "errors/exception.h"
#include "errors/timer.h"
#include "hw/hw.h"
#include "hw/lapic.h"
#include "startup/boot_info.h"
#include "startup/cpu_id.h"
#include "startup/image_symbols.h"
#include "startup/run_places.h"
#include "startup/trampoline.h"

namespace {

// The job in hand.  The boot processor writes every field, then `gen`;
// each running processor reads `gen`, then the fields, and counts itself in
// `acks` when it has finished (or, outside the group, when it has read
// them), so the fields stay put until every processor is done with them.
struct Dispatch {
  volatile uint32_t gen;
  CpuJob job;
  void* arg;
  uint32_t first, count;
  uint32_t cr0, cr3, cr4;  // the boot processor's, taken over at every job
  volatile uint32_t acks;
  volatile uint32_t running;  // processors started in this copy, 0 when parked
};
Dispatch d;

// The start-up timing: INIT, 10 ms, start-up message, 200 us (a
// millisecond here, the timer's grain), a second start-up message for the
// late ones, then up to 100 ms for all to report.
constexpr uint32_t kInitMs = 10, kSipiMs = 1, kArriveMs = 100;

// The trampoline's page: the first of kWakePages (startup/run_places.h)
// outside the running copy of the image that holds the code back unchanged,
// or the page chosen from the firmware's map; its contents are saved and
// put back once every processor has left it.
constexpr uint32_t kTrampolineRoom = 128;
static_assert(kTrBytes <= kTrampolineRoom, "the trampoline fits its room");
uint8_t saved[kTrampolineRoom];
// Set when more processors answered than the pool has stacks for.
bool capped;

Lapic lapic() { return {cpu_table.apic_base, cpu_table.x2apic != 0}; }

void copy_bytes(volatile uint8_t* to, const volatile uint8_t* from, uint32_t n) {
  for (uint32_t i = 0; i < n; i++) to[i] = from[i];
}

bool outside_copy(uint32_t page) {
  return page + 4096 <= image_start() || page >= image_start() + image_size();
}

// A page the trampoline may borrow: outside the running copy and below the
// base memory's end, where the BIOS keeps its extended data.
bool usable_page(uint32_t page) {
  uint32_t kb = bios_base_memory_kb();
  if (kb == 0 || kb > 640) kb = 640;
  if (page + 4096 > kb * 1024) return false;
  return outside_copy(page);
}

// The trampoline at `page`, patched for the running copy; false when the
// memory there does not hold it back.
bool place_trampoline(uint32_t page) {
  // The assembler placed the fields at the shared offsets; the length says
  // it built from the same layout.
  uint32_t n = (uint32_t)(ap_trampoline_end - ap_trampoline);
  if (n != kTrBytes) return false;
  uint8_t code[kTrampolineRoom];
  // The IDT descriptor is read by the trampoline's LIDT in place, so it
  // lives in the image, not on this stack.
  static uint8_t idt[8];
  store_idt(idt);
  copy_bytes(code, (const uint8_t*)ap_trampoline, n);
  // The descriptor tables as this processor has them loaded: the running
  // copy's.
  store_gdt(code + kTrGdt);
  *(uint32_t*)(code + kTrJump) = (uint32_t)ap_entry;
  uint32_t* args = (uint32_t*)(code + kTrArgs);
  args[kTrArgCpuOf / 4] = (uint32_t)cpu_table.cpu_of;
  args[kTrArgStacks / 4] = (uint32_t)ap_stacks;
  args[kTrArgIdt / 4] = (uint32_t)idt;
  args[kTrArgStackSize / 4] = cpu_table.stack_size;
  volatile uint8_t* t = (volatile uint8_t*)page;
  copy_bytes(saved, t, n);
  copy_bytes(t, code, n);
  for (uint32_t i = 0; i < n; i++) {
    if (t[i] != code[i]) {
      copy_bytes(t, saved, n);
      return false;
    }
  }
  return true;
}

uint32_t trampoline_page() {
  // After a start whose places came from the firmware's map, only the page
  // chosen there is known to be free: the rest of low memory may be the
  // firmware's.
  if (run_places_chosen()) {
    uint32_t page = boot_info.places.wake;
    return page && outside_copy(page) && place_trampoline(page) ? page : 0;
  }
  for (uint32_t page : kWakePages) {
    if (usable_page(page) && place_trampoline(page)) return page;
  }
  return 0;
}

int32_t arrived() {
  int32_t n = 0;
  for (int32_t c = 1; c < cpu_table.count; c++) n += cpu_running[c];
  return n;
}

void send_all_waiting(uint32_t command) {
  Lapic a = lapic();
  for (int32_t c = 1; c < cpu_table.count; c++) {
    if (!cpu_running[c]) lapic_send(a, cpu_table.apic_id[c], command);
  }
}

void wait_arrivals(uint32_t ms) {
  for (uint32_t i = 0; i < ms && arrived() < cpu_table.count - 1; i++) sleep(1, 1);
}

// INIT to every other processor in the table, started or not; the flags of
// those that reported stay for the caller.
void park_all() {
  Lapic a = lapic();
  for (int32_t c = 1; c < cpu_table.count; c++) lapic_send(a, cpu_table.apic_id[c], kIcrInit);
}

// After a start that not every processor answered, or that more answered
// than the pool has full stacks for: all are put back to wait (a late one
// must not run the page once it is given back), and the table keeps the
// first of those that answered that get a full stack, each stack sized
// for them.  Each processor's number is its stack, so the numbers and the
// size change only while none runs.
void keep_answered(uint32_t page) {
  park_all();
  int32_t most = ap_stacks_used(arrived());
  capped = capped || most < arrived();
  int32_t n = 1;
  for (int32_t c = 1; c < cpu_table.count; c++) {
    cpu_table.cpu_of[cpu_table.apic_id[c]] = kNoCpu;
    if (cpu_running[c] && n <= most) cpu_table.apic_id[n++] = cpu_table.apic_id[c];
    cpu_running[c] = 0;
  }
  cpu_table.count = n;
  for (int32_t c = 1; c < n; c++) cpu_table.cpu_of[cpu_table.apic_id[c]] = (uint8_t)c;
  cpu_table.stack_size = ap_stack_size(n - 1);
  *(volatile uint32_t*)(page + kTrArgs + kTrArgStackSize) = cpu_table.stack_size;
}

// INIT, start-up message, a second one for the late; true when all answered.
bool launch(uint32_t page) {
  d.gen = 0;
  ap_guards_set();
  send_all_waiting(kIcrInit);
  sleep(kInitMs, 1);
  send_all_waiting(kIcrStartup | page >> 12);
  sleep(kSipiMs, 1);
  send_all_waiting(kIcrStartup | page >> 12);
  wait_arrivals(kArriveMs);
  return arrived() == cpu_table.count - 1;
}

// Starts every other processor in the running copy.  Those that do not
// answer leave the table, and so do those beyond the full stacks; the rest
// start again under their new numbers, on their full stacks.  When that
// fails too, the boot processor goes on alone.
void start_others() {
  uint32_t page = trampoline_page();
  bool all = page && launch(page);
  if (page && (!all || arrived() > kApStacksMost)) {
    keep_answered(page);
    all = cpu_table.count == 1 || launch(page);
  }
  if (!all) {
    if (page) park_all();
    for (int32_t c = 1; c < cpu_table.count; c++) cpu_running[c] = 0;
    cpu_table.count = 1;
  }
  if (page) copy_bytes((volatile uint8_t*)page, saved, kTrBytes);
  d.running = cpu_table.count > 1;
}

// CR0, CR3 and CR4 as the boot processor has them: paging off first so that
// CR3 and CR4 may change, the cache written back when it goes off, paging
// on last.  Every job starts so, with a fresh TLB.  XCR0 is each
// processor's own and starts with the x87 state alone: where the boot
// processor set CR4.OSXSAVE for the AVX2 loops, the same SSE and AVX state
// goes into it, or their instructions fault as undefined here.
void take_over(uint32_t cr0, uint32_t cr3, uint32_t cr4) {
  uint32_t now = read_cr0();
  write_cr0(now & ~kCr0Pg);
  write_cr4(cr4);
  if (cr4 & kCr4Osxsave) write_xcr0(kXcr0Avx2Loops);
  write_cr3(cr3);
  if ((cr0 & kCr0Cd) && !(now & kCr0Cd)) {
    write_cr0((now & ~kCr0Pg) | kCr0Cd);
    wbinvd();
  }
  write_cr0(cr0);
}

// The boot processor first, then every other one the list holds, in its
// order, each on an even share of the stack pool for its first start; true
// when the list left some out.
bool set_table(const CpuList& list, uint32_t self) {
  cpu_table.count = 1;
  for (int32_t i = 0; i < 256; i++) cpu_table.cpu_of[i] = kNoCpu;
  cpu_table.apic_id[0] = (uint8_t)self;
  cpu_table.cpu_of[self] = 0;
  bool left_out = list.more > 0;
  for (int32_t i = 0; i < list.count; i++) {
    uint8_t id = list.apic_id[i];
    if (id == self) continue;
    if (cpu_table.count >= kMaxCpus) {
      left_out = true;
      continue;
    }
    cpu_table.cpu_of[id] = (uint8_t)cpu_table.count;
    cpu_table.apic_id[cpu_table.count++] = id;
  }
  cpu_table.stack_size = ap_stack_size(cpu_table.count - 1);
  return left_out;
}

bool listed(const CpuList& list, uint32_t id) {
  for (int32_t i = 0; i < list.count; i++) {
    if (list.apic_id[i] == id) return true;
  }
  return false;
}

}  // namespace

// The other processors' side: ap_entry (startup/trampoline.S) calls it on the
// processor's own stack.
extern "C" [[noreturn]] void ap_main(int32_t cpu) {
  if (cpu_id.features & 1) fpu_init();
  uint32_t seen = d.gen;
  cpu_running[cpu] = 1;
  for (;;) {
    while (d.gen == seen) spin_pause();
    seen = d.gen;
    compiler_barrier();
    uint32_t rel = (uint32_t)cpu - d.first;
    if (rel < d.count) {
      take_over(d.cr0, d.cr3, d.cr4);
      d.job(cpu, d.arg);
      if (!ap_stack_sound(cpu)) stack_overflow(cpu);
    }
    spin_fetch_add(&d.acks, 1);
  }
}

int32_t cpus_found() { return cpu_table.count; }

void cpus_run(uint32_t first, uint32_t count, CpuJob job, void* arg) {
  if (cpu_table.count > 1 && !d.running) start_others();
  uint32_t n = (uint32_t)cpu_table.count;
  if (first >= n || count == 0) return;
  if (count > n - first) count = n - first;
  if (n > 1) {
    d.job = job;
    d.arg = arg;
    d.first = first;
    d.count = count;
    d.cr0 = read_cr0();
    d.cr3 = read_cr3();
    d.cr4 = read_cr4();
    d.acks = 0;
    compiler_barrier();
    d.gen = d.gen + 1;
  }
  if (first == 0) job(0, arg);
  if (n > 1) {
    while (d.acks < n - 1) spin_pause();
  }
  compiler_barrier();
}

void cpus_park() {
  if (d.running) {
    Lapic a = lapic();
    for (int32_t c = 1; c < cpu_table.count; c++) {
      if (cpu_running[c]) lapic_send(a, cpu_table.apic_id[c], kIcrInit);
      cpu_running[c] = 0;
    }
    d.running = 0;
  }
  cpus_stopping = 0;
}

extern "C" {
volatile uint32_t cpu_jobs[kMaxCpus];
}

void cpus_roll_call() {
  CpuJob count_self = [](int32_t cpu, void*) { cpu_jobs[cpu] = cpu_jobs[cpu] + 1; };
  cpus_run(0, (uint32_t)cpus_found(), count_self, nullptr);
}

namespace {

// The notes fit row 6 after the count (sysinfo/startup_screen.cpp).
const char kNoTables[] = "(no processor tables)";
const char kFromMp[] = "(MP table, no sound MADT)";
const char kUnlisted[] = "(boot CPU not listed)";
const char kLeftOut[] = "(more listed, not used)";
const char kNoWakePage[] = "(no free page below 640K)";

}  // namespace

const char* cpus_discover() {
  cpu_table.count = 1;
  cpu_table.stack_size = 0;
  d = {};
  capped = false;
  // Without CPUID, an APIC or the MSRs there are no others to start.
  if ((int32_t)cpu_id.max_leaf < 1) return nullptr;
  if ((cpu_id.features & (kCpuidApic | kCpuidMsr)) != (kCpuidApic | kCpuidMsr)) return nullptr;
  uint64_t base = rdmsr(kMsrApicBase);
  if (!(base & kApicGlobalEnable)) return nullptr;
  cpu_table.x2apic = (base & kApicX2Mode) ? 1 : 0;
  cpu_table.apic_base = (uint32_t)base & 0xFFFFF000u;
  CpuList list;
  CpuSource src = find_cpus(phys_view(), boot_info.rsdp, bios_base_memory_kb(), &list);
  if (src == kCpusNone) return kNoTables;
  Lapic a = lapic();
  uint32_t self = lapic_id(a);
  if (self > 254 || !listed(list, self)) return kUnlisted;
  lapic_enable(a);
  bool left_out = set_table(list, self);
  // Without a page to wake them from, the others are never started: the
  // first processor tests alone.
  if (run_places_chosen() && !boot_info.places.wake && cpu_table.count > 1) {
    cpu_table.count = 1;
    return kNoWakePage;
  }
  if (src == kCpusMpTable) return kFromMp;
  return left_out ? kLeftOut : nullptr;
}

const char* cpus_started_note() { return capped ? kLeftOut : nullptr; }
