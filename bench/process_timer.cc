/*
 * Forks and executes a command with its output and error streams sent to /dev/null, then reaps the
 * child for its status and resource usage. Repeated runs are folded into one Measure, whose fields
 * don't all come from the same run. The load average and the PATH lookup stand apart and share no
 * state with the runs.
 */
#include "bench/process_timer.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace zorpa::bench {

static Measure RunOnce(const std::vector<std::string>& argv) {
  Measure m;
  auto start = std::chrono::steady_clock::now();
  pid_t pid = fork();
  if (pid == 0) {
    int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    dup2(null, 2);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    // Reached only when execvp fails. 127 is the shell's own status for a command not found, and
    // _exit skips the exit handlers inherited from the parent.
    _exit(127);
  }
  int status = 0;
  struct rusage usage {};
  // Usage of this child alone; RUSAGE_CHILDREN would mix in earlier ones.
  wait4(pid, &status, 0, &usage);
  m.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  m.peak_kib = usage.ru_maxrss;
  m.cpu_seconds = double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                  double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
  m.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return m;
}

Measure RunCommand(const std::vector<std::string>& argv, int runs) {
  Measure best;
  std::vector<double> times;
  for (int i = 0; i < runs; ++i) {
    Measure m = RunOnce(argv);
    times.push_back(m.seconds);
    if (i == 0 || m.seconds < best.seconds) best = m;
    best.peak_kib = m.peak_kib;
    best.exit_code = m.exit_code;
  }
  std::sort(times.begin(), times.end());
  // With an even count this takes the upper middle: the third lowest of 4.
  if (!times.empty()) best.median_seconds = times[times.size() / 2];
  return best;
}

double LoadAverage() {
  double load = -1;
  if (std::FILE* f = std::fopen("/proc/loadavg", "r")) {
    if (std::fscanf(f, "%lf", &load) != 1) load = -1;
    std::fclose(f);
  }
  return load;
}

bool OnPath(const std::string& program) {
  std::string cmd = "command -v " + program + " >/dev/null 2>&1";
  return std::system(cmd.c_str()) == 0;
}

}  // namespace zorpa::bench
