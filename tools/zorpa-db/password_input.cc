#include "tools/zorpa-db/password_input.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/jet/base/quoted.h"

namespace zorpa::tool {
namespace {

std::string& PasswordFilePath() {
  static std::string path;
  return path;
}

void DropLineEnd(std::string& text) {
  if (!text.empty() && text.back() == '\n') text.pop_back();
  if (!text.empty() && text.back() == '\r') text.pop_back();
}

// The terminal as it was before echo went off, put back even when a signal
// ends the program while the password is being typed.
int g_tty = -1;
struct termios g_saved_termios;
volatile sig_atomic_t g_echo_off = 0;

void RestoreEcho() {
  if (g_echo_off) tcsetattr(g_tty, TCSAFLUSH, &g_saved_termios);
  g_echo_off = 0;
}

void RestoreEchoAndDie(int signal_number) {
  RestoreEcho();
  ::signal(signal_number, SIG_DFL);
  ::raise(signal_number);
}

std::string BaseName(const std::string& path) {
  size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

void SetPasswordFile(const std::string& path) { PasswordFilePath() = path; }
const std::string& PasswordFile() { return PasswordFilePath(); }

void ForbidCoreFiles() {
  struct rlimit none = {0, 0};
  (void)setrlimit(RLIMIT_CORE, &none);
  (void)prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
}

bool HaveTerminal() {
  int fd = ::open("/dev/tty", O_RDWR | O_CLOEXEC);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

jet::Result<jet::Secret> ReadPasswordFile(const std::string& path) {
  ForbidCoreFiles();
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0)
    return jet::Status::NotFound("impossible de lire le fichier du mot de passe « " + path + " » : " + std::strerror(errno));
  std::string text;
  text.reserve(4096);
  char buffer[512];
  ssize_t n;
  while ((n = ::read(fd, buffer, sizeof buffer)) > 0) {
    if (text.size() + size_t(n) > text.capacity()) {
      jet::WipeBytes(buffer, sizeof buffer);
      jet::WipeString(text);
      ::close(fd);
      return jet::Status::InvalidArgument("le fichier du mot de passe « " + path + " » est trop long");
    }
    text.append(buffer, size_t(n));
  }
  jet::WipeBytes(buffer, sizeof buffer);
  ::close(fd);
  if (n < 0) {
    jet::WipeString(text);
    return jet::Status::IoError("impossible de lire le fichier du mot de passe « " + path + " »");
  }
  DropLineEnd(text);
  return jet::Secret::Take(text);
}

jet::Result<jet::Secret> ReadPasswordFromTerminal(const std::string& prompt) {
  ForbidCoreFiles();
  int fd = ::open("/dev/tty", O_RDWR | O_CLOEXEC);
  if (fd < 0) return jet::Status::Denied("aucun terminal où demander le mot de passe");
  std::fflush(stdout);
  struct termios quiet;
  if (tcgetattr(fd, &g_saved_termios) == 0) {
    quiet = g_saved_termios;
    quiet.c_lflag &= ~tcflag_t(ECHO);
    quiet.c_lflag |= ECHONL;
    g_tty = fd;
    struct sigaction restore = {}, before_int = {}, before_term = {}, before_hup = {};
    restore.sa_handler = RestoreEchoAndDie;
    sigaction(SIGINT, &restore, &before_int);
    sigaction(SIGTERM, &restore, &before_term);
    sigaction(SIGHUP, &restore, &before_hup);
    // Echo off before the question: what is typed once it shows is never flushed away.
    if (tcsetattr(fd, TCSAFLUSH, &quiet) == 0) g_echo_off = 1;
    (void)!::write(fd, prompt.data(), prompt.size());
    std::string line;
    line.reserve(256);
    char c;
    ssize_t n;
    while ((n = ::read(fd, &c, 1)) == 1 && c != '\n') {
      if (line.size() + 1 >= line.capacity()) break;
      line.push_back(c);
    }
    c = 0;
    RestoreEcho();
    sigaction(SIGINT, &before_int, nullptr);
    sigaction(SIGTERM, &before_term, nullptr);
    sigaction(SIGHUP, &before_hup, nullptr);
    ::close(fd);
    if (n <= 0 && line.empty()) {
      jet::WipeString(line);
      return jet::Status::Cancelled("aucun mot de passe n'a été tapé");
    }
    DropLineEnd(line);
    return jet::Secret::Take(line);
  }
  ::close(fd);
  return jet::Status::Denied("le terminal ne permet pas de taper un mot de passe sans qu'il s'affiche");
}

jet::PasswordPrompt PasswordPromptFor(const std::string& database_path) {
  jet::PasswordPrompt prompt;
  if (!PasswordFile().empty()) {
    std::string file = PasswordFile();
    prompt.ask = [file](int) { return ReadPasswordFile(file); };
  } else if (std::getenv(kPasswordVariable) != nullptr) {
    prompt.ask = [](int) -> jet::Result<jet::Secret> {
      ForbidCoreFiles();
      std::string copy = std::getenv(kPasswordVariable) ? std::getenv(kPasswordVariable) : "";
      return jet::Secret::Take(copy);
    };
  } else if (HaveTerminal()) {
    prompt.tries = 3;
    std::string name = BaseName(database_path);
    prompt.ask = [name](int wrong) {
      std::string asked = (wrong > 0 ? "Mot de passe incorrect. " : "") +
                          ("Mot de passe de la base « " + name + " » : ");
      return ReadPasswordFromTerminal(asked);
    };
  } else {
    prompt.ask = [database_path](int) -> jet::Result<jet::Secret> {
      return jet::Status::Denied("la base « " + database_path + " » est protégée par un mot de passe : donnez-le par "
                                 "--mot-de-passe-fichier FICHIER ou la variable ZORPA_MOT_DE_PASSE, ou tapez-le "
                                 "au terminal");
    };
  }
  return prompt;
}

}  // namespace zorpa::tool
