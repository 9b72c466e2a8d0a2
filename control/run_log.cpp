// The run's lines of the serial log: start, limits, test, pass and verdict.
#include "control/run_log.h"

#include "console/log_line.h"
#include "control/boot_options.h"
#include "control/stop_run.h"
#include "control/version.h"
#include "errors/error_log.h"
#include "startup/cpu_id.h"
#include "state/variables.h"
#include "sysinfo/cpu_info.h"
#include "usb/report_file.h"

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
  uint32_t len = 0;
  const char* options = applied_options(&len);
  log_string(l, "options", options, len < kOptionsShown ? len : kOptionsShown);
  log_raw(l, "tested", tested_text, build_tested());
  log_send(l);
  log_options();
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
  // Between passes, outside every test: the pass's lines go to the stick.
  report_flush(false);
  uint32_t want = boot_options.passes;
  if (want && (uint32_t)v->pass_count >= want) stop_run();
}
