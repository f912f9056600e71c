// Runs a command line with its output thrown away, and measures its wall
// time, processor time and peak memory (maximum resident set size).
#pragma once

#include <string>
#include <vector>

namespace zorpa::bench {

struct Measure {
  double seconds = 0;         // the best run
  double median_seconds = 0;  // the median run
  long peak_kib = 0;
  double cpu_seconds = 0;     // user and system time of the best run, all its threads
  int exit_code = -1;
};

// The best (lowest) and the median time of `runs` runs; peak memory of the last one.
Measure RunCommand(const std::vector<std::string>& argv, int runs = 3);

// The system's load average over the last minute, as /proc/loadavg gives it
// (-1 when it cannot be read).
double LoadAverage();

// True when a program is found on the PATH.
bool OnPath(const std::string& program);

}  // namespace zorpa::bench
