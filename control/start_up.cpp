// The start-up checklist of a fresh run, in the order the steps depend on
// each other: caches on, the screen painted, firmware asked, memory sized,
// PCI, processor and chipset identified, the status line at its start, and
// the first pass estimated.
#include "control/start_up.h"

#include "acpi/power_off.h"
#include "acpi/smbios.h"
#include "algos/wide_loops.h"
#include "chipset/controller.h"
#include "chipset/mca.h"
#include "chipset/pci.h"
#include "config/options.h"
#include "console/keyboard.h"
#include "control/estimate.h"
#include "control/processors.h"
#include "errors/error.h"
#include "hw/hw.h"
#include "memmap/loader_map.h"
#include "memmap/memmap.h"
#include "paging/cache.h"
#include "startup/boot_info.h"
#include "startup/cpu_id.h"
#include "startup/mem_info.h"
#include "state/run_state.h"
#include "state/variables.h"
#include "sysinfo/chipset_line.h"
#include "sysinfo/cpu_info.h"
#include "sysinfo/dimms.h"
#include "sysinfo/startup_screen.h"
#include "usb/usb_start.h"

namespace {

// Floppy controller digital output register: 0x08 keeps the controller
// out of reset with DMA enabled and every drive motor off.
constexpr uint16_t kFloppyDor = 0x3F2;
constexpr uint8_t kMotorsOff = 0x08;

constexpr int32_t kMemszProbe = 3;
constexpr int32_t kFirmwarePcBios = 1, kFirmwareLinuxBios = 2;

// The firmware's memory map is asked for once per boot, and not at all
// when the operator chose to probe.
void query_firmware() {
  if (firmware != 0 || memsz_mode == kMemszProbe) return;
  // After a boot loader's start its report stands in for the BIOS's.
  if (query_loader()) {
    firmware = kFirmwarePcBios;
  } else if (query_linuxbios()) {
    firmware = kFirmwareLinuxBios;
  } else if (query_pcbios()) {
    firmware = kFirmwarePcBios;
  }
}

// SSE2 instructions need what an operating system would set up: CR4.OSFXSR
// makes them legal at all (without it they fault as undefined), OSXMMEXCPT
// sends SIMD floating-point faults to their own vector (the integer loops
// raise none), and CR0 with EM and TS clear and MP set lets them run without
// a device-not-available fault.  The bits are the processor's and stay set
// across the image's moves.  True when the wide loops can run.
bool enable_sse2() {
  constexpr uint32_t kNeeded = kCpuidSse2 | kCpuidFxsr;
  if ((int32_t)cpu_id.max_leaf < 1 || (cpu_id.features & kNeeded) != kNeeded) return false;
  write_cr4(read_cr4() | kCr4Osfxsr | kCr4Osxmmexcpt);
  write_cr0((read_cr0() & ~(kCr0Em | kCr0Ts)) | kCr0Mp);
  return true;
}

// AVX2 takes more: XSAVE and AVX in leaf 1, AVX2 in leaf 7, the SSE and
// AVX state in leaf 0xD's list of what XCR0 may hold; then CR4.OSXSAVE
// makes XSETBV legal and XCR0 with the x87, SSE and AVX bits makes the
// 256-bit instructions run instead of faulting as undefined.  True when the
// AVX2 set's loops can run.
bool enable_avx2() {
  constexpr uint32_t kLeaf1 = kCpuidXsave | kCpuidAvx;
  constexpr uint32_t kState = kXcr0Avx2Loops;
  if ((int32_t)cpu_id.max_leaf < 0xD) return false;
  if ((cpuid(1).ecx & kLeaf1) != kLeaf1 || !(cpuid(7).ebx & kCpuidAvx2)) return false;
  if ((cpuid(0xD).eax & kState) != kState) return false;
  write_cr4(read_cr4() | kCr4Osxsave);
  write_xcr0(kState);
  return true;
}

}  // namespace

void init() {
  // The loader may leave the drive motor running.
  outb(kMotorsOff, kFloppyDor);
  set_cache(1);
  // Even under a BIOS a legacy-free board may have no keyboard controller.
  choose_input(boot_info.source != kBootUefi);
  setup_screen();
  query_firmware();
  mem_size();
  pci_init();
  // A fresh run: the default sequence, an empty error area, no errors, no
  // patterns, the lines mode, no beeps.
  errors_start();
  beepmode = 0;
  v->cur_test = 0;
  v->sel_test = -1;
  v->err_line = 13;
  write_labels();
  identify_cpu();
  const char* tables_note = cpus_discover();
  cpus_roll_call();
  if (!tables_note) tables_note = cpus_started_note();
  write_cpus_line(cpus_found(), tables_note);
  if (stop_plan.onpass == kOnPassOff) acpi_power_off_find();
  // 0 the word loops, 1 SSE2, 2 SSE2 with the random passes and the moving
  // inversions' read-compare-write passes on AVX2.
  wide_able = enable_sse2() ? 1 + enable_avx2() : 0;
  wide_loops = wide_off ? 0 : wide_able;
  // The other processors take this processor's CR4 with every job: an
  // uncorrected error then stops on the exception screen on each of them.
  enable_machine_check();
  // The firmware's list of memory devices, read with paging off: it may
  // lie anywhere below 4 GB.
  smbios_init();
  write_dimms_line();
  note_unreachable_memory();
  find_controller();
  report_speeds();
  // After the clock's calibration (the controller's time limits) and the
  // memory map (the controller's block is taken out of it); before the
  // rule under the summary, which tells the screen's reader that the
  // start-up screen is whole but for the footer drawn right after it.
  usb_start();
  write_run_labels();
  write_loops_tag(wide_loops);
  footer();
  // The progress scale depends on the selection and the limits just set.
  find_ticks();
}
