#include "platform/jet/testing/other_program.h"

#include <sys/wait.h>
#include <unistd.h>

#include "platform/jet/db/database.h"

namespace zorpa::jet::testing {

OtherProgramHolding::OtherProgramHolding(const std::string& path) {
  int ready[2], done[2];
  if (pipe(ready) != 0) return;
  if (pipe(done) != 0) {
    close(ready[0]);
    close(ready[1]);
    return;
  }
  child_ = fork();
  if (child_ == 0) {
    OpenOptions writer;
    writer.read_only = false;  // as the other program opens a file it may change
    auto other = Database::Open(path, writer);
    char c = other.ok() ? 'o' : 'x';
    (void)!write(ready[1], &c, 1);
    (void)!read(done[0], &c, 1);
    _exit(0);
  }
  close(ready[1]);
  close(done[0]);
  done_ = done[1];
  char c = 0;
  holding_ = child_ > 0 && read(ready[0], &c, 1) == 1 && c == 'o';
  close(ready[0]);
}

OtherProgramHolding::~OtherProgramHolding() {
  if (done_ >= 0) {
    char c = 'q';
    (void)!write(done_, &c, 1);
    close(done_);
  }
  if (child_ > 0) waitpid(child_, nullptr, 0);
}

}  // namespace zorpa::jet::testing
