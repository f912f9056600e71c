// Ctrl-C while a command works on a file: instead of ending the program half
// way, it sets one flag that the engine's long loops look at (see
// Database::StopWhen), so that the running statement stops at its next row,
// its write rolled back, and the command says so and exits non-zero.
#pragma once

#include <signal.h>

#include <atomic>

namespace zorpa::tool {

// Set by SIGINT while a CatchInterrupt lives; cleared by whoever starts anew.
std::atomic<bool>& InterruptAsked();

// While it lives, SIGINT sets InterruptAsked(); system calls it breaks into go on.
class CatchInterrupt {
 public:
  CatchInterrupt();
  ~CatchInterrupt();
  CatchInterrupt(const CatchInterrupt&) = delete;
  CatchInterrupt& operator=(const CatchInterrupt&) = delete;

 private:
  struct sigaction before_ {};
  bool caught_ = false;
};

}  // namespace zorpa::tool
