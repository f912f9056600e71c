#include "tools/zorpa-db/catch_interrupt.h"

namespace zorpa::tool {
namespace {

std::atomic<bool> asked{false};

extern "C" void NoteInterrupt(int) { asked.store(true); }

}  // namespace

std::atomic<bool>& InterruptAsked() { return asked; }

CatchInterrupt::CatchInterrupt() {
  struct sigaction action {};
  action.sa_handler = NoteInterrupt;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  caught_ = ::sigaction(SIGINT, &action, &before_) == 0;
}

CatchInterrupt::~CatchInterrupt() {
  if (caught_) ::sigaction(SIGINT, &before_, nullptr);
}

}  // namespace zorpa::tool
