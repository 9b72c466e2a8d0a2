// Time on the time-stamp counter, or on the 8254 timer without one: the
// elapsed time of the status line, the busy wait `sleep` and the speaker
// tone `beep`.
#include "errors/timer.h"

#include "console/hooks.h"
#include "console/screen.h"
#include "hw/hw.h"
#include "hw/ports.h"
#include "state/run_state.h"
#include "state/variables.h"

namespace {

constexpr int32_t kTimeRow = 10;

// 8254 timer: channel 0 (the system tick, unused with interrupts off) is the
// time base without a time-stamp counter; channel 2 drives the speaker.
constexpr uint16_t kDelayPort = 0x80;  // POST code port: a write costs about 1 us
constexpr uint8_t kCh0RateGen = 0x34;  // channel 0, low then high byte, mode 2, binary
constexpr uint8_t kCh0Latch = 0x00;
constexpr uint8_t kSpeakerOn = kPort61Gate2 | kPort61Speaker;
constexpr uint32_t kToneMs = 100;

void io_delay() { outb(0, kDelayPort); }

bool tsc_usable() { return v->has_tsc && v->clocks_per_ms; }

// A counter difference in whole milliseconds.  Divided as one 64-bit number,
// the time neither drifts nor wraps after 2^32 ms.
uint64_t tsc_ms(uint64_t d) { return d / v->clocks_per_ms; }

void show_two(int32_t col, uint32_t value) {
  dprint(kTimeRow, col, value / 10, 1, 0);
  dprint(kTimeRow, col + 1, value % 10, 1, 0);
}

void show_hours_minutes(uint32_t s) {
  show_two(5, s / 60 % 60);
  dprint(kTimeRow, 0, s / 3600, 4, 0);
}

// A wait's clock: the time-stamp counter when there is one, else timer
// channel 0 counting down from 65536 at 1.19318 MHz.  The timer wraps every
// 55 ms, so it must be looked at more often than that.
struct Stopwatch {
  uint64_t start;  // time-stamp counter at the start
  uint32_t last;   // timer count at the last look
  uint32_t part;   // timer clocks x 1000 not yet a whole millisecond
  uint64_t ms;     // whole milliseconds counted on the timer
};

uint32_t pit_count() {
  outb(kCh0Latch, kPitCmd);
  uint32_t lo = inb(kPitCh0);
  uint32_t hi = inb(kPitCh0);
  return hi << 8 | lo;
}

void start_watch(Stopwatch* w) {
  *w = {};
  if (tsc_usable()) {
    w->start = rdtsc();
    return;
  }
  outb(kCh0RateGen, kPitCmd);
  outb(0, kPitCh0);
  outb(0, kPitCh0);
  io_delay();  // the count loads on the next timer clock
  w->last = pit_count();
}

// Milliseconds since the start.
uint64_t elapsed_ms(Stopwatch* w) {
  if (tsc_usable()) return tsc_ms(rdtsc() - w->start);
  uint32_t now = pit_count();
  w->part += ((w->last - now) & 0xFFFF) * 1000;
  w->last = now;
  w->ms += w->part / kPitHz;
  w->part %= kPitHz;
  return w->ms;
}

}  // namespace

void show_elapsed() {
  if (!tsc_usable()) return;
  uint64_t start = (uint64_t)v->start_tsc_hi << 32 | v->start_tsc_lo;
  uint32_t s = (uint32_t)(tsc_ms(rdtsc() - start) / 1000);
  show_two(8, s % 60);
  show_hours_minutes(s);
}

void sleep(uint32_t n, int32_t unit) {
  Stopwatch w;
  start_watch(&w);
  uint32_t shown = 0;
  for (;;) {
    uint64_t ms = elapsed_ms(&w);
    if (unit) {
      // A wait in milliseconds is a tone or a settle time: no display, no poll.
      if (ms >= n) return;
      continue;
    }
    uint32_t e = (uint32_t)(ms / 1000);
    if (e >= n) return;
    uint32_t s = e % 60;
    show_two(8, s);
    // Poll the keyboard once a second.
    if (s != shown) {
      check_input();
      shown = s;
    }
    show_hours_minutes(e);
    if (run.test.bail) return;
  }
}

void beep(uint32_t frequency) {
  if (frequency == 0) return;
  // The counter takes 2 to 65535 in mode 3; outside that, the nearest tone.
  uint32_t divisor = kPitHz / frequency;
  if (divisor > 0xFFFF) divisor = 0xFFFF;
  if (divisor < 2) divisor = 2;
  uint8_t gate = inb(kPort61);
  io_delay();
  outb(gate | kSpeakerOn, kPort61);
  io_delay();
  outb(kPitCh2Square, kPitCmd);
  io_delay();
  outb(divisor & 0xFF, kPitCh2);
  io_delay();
  outb(divisor >> 8, kPitCh2);
  sleep(kToneMs, 1);
  gate = inb(kPort61);
  io_delay();
  outb(gate & ~kSpeakerOn, kPort61);
}
