// The processors' service: discovery, start, parking, and running one job
// on a group of processors at once.
//
// Numbers: processor 0 is the boot processor, the one that runs the
// sequencer; 1 to cpus_found()-1 the others in the firmware's order
// (cpu_self() tells each its own, startup/cpus.h).
//
// cpus_run(first, count, job, arg) runs job(cpu, arg) on processors first
// to first+count-1 (clipped to those found) and returns when all of them
// have finished.  The boot processor runs its own part when it is among
// them and otherwise waits.  The other processors are started on the first
// call after start-up or after cpus_park, in the running copy of the image;
// between jobs they wait in the image.  At the start of every job each
// processor takes over the boot processor's paging (CR3, CR4 and CR0's
// paging bit: the windows above 4 GB in view right now, its TLB flushed)
// and its cache setting (CR0's CD and NW bits, with a write-back when the
// cache goes off), so a job sees memory as the caller does and the uncached
// test is uncached on every processor.  Jobs must not call cpus_run.
//
// cpus_park() stops every other processor (INIT: they wait for a start-up
// message and execute nothing), so that none runs in a copy of the image
// that is about to be tested or overwritten.  The mover calls it before
// every entry to a copy (moves and re-entries in place alike), so the others
// never outlive a unit.  A processor parked in the middle of a job (a
// restart from the menu) leaves whatever lock it held held, in the copy the
// image moves to: a lock the others take is reset at every entry.
//
// The other processors run on stacks of at least 4 KB (startup/cpus.h): a
// test with its error lines, a parity report and the exception screen on top
// fit, the menu does not, so keys are polled on the boot processor only.
// Each processor checks its stack's guard after every job.
#pragma once

#include <stdint.h>

#include "hw/spin.h"
#include "startup/cpus.h"

using CpuJob = void (*)(int32_t cpu, void* arg);

// Processors that take part in cpus_run: 1 until discovery found more.  A
// processor that does not answer its start leaves the table (the count
// drops, the numbers stay dense); starts happen in the first cpus_run of a
// copy, which is the roll call at the start of every unit, so the count is
// settled before a unit's tests read it.
int32_t cpus_found();
void cpus_run(uint32_t first, uint32_t count, CpuJob job, void* arg);
void cpus_park();

// Discovery, at every fresh start (init): the firmware's tables read, the
// table of processors filled.  Returns the note for the start-up screen, or
// nullptr when the tables were sound.
const char* cpus_discover();
// The note for the start-up screen once the others have been started
// (after the first roll call): more answered than there are stacks for,
// and those beyond were left out; nullptr when none was.
const char* cpus_started_note();
// Every processor found runs a job that counts itself in cpu_jobs: at
// start-up, so that the count on the screen is of processors that answered
// (one that does not start leaves the table), and at the start of every
// unit, which starts the others in the copy that runs it.
void cpus_roll_call();
extern "C" volatile uint32_t cpu_jobs[kMaxCpus];
