// The stop after the last pass the command line asked for: the verdict,
// then what onpass= says.
#include "control/stop_run.h"

#include "acpi/power_off.h"
#include "config/options.h"
#include "console/hooks.h"
#include "console/keyboard.h"
#include "console/log_line.h"
#include "console/screen.h"
#include "console/text.h"
#include "control/boot_options.h"
#include "control/result_code.h"
#include "errors/error_lock.h"
#include "errors/error_log.h"
#include "errors/error_state.h"
#include "hw/hw.h"
#include "paging/segments.h"
#include "paging/windows.h"
#include "state/run_state.h"
#include "state/variables.h"
#include "usb/report_file.h"

namespace {

constexpr int32_t kVerdictRow = 24;
constexpr int32_t kRangeRow = 3;
// Blanks the row before the verdict is written, so that no footer text shows past its end.
const char kBlankRow[] =
    "                                                                                ";

struct VerdictRow {
  const char* name;
  const char* shown;  // on the screen's bottom row
  uint8_t exit_code;
};
const VerdictRow kVerdicts[] = {
    {"pass", "PASS", kExitPass},
    {"fail", "FAIL", kExitFail},
    {"options", "OPTIONS NOT TAKEN", kExitOptions},
};

void log_verdict(Verdict verdict) {
  ErrorHold hold;  // the log's main buffer (errors/error_lock.h)
  LogLine* l = log_begin(kLogMain, "verdict");
  if (!l) return;
  log_text(l, "result", verdict_name(verdict));
  log_number(l, "errors", (uint32_t)error_state.err_count);
  log_number(l, "passes", (uint32_t)v->pass_count);
  log_number(l, "seconds", log_seconds());
  int32_t not_taken = options_not_taken();
  if (not_taken) log_number(l, "options", (uint32_t)not_taken);
  log_send(l);
}

// Adds no terminator and drops what would pass kCols, so the buffer needs kCols + 1 bytes and the
// caller ends the text at n.
void append(char* out, int32_t* n, const char* text) {
  for (; *text && *n < kCols; text++) out[(*n)++] = *text;
}

// Over the footer, whose keys no longer run tests: "Done: 1 pass, 0
// errors: PASS".
void show_verdict(Verdict verdict) {
  char text[kCols + 1], number[12];
  int32_t n = 0;
  append(text, &n, "Done: ");
  append(text, &n, itoa(number, v->pass_count));
  append(text, &n, v->pass_count == 1 ? " pass, " : " passes, ");
  append(text, &n, itoa(number, error_state.err_count));
  append(text, &n, error_state.err_count == 1 ? " error: " : " errors: ");
  append(text, &n, kVerdicts[verdict].shown);
  text[n] = 0;
  cprint(kVerdictRow, 0, kBlankRow);
  cprint(kVerdictRow, 0, text);
}

// Column 50 clears the longest verdict: two ten-digit counts make 6 + 10 + 9 + 10 + 9 + 4 = 48
// characters. A second note must be at least as long as the first, which it overwrites without
// blanking.
void note(const char* text) { cprint(kVerdictRow, 50, text); }

// Nothing is under test any more: the Testing row shows the range the run
// tested and that it is finished, where the last unit left its own part of
// the range and the place of the copy that tested it.
void show_finished() {
  uint32_t top = v->upper_limit;
  if (top > reach_pages()) top = reach_pages();
  aprint(kRangeRow, 39, v->lower_limit);
  cprint(kRangeRow, 44, " - ");
  aprint(kRangeRow, 47, top);
  aprint(kRangeRow, 53, v->range_pages);
  cprint(kRangeRow, 58, " Finished ");
}

[[noreturn]] void halt() {
  // The keys still reboot and open the menu, unless nokeys took them away.
  wait_for_operator();
}

}  // namespace

Verdict run_verdict() {
  if (error_state.err_count != 0) return kVerdictFail;
  return options_not_taken() ? kVerdictOptions : kVerdictPass;
}

const char* verdict_name(Verdict verdict) { return kVerdicts[verdict].name; }

void stop_run() {
  paging_off();
  Verdict verdict = run_verdict();
  log_verdict(verdict);
  report_flush(true);
  show_verdict(verdict);
  show_finished();
  const StopPlan& o = stop_plan;
  if (o.exitport != kNoOption) outb(kVerdicts[verdict].exit_code, (uint16_t)o.exitport);
  switch (o.onpass) {
    case kOnPassReboot:
      note("Rebooting...");
      reset_machine();
      note("Reboot failed: halted");
      break;
    case kOnPassOff:
      note("Switching off...");
      acpi_power_off();
      note("No ACPI power-off: halted");
      break;
    default:
      note("Halted");
      break;
  }
  show_result_code(verdict_name(verdict));
  halt();
}
