// The serial log's line writer: a line of JSON built whole in a buffer and
// sent in one piece, so that lines never interleave, also when an NMI or an
// exception comes while one is going out.  It knows nothing of the run:
// the owners of the events fill in the keys (docs/log-format.md).
//
// Locks: the main context's buffer belongs to the holder of the errors'
// lock (errors/error_lock.h), which every builder of a kLogMain line takes
// (the reports, the ticks' ECC polls, the run's lines), or to the first
// processor at start-up before any other tests.  The NMI's and the
// fault's buffers need none: one NMI at a time, and the fault's owner has
// stopped every other processor.
#pragma once

#include <stdint.h>

// A line at most, CR LF included.
constexpr uint32_t kLogLineMax = 2048;

struct LogLine {
  char text[kLogLineMax];
  uint32_t n;
  volatile uint32_t waiting;  // queued behind the line going out
};

// Who builds a line: each context has its own buffer, so that an NMI's line
// never lands in the one the interrupted code was filling.
enum LogContext : uint32_t {
  kLogMain = 0,   // the tests, the sequencer, the ECC poll
  kLogNmi = 1,    // the parity error handler, which returns
  kLogFault = 2,  // the exception screen, which never returns
};

extern "C" {
// Lines an NMI could not queue (one was already waiting): lost, counted.
extern uint32_t log_lines_lost;
}

// True while lines are built: for the serial log, or for the report file's
// capture (console/report_lines.h), which keeps them whether or not the log
// is on.
bool log_wanted();
// The context's buffer opened with {"ev":"<ev>", or nullptr when no line is
// wanted or when an NMI's earlier line still waits to go out.
LogLine* log_begin(LogContext c, const char* ev);
// ,"key":value pairs.  A string is cut to the room left and carries only
// printable ASCII without quotes or backslashes (others become '?').  A
// pair that no longer fits is left out: the line always closes.
void log_string(LogLine* l, const char* key, const char* value, uint32_t len);
// The same for a NUL-terminated string.
void log_text(LogLine* l, const char* key, const char* value);
void log_number(LogLine* l, const char* key, uint64_t value);
void log_hex(LogLine* l, const char* key, uint64_t value, int32_t digits);
void log_bool(LogLine* l, const char* key, bool value);
// ,"key": then the caller's own JSON text, already well formed: a list.
void log_raw(LogLine* l, const char* key, const char* json, uint32_t len);
// Bytes of room left for a value before the line's end.
uint32_t log_room(const LogLine* l);
// Closes the line (} CR LF) and sends it.  With another line going out (an
// NMI's line, sent from inside the handler) it waits and goes right after
// that line ends.
void log_send(LogLine* l);
// For code that never returns to the interrupted one: a line cut short by
// it is finished first, a waiting one follows, then this one.
void log_send_last(LogLine* l);
