// The report file on the boot stick: a file the image builder preallocated,
// contiguous, in the FAT system partition of the disk and CD images.  Its
// first sector is a header that names the build that may write it, the
// file's own place (sectors from the start of its FAT volume) and its
// length in sectors:
//   {"ev":"report","build":"<32 hex digits>","at":N,"sectors":N}
// padded with spaces to CR LF at the sector's end.  The lines follow from
// the second sector, each with its checksum (console/report_lines), the
// unused rest zero.
//
// The writer reads the disk to find the file (the partition table, a CD's
// boot catalogue, the FAT volume's boot sector, its root directory and its
// FAT: the file must be there, whole and contiguous) and writes only the
// file's sectors after its header, only where the header names this very
// build, and reads back every write.  It never writes a FAT, a directory
// or any other sector.
#pragma once

#include <stdint.h>

constexpr uint32_t kBuildIdChars = 32;
// Kept free at the file's end for the verdict and the note that the file
// is full.
constexpr uint32_t kReportReserve = 1024;
// The first clusters of a volume where the file is looked for: the image
// builder puts it in the root directory before anything else.
constexpr uint32_t kReportClusters = 16;

extern "C" {
// This build's identifier, written into the image by the image builder
// (boot/mkimage.py): a hash of the image.  All zeros until then, and such
// an image writes nowhere.
extern char report_build_id[kBuildIdChars + 1];
}

enum ReportState : uint32_t {
  kReportLooking = 0,  // no disk with our file yet: looked for at each flush
  kReportBound = 1,    // writing to the file found
  kReportBroken = 2,   // a write failed or read back wrong: no more writes
};

// Writes the lines kept since the last flush into the file, finding the
// disk first.  `final` at the verdict: the verdict may use the reserve, and
// a file that filled up says so in its last line.  Called at the end of
// each pass and at the verdict, never inside a test.
void report_flush(bool final);
ReportState report_state();
// Forgets the disk (the unit tests' fresh start).
void report_reset();
