// Another program with a database open for writing, for as long as this
// object lives: a child process that opens the file (its entry in the lock
// file, as any writer's) and waits to be let go.
#pragma once

#include <sys/types.h>

#include <string>

namespace zorpa::jet::testing {

class OtherProgramHolding {
 public:
  explicit OtherProgramHolding(const std::string& path);
  ~OtherProgramHolding();
  OtherProgramHolding(const OtherProgramHolding&) = delete;
  OtherProgramHolding& operator=(const OtherProgramHolding&) = delete;
  // Whether the child opened the file.
  bool holding() const { return holding_; }

 private:
  pid_t child_ = -1;
  int done_ = -1;
  bool holding_ = false;
};

}  // namespace zorpa::jet::testing
