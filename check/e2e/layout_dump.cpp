// Writes the offsets of the records that the end-to-end tests read and set
// in guest memory, as JSON, from the tester's own headers compiled for the
// same 32-bit layout: the tests then hold no copies of them.
#include <stddef.h>
#include <stdio.h>

#include "errors/error_state.h"
#include "startup/boot_info.h"
#include "state/run_state.h"

// Prints one member as a quoted key and its byte offset, with sep() supplying the text before it.
// The key is given apart from the field so that a nested member can have a flat name.
#define FIELD(type, name, field) \
  printf("%s\"%s\": %u", sep(), name, (unsigned)offsetof(type, field))

namespace {

bool first;
const char* sep() {
  const char* s = first ? "" : ", ";
  first = false;
  return s;
}

// Opens a record and leaves its brace open; main prints the closing one after the last FIELD.
void begin(const char* record, unsigned size) {
  printf("  \"%s\": {\"size\": %u", record, size);
  // "size" is already written, so even the first FIELD after it needs the comma from sep().
  first = false;
}

}  // namespace

int main() {
  printf("{\n");
  begin("variables", sizeof(Variables));
  FIELD(Variables, "cur_test", cur_test);
  FIELD(Variables, "pass_count", pass_count);
  FIELD(Variables, "err_line", err_line);
  FIELD(Variables, "memmap_count", memmap_count);
  FIELD(Variables, "sel_test", sel_test);
  FIELD(Variables, "pass_tick_total", pass_tick_total);
  FIELD(Variables, "pass_tick_count", pass_tick_count);
  FIELD(Variables, "memmap", memmap);
  FIELD(Variables, "test_segs", test_segs);
  FIELD(Variables, "lower_limit", lower_limit);
  FIELD(Variables, "upper_limit", upper_limit);
  FIELD(Variables, "clocks_per_ms", clocks_per_ms);
  FIELD(Variables, "mem_pages", mem_pages);
  FIELD(Variables, "memmap_cut", memmap_cut);
  printf("},\n");
  begin("error_state", sizeof(ErrorState));
  FIELD(ErrorState, "err_count", err_count);
  FIELD(ErrorState, "err_mode", err_mode);
  printf("},\n");
  begin("run", sizeof(RunState));
  FIELD(RunState, "firsttime", firsttime);
  FIELD(RunState, "cur_window", cur_window);
  FIELD(RunState, "segs", segs);
  // The offset counts from the start of RunState: that of test plus that of bail within it.
  FIELD(RunState, "bail", test.bail);
  printf("},\n");
  begin("test_row", sizeof(TestRow));
  FIELD(TestRow, "flags", flags);
  FIELD(TestRow, "run", run);
  FIELD(TestRow, "title", title);
  printf("},\n");
  // sizeof includes tail padding, so this size is also the stride: element i of a TestSeg array
  // starts i * size bytes in.
  begin("test_seg", sizeof(TestSeg));
  FIELD(TestSeg, "start", start);
  FIELD(TestSeg, "end", end);
  printf("},\n");
  begin("boot_info", sizeof(BootInfo));
  FIELD(BootInfo, "source", source);
  FIELD(BootInfo, "fb", fb);
  printf("},\n");
  // These are plain values, not offsets. As the last entry it takes no trailing comma, and the
  // second brace closes the outer object.
  printf("  \"limits\": {\"max_segs\": %d, \"max_memmap\": %d, \"row_in_pass\": %u}\n}\n", kMaxSegs,
         kMaxMemmap, (unsigned)kRowInPass);
  return 0;
}
