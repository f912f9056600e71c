#include "platform/jet/testing/throwaway_postgres.h"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include <gtest/gtest.h>

namespace zorpa::jet::testing {
namespace {

// The server's own process id, from the first line of postmaster.pid.
pid_t PostmasterPid(const std::string& folder) {
  std::ifstream in(folder + "/data/postmaster.pid");
  long pid = 0;
  in >> pid;
  return static_cast<pid_t>(pid);
}

// Running, not a zombie nobody has reaped yet.
bool ProcessAlive(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (pid <= 0 || !std::getline(in, line)) return false;
  size_t state = line.rfind(')');
  return state != std::string::npos && state + 2 < line.size() && line[state + 2] != 'Z';
}

// Whether `condition` holds within about ten seconds.
template <typename Condition>
bool Eventually(Condition condition) {
  for (int i = 0; i < 200; ++i) {
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return condition();
}

TEST(ThrowawayPostgres, ServesOnItsSocketOnlyAsAnUnprivilegedUserAndLeavesNothing) {
  std::string folder;
  pid_t server = 0;
  {
    ThrowawayPostgres cluster;
    if (PostgresBinDir().empty()) GTEST_SKIP() << "skipped: " << cluster.why_not();
    ASSERT_TRUE(cluster.running()) << cluster.why_not();
    folder = cluster.folder();
    server = PostmasterPid(folder);
    EXPECT_EQ(cluster.Query("SELECT 1 + 1"), "2\n");
    EXPECT_EQ(cluster.Query("SHOW listen_addresses"), "\n") << "the server must open no TCP port";
    struct stat owner {};
    ASSERT_EQ(::stat(("/proc/" + std::to_string(server)).c_str(), &owner), 0);
    EXPECT_NE(owner.st_uid, 0u) << "the server must not run as root";
  }
  EXPECT_FALSE(std::filesystem::exists(folder));
  EXPECT_FALSE(ProcessAlive(server));
}

TEST(ThrowawayPostgres, IsStoppedAndRemovedWhenTheTestProcessDiesWithoutCleaningUp) {
  if (PostgresBinDir().empty()) GTEST_SKIP() << "skipped: the PostgreSQL server is not installed";
  int report[2];
  ASSERT_EQ(::pipe(report), 0);
  pid_t test_process = ::fork();
  ASSERT_GE(test_process, 0);
  if (test_process == 0) {
    // A test that crashes: no destructor runs.
    ::close(report[0]);
    auto* cluster = new ThrowawayPostgres;
    std::string told = cluster->running() ? std::to_string(PostmasterPid(cluster->folder())) + " " + cluster->folder() : "";
    [[maybe_unused]] auto written = ::write(report[1], told.data(), told.size());
    ::close(report[1]);
    std::abort();
  }
  ::close(report[1]);
  std::string told;
  char buffer[256];
  ssize_t n;
  while ((n = ::read(report[0], buffer, sizeof buffer)) > 0) told.append(buffer, static_cast<size_t>(n));
  ::close(report[0]);
  size_t space = told.find(' ');
  pid_t server = space == std::string::npos ? 0 : std::atoi(told.c_str());
  std::string folder = space == std::string::npos ? "" : told.substr(space + 1);
  int status = 0;
  ::waitpid(test_process, &status, 0);
  ASSERT_FALSE(folder.empty()) << "the cluster did not start in the child";
  EXPECT_TRUE(WIFSIGNALED(status));
  EXPECT_TRUE(Eventually([&] { return !std::filesystem::exists(folder); })) << folder;
  EXPECT_TRUE(Eventually([&] { return !ProcessAlive(server); }));
}

}  // namespace
}  // namespace zorpa::jet::testing
