// Stuck bits in real memory: a cell's page is read-only, and each store into
// it is let through by one single-stepped instruction, after which the bit
// is forced again.  No read ever sees the bit at the other value.  Several
// cells may be armed, in pages of their own, each stored into by one thread
// at a time (a processor's slice).
#pragma once

#include <signal.h>
#include <stdint.h>
#include <sys/mman.h>
#include <sys/ucontext.h>

#include <vector>

struct StuckCells {
  struct Cell {
    uint32_t addr, mask;
    bool one;
  };
  static inline std::vector<Cell> cells;
  // The cell whose page the faulting thread opened, until its step.
  static inline thread_local int32_t open = -1;

  static uint32_t page(uint32_t addr) { return addr & ~0xFFFu; }
  static void force(const Cell& c) {
    volatile uint32_t* w = (volatile uint32_t*)c.addr;
    *w = c.one ? *w | c.mask : *w & ~c.mask;
  }

  // The bit of the word at `at` stuck at `one`, from now on.
  static void arm(uint32_t at, uint32_t bit, bool one = true) {
    Cell c = {at, 1u << bit, one};
    force(c);
    cells.push_back(c);
    struct sigaction sa = {};
    sa.sa_flags = SA_SIGINFO;
    sa.sa_sigaction = on_fault;
    sigaction(SIGSEGV, &sa, nullptr);
    sa.sa_sigaction = on_step;
    sigaction(SIGTRAP, &sa, nullptr);
    mprotect((void*)page(at), 4096, PROT_READ);
  }
  static void disarm() {
    for (const Cell& c : cells) mprotect((void*)page(c.addr), 4096, PROT_READ | PROT_WRITE);
    cells.clear();
    signal(SIGSEGV, SIG_DFL);
    signal(SIGTRAP, SIG_DFL);
  }
  static void on_fault(int, siginfo_t* si, void* ctx) {
    for (size_t i = 0; i < cells.size(); i++) {
      if (page((uint32_t)si->si_addr) != page(cells[i].addr)) continue;
      open = (int32_t)i;
      mprotect((void*)page(cells[i].addr), 4096, PROT_READ | PROT_WRITE);
      ((ucontext_t*)ctx)->uc_mcontext.gregs[REG_EFL] |= 0x100;  // trap after one instruction
      return;
    }
    signal(SIGSEGV, SIG_DFL);  // a real fault: let it kill the test
  }
  static void on_step(int, siginfo_t*, void* ctx) {
    ((ucontext_t*)ctx)->uc_mcontext.gregs[REG_EFL] &= ~0x100;
    if (open < 0) return;
    const Cell& c = cells[open];
    // Every cell of the page, not only the one stored into.
    for (const Cell& d : cells) {
      if (page(d.addr) == page(c.addr)) force(d);
    }
    mprotect((void*)page(c.addr), 4096, PROT_READ);
    open = -1;
  }
};
