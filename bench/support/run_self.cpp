/*
 * Runs the current executable again in a forked child whose standard output goes into a pipe, and
 * hands back the start of what it prints.
 */
#include "support/run_self.h"

#include <sys/wait.h>
#include <unistd.h>

namespace zot::bench {

std::string run_self(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  int fds[2];
  if (args.empty() || pipe(fds) != 0) return {};
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(fds[1], STDOUT_FILENO);
    close(fds[0]);
    close(fds[1]);
    execv("/proc/self/exe", argv.data());
    _exit(127);
  }
  // While the parent holds this write end, read would never report end of file.
  close(fds[1]);
  char text[128] = {};
  ssize_t got = 0;
  for (ssize_t n; got < static_cast<ssize_t>(sizeof text) - 1 &&
                  (n = read(fds[0], text + got, sizeof text - 1 - got)) > 0;)
    got += n;
  close(fds[0]);
  if (pid < 0) return {};
  waitpid(pid, nullptr, 0);
  return text;
}

}  // namespace zot::bench
