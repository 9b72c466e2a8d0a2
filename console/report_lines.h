// The log's lines kept for the report file on the boot stick, whether or
// not the serial log is on: each line as sent, with its checksum added, in
// a buffer of the image (it travels with every move of the image and is
// never memory under test) until the report's writer takes them at the end
// of a pass.
#pragma once

#include <stdint.h>

// A pass's start, option, error and pass lines; a pass with more errors
// than that loses the later lines and says how many in the file.  The
// image's size counts: it must still load from DOS.
constexpr uint32_t kCaptureBytes = 16 * 1024;
// Kept free for the verdict: a pass that fills the buffer still ends in one.
constexpr uint32_t kCaptureReserve = 512;
// What the checksum adds: ,"crc":"xxxxxxxx"
constexpr uint32_t kCrcKeyBytes = 17;

extern "C" {
// Set by the start-up on the bare machine: lines are built and kept even
// with the serial log off.
extern int16_t log_capture;
}

// The CRC-32 (the polynomial of Ethernet and zip) of `n` bytes.
uint32_t crc32(const char* p, uint32_t n);
// A whole line, `{...}` CR LF (test lines, the progress, are not kept), kept as
// `{...,"crc":"xxxxxxxx"}` CR LF, the checksum taken over everything before its comma.  A line that
// no longer fits (the verdict may use the reserve), or that comes while another is being kept (an
// NMI's), is counted lost.
void capture_line(const char* text, uint32_t n);
// The lines kept so far, held for the writer: a line that comes while they
// are held (an NMI's) is counted lost, and told at the next hold.  `lost`:
// the lines lost since the last hold.
const char* capture_hold(uint32_t* n, uint32_t* lost);
// The held lines are written: the buffer starts again empty.
void capture_release();
// Lines lost so far (not yet told by a hold).
uint32_t capture_lost();
// Empties the buffer (a fresh start).
void capture_clear();
// Appends `line` (without CR LF and without its closing brace) with its
// checksum, the brace and CR LF into `out`; returns the bytes written, or 0
// when they do not fit in `room`.
uint32_t checksum_line(char* out, uint32_t room, const char* line, uint32_t n);
