// The run's lines of the serial log: start, limits, test, pass and verdict.
#include "control/run_log.h"

#include "acpi/smbios.h"
#include "console/log_line.h"
#include "control/boot_options.h"
#include "control/stop_run.h"
#include "control/version.h"
#include "errors/error_log.h"
#include "startup/cpu_id.h"
#include "state/variables.h"
#include "sysinfo/cpu_info.h"
#include "sysinfo/dimms.h"

namespace {

// The options as given, cut so that the start line with a full map of 32
// ranges stays within a line's 2048 bytes.
constexpr uint32_t kOptionsShown = 300;
constexpr uint32_t kPageShift = 12;
// Where the tests reach: 4 GB without PAE, 64 GB with it.
constexpr uint32_t kFourGbPage = 0x100000, kAddressablePages = 0x1000000;

// The usable ranges as [start, end) byte addresses: 41 bytes a range.
char map_text[2 + kMaxMemmap * 41];

void put_hex(char* out, uint32_t* n, uint64_t value) {
  out[(*n)++] = '"';
  out[(*n)++] = '0';
  out[(*n)++] = 'x';
  for (int32_t i = 15; i >= 0; i--) {
    uint32_t nibble = (uint32_t)(value >> (4 * i)) & 0xF;
    out[(*n)++] = (char)(nibble < 10 ? '0' + nibble : 'a' + nibble - 10);
  }
  out[(*n)++] = '"';
}

uint32_t build_map() {
  uint32_t n = 0;
  map_text[n++] = '[';
  int32_t count = v->memmap_count < kMaxMemmap ? v->memmap_count : kMaxMemmap;
  for (int32_t i = 0; i < count; i++) {
    if (i) map_text[n++] = ',';
    map_text[n++] = '[';
    put_hex(map_text, &n,
            ((uint64_t)v->memmap[i].start_page << kPageShift) + v->memmap_cut[i].head);
    map_text[n++] = ',';
    put_hex(map_text, &n, ((uint64_t)v->memmap[i].end_page << kPageShift) - v->memmap_cut[i].tail);
    map_text[n++] = ']';
  }
  map_text[n++] = ']';
  return n;
}

// The limits the tests run between, [lower, upper) as byte addresses, the
// upper one no higher than the processor reaches: 39 bytes.
char tested_text[2 + 2 * 18 + 1];

uint32_t build_tested() {
  uint32_t reach = v->has_pae ? kAddressablePages : kFourGbPage;
  uint32_t upper = v->upper_limit < reach ? v->upper_limit : reach;
  uint32_t n = 0;
  tested_text[n++] = '[';
  put_hex(tested_text, &n, (uint64_t)v->lower_limit << kPageShift);
  tested_text[n++] = ',';
  put_hex(tested_text, &n, (uint64_t)upper << kPageShift);
  tested_text[n++] = ']';
  return n;
}

uint32_t shown_pass() { return (uint32_t)(v->pass_count > 0 ? v->pass_count : 0); }

uint32_t text_len(const char* s) {
  uint32_t n = 0;
  while (s[n]) n++;
  return n;
}

const char* const kSmbiosWords[] = {"none", "read", "damaged", "above4g"};

// The machine's identity and how its memory devices were read, in the start
// line after the map; each device follows on a line of its own, since a
// server's dozens would not fit one line.
void log_identity(LogLine* l) {
  log_text(l, "smbios", kSmbiosWords[smbios.status < 4 ? smbios.status : 0]);
  log_text(l, "sys_maker", smbios.system.maker);
  log_text(l, "sys_product", smbios.system.product);
  log_text(l, "sys_serial", smbios.system.serial);
  log_number(l, "dimms", (uint32_t)(smbios.dimm_count + smbios.dimms_more));
}

void log_dimms() {
  for (int32_t i = 0; i < smbios.dimm_count; i++) {
    const SmbiosDimm& d = smbios.dimms[i];
    LogLine* l = log_begin(kLogMain, "dimm");
    if (!l) return;
    log_number(l, "index", (uint32_t)i);
    log_text(l, "locator", d.locator);
    log_text(l, "bank", d.bank);
    // An unknown size is written as 0 with "size_known" false.
    log_number(l, "size_kb", d.size_kb == kSmbiosUnknownSize ? 0 : d.size_kb);
    log_bool(l, "size_known", d.size_kb != kSmbiosUnknownSize);
    log_text(l, "type", dimm_type_name(d.type));
    log_number(l, "speed_mts", d.speed);
    log_text(l, "maker", d.maker);
    log_text(l, "part", d.part);
    log_text(l, "serial", d.serial);
    log_send(l);
  }
}

}  // namespace

void log_start() {
  log_errors_reset();
  LogLine* l = log_begin(kLogMain, "start");
  if (!l) return;
  CpuSummary cpu = classify_cpu(cpu_id, 0);
  log_string(l, "version", kVersion, sizeof kVersion - 1);
  log_string(l, "cpu", cpu.name, text_len(cpu.name));
  log_number(l, "clock_mhz", (extclock + 500) / 1000);
  log_number(l, "l1_kb", cpu.l1_kb);
  log_number(l, "l2_kb", cpu.l2_kb);
  log_number(l, "mem_kb", (uint64_t)v->range_pages * 4);
  log_raw(l, "map", map_text, build_map());
  log_identity(l);
  uint32_t len = 0;
  const char* options = applied_options(&len);
  log_string(l, "options", options, len < kOptionsShown ? len : kOptionsShown);
  log_raw(l, "tested", tested_text, build_tested());
  log_send(l);
  log_options();
  log_dimms();
}

void log_limits() {
  LogLine* l = log_begin(kLogMain, "limits");
  if (!l) return;
  log_raw(l, "tested", tested_text, build_tested());
  log_number(l, "mem_kb", (uint64_t)v->range_pages * 4);
  log_number(l, "pass", shown_pass());
  log_send(l);
}

void log_test(int32_t window) {
  LogLine* l = log_begin(kLogMain, "test");
  if (!l) return;
  log_number(l, "test", (uint32_t)(v->cur_test > 0 ? v->cur_test : 0));
  log_number(l, "window", (uint32_t)window);
  log_number(l, "pass", shown_pass());
  log_send(l);
}

void pass_complete() {
  // The errors held back by the throttle are counted before the pass.
  log_errors_flush();
  LogLine* l = log_begin(kLogMain, "pass");
  if (l) {
    log_number(l, "pass", (uint32_t)v->pass_count);
    log_number(l, "errors", (uint32_t)v->err_count);
    log_number(l, "seconds", log_seconds());
    log_send(l);
  }
  uint32_t want = boot_options.passes;
  if (want && (uint32_t)v->pass_count >= want) stop_run();
}
