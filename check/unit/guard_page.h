// An inaccessible page stops a loop at the word it reaches there: the
// handler keeps the fault address and the interrupted EDI and ESI, as the
// parity handler would see them, and jumps back into the test.
#pragma once

#include <setjmp.h>
#include <signal.h>
#include <stdint.h>
#include <ucontext.h>

namespace guard {

inline sigjmp_buf back;
inline uint32_t fault, edi, esi;

inline void on_fault(int, siginfo_t* info, void* context) {
  const ucontext_t* uc = (const ucontext_t*)context;
  fault = (uint32_t)info->si_addr;
  edi = (uint32_t)uc->uc_mcontext.gregs[REG_EDI];
  esi = (uint32_t)uc->uc_mcontext.gregs[REG_ESI];
  siglongjmp(back, 1);
}

// on_fault takes SIGSEGV while the handler lives.
class Handler {
 public:
  Handler() {
    struct sigaction sa = {};
    sa.sa_sigaction = on_fault;
    sa.sa_flags = SA_SIGINFO;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGSEGV, &sa, &old_);
  }
  ~Handler() { sigaction(SIGSEGV, &old_, nullptr); }
  Handler(const Handler&) = delete;
  Handler& operator=(const Handler&) = delete;

 private:
  struct sigaction old_ = {};
};

}  // namespace guard
