// The run's lines of the serial log: start, limits, test, pass and verdict.
#include "control/run_log.h"

#include "acpi/smbios.h"
#include "console/log_line.h"
#include "control/boot_options.h"
#include "control/stop_run.h"
#include "control/version.h"
#include "errors/error_lock.h"
#include "errors/error_log.h"
#include "errors/error_state.h"
#include "paging/segments.h"
#include "startup/cpu_id.h"
#include "state/run_state.h"
#include "state/variables.h"
#include "sysinfo/cpu_info.h"
#include "sysinfo/dimms.h"
#include "usb/report_file.h"

namespace {

// The options as given, cut so that the start line with a full map of 32
// ranges stays within a line's 2048 bytes.
constexpr uint32_t kOptionsShown = 300;
constexpr uint32_t kPageShift = 12;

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
  uint32_t reach = reach_pages();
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

// The installed memory devices as a JSON list, built like the map and in
// its buffer once the map is in the line: whole entries only, while they
// leave the options and the tested range their room.  One entry is at most
// about 150 bytes.
char* const dimms_text = map_text;
constexpr uint32_t kDimmsRoom = sizeof map_text;

struct Json {
  char* out;
  uint32_t room, n;
  void put(char c) {
    if (n < room) out[n++] = c;
  }
  void text(const char* s) {
    while (*s) put(*s++);
  }
  void number(uint32_t v) {
    char d[10];
    int32_t k = 0;
    do d[k++] = (char)('0' + v % 10);
    while ((v /= 10) && k < 10);
    while (k) put(d[--k]);
  }
  // "key":"value" after a comma (none first in an object); the value
  // without quotes or backslashes, as every string of the log.
  void pair(const char* key, const char* value, bool first = false) {
    text(first ? "\"" : ",\"");
    text(key);
    text("\":\"");
    for (; *value; value++) put(*value == '"' || *value == '\\' ? '?' : *value);
    put('"');
  }
};

// One device: {"locator":...,"size_kb":N,"type":...,"speed_mts":N,"maker":
// ...,"part":...,"serial":...}; an unknown size leaves size_kb out.
void dimm_entry(Json& j, const SmbiosDimm& d) {
  j.put('{');
  j.pair("locator", d.locator, true);
  if (d.size_kb != kSmbiosUnknownSize) {
    j.text(",\"size_kb\":");
    j.number(d.size_kb);
  }
  j.pair("type", dimm_type_name(d.type));
  j.text(",\"speed_mts\":");
  j.number(d.speed);
  j.pair("maker", d.maker);
  j.pair("part", d.part);
  j.pair("serial", d.serial);
  j.put('}');
}

// The list within `budget` bytes; `left` counts the installed devices it
// has no room for, those beyond the tables' room included.
uint32_t build_dimms(uint32_t budget, uint32_t* left) {
  if (budget > kDimmsRoom) budget = kDimmsRoom;
  Json j{dimms_text, budget, 0};
  j.put('[');
  *left = (uint32_t)smbios.dimms_more;
  for (int32_t i = 0; i < smbios.dimm_count; i++) {
    const SmbiosDimm& d = smbios.dimms[i];
    if (d.size_kb == 0) continue;
    uint32_t at = j.n;
    if (at > 1) j.put(',');
    dimm_entry(j, d);
    // Whole or not at all, with room kept for the closing bracket.
    if (j.n + 1 >= budget) {
      j.n = at;
      ++*left;
    }
  }
  j.put(']');
  return j.n;
}

// The machine's identity and its memory devices, in the start line after
// the map: the tables' state, the maker, product and serial number, the
// count of device slots and the installed devices.  `keep` bytes stay for
// the keys after them.
void log_identity(LogLine* l, uint32_t keep) {
  log_text(l, "smbios", kSmbiosWords[smbios.status < 4 ? smbios.status : 0]);
  log_text(l, "sys_maker", smbios.system.maker);
  log_text(l, "sys_product", smbios.system.product);
  log_text(l, "sys_serial", smbios.system.serial);
  log_number(l, "dimms", (uint32_t)(smbios.dimm_count + smbios.dimms_more));
  // ,"dimm_list": and ,"dimms_not_listed":NN
  constexpr uint32_t kKeys = 14 + 22;
  uint32_t room = log_room(l);
  uint32_t budget = room > keep + kKeys ? room - keep - kKeys : 0;
  uint32_t left = 0;
  if (budget >= 2) {
    log_raw(l, "dimm_list", dimms_text, build_dimms(budget, &left));
  } else {
    left = (uint32_t)smbios.dimms_more;
    for (int32_t i = 0; i < smbios.dimm_count; i++) left += smbios.dimms[i].size_kb != 0;
  }
  if (left) log_number(l, "dimms_not_listed", left);
}

}  // namespace

// Each line holds the error lock, which owns the log's main buffer and
// the throttle (errors/error_lock.h): an ECC poll or an error of another
// processor never lands in the middle of it.
void log_start() {
  ErrorHold hold;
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
  // The options' pair and the tested range's follow.
  log_identity(l, 14 + (len < kOptionsShown ? len : kOptionsShown) + 10 + 39);
  log_string(l, "options", options, len < kOptionsShown ? len : kOptionsShown);
  log_raw(l, "tested", tested_text, build_tested());
  log_send(l);
  log_options();
}

void log_limits() {
  ErrorHold hold;
  LogLine* l = log_begin(kLogMain, "limits");
  if (!l) return;
  log_raw(l, "tested", tested_text, build_tested());
  log_number(l, "mem_kb", (uint64_t)v->range_pages * 4);
  log_number(l, "pass", shown_pass());
  log_send(l);
}

void log_test(int32_t window) {
  ErrorHold hold;
  LogLine* l = log_begin(kLogMain, "test");
  if (!l) return;
  log_number(l, "test", (uint32_t)(v->cur_test > 0 ? v->cur_test : 0));
  log_number(l, "window", (uint32_t)window);
  log_number(l, "pass", shown_pass());
  log_send(l);
}

void pass_complete() {
  {
    // The errors held back by the throttle are counted before the pass,
    // and none comes in between.
    ErrorHold hold;
    log_errors_flush();
    LogLine* l = log_begin(kLogMain, "pass");
    if (l) {
      log_number(l, "pass", (uint32_t)v->pass_count);
      log_number(l, "errors", (uint32_t)error_state.err_count);
      log_number(l, "seconds", log_seconds());
      log_send(l);
    }
  }
  // Between passes, outside every test: the pass's lines go to the stick.
  report_flush(false);
  uint32_t want = stop_plan.passes;
  if (want && (uint32_t)v->pass_count >= want) stop_run();
}
