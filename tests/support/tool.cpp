// Starting tools with posix_spawnp and waiting for them, or keeping one running to answer requests.
#include "support/tool.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <sstream>

// Starts child processes with their streams redirected and collects their exit status. run_tool()
// does one run from start to finish, while RunningTool keeps a child behind two pipes, sends it
// request lines and reads the answers back. Both pass on this process's environment through
// environ and end in wait_for(), which reaps the child.
extern char** environ;

namespace zot::test {

namespace {

int wait_for(pid_t pid) {
  int status = 0;
  // A signal handled in this process can interrupt waitpid() while the child is still running, so
  // EINTR means wait again.
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  // A child killed by a signal has no exit status and gives -1.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

int run_tool(const std::vector<std::string>& args, const std::string& stdout_path) {
  if (args.empty()) return -1;
  // The pointers refer to the strings in args, which outlive the spawn call. The array must end in
  // a null pointer.
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  const char* out = stdout_path.empty() ? "/dev/null" : stdout_path.c_str();
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out, O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // posix_spawnp() returns the error number itself instead of setting errno, hence the test
  // against 0.
  if (spawned != 0) return -1;
  return wait_for(pid);
}

RunningTool::RunningTool(const std::vector<std::string>& args) {
  if (args.empty()) return;
  // A tool that ends early must not end the test with SIGPIPE when a request is written to it.
  std::signal(SIGPIPE, SIG_IGN);
  int in[2] = {-1, -1}, out[2] = {-1, -1};
  // With close-on-exec the child keeps just the copies made by the dup2 actions below. If it
  // inherited the write end of its own input, it would never see end of file there.
  if (pipe2(in, O_CLOEXEC) != 0) return;
  if (pipe2(out, O_CLOEXEC) != 0) {
    close(in[0]);
    close(in[1]);
    return;
  }
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  const int spawned = posix_spawnp(&pid_, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // The child's ends are closed here as well. While this process held out[1], reading from a tool
  // that had ended would block instead of reporting end of file.
  close(in[0]);
  close(out[1]);
  if (spawned != 0) {
    pid_ = -1;
    close(in[1]);
    close(out[0]);
    return;
  }
  to_ = fdopen(in[1], "w");
  from_ = fdopen(out[0], "r");
}

RunningTool::~RunningTool() {
  // Closing the input comes before the wait: a tool that reads requests until end of file would
  // otherwise never exit, and the wait would hang.
  if (to_ != nullptr) fclose(to_);
  if (from_ != nullptr) fclose(from_);
  if (pid_ > 0) wait_for(pid_);
}

std::optional<std::vector<std::string>> RunningTool::ask(const std::string& request) {
  if (to_ == nullptr || from_ == nullptr) return std::nullopt;
  // The stream is buffered, so without the flush the tool might never see the request while ask()
  // waits for its answer.
  if (std::fputs((request + "\n").c_str(), to_) < 0 || std::fflush(to_) != 0) return std::nullopt;
  std::vector<std::string> lines;
  std::string line;
  for (int c = 0; (c = std::fgetc(from_)) != EOF;) {
    if (c != '\n') {
      line.push_back(static_cast<char>(c));
      continue;
    }
    // The "." line ends the answer and is not part of it: "a", "b", "." returns {"a", "b"}. End of
    // file before it discards the lines read so far.
    if (line == ".") return lines;
    lines.push_back(line);
    line.clear();
  }
  return std::nullopt;
}

bool tool_available(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::istringstream dirs(path ? path : "/usr/bin:/bin");
  std::string dir;
  // Empty PATH elements are skipped.
  while (std::getline(dirs, dir, ':'))
    if (!dir.empty() && access((dir + "/" + name).c_str(), X_OK) == 0) return true;
  return false;
}

}  // namespace zot::test
