// Runs the built programs of the tools folder as child processes.
#ifndef GK_TESTS_TOOLS_TOOLRUN_H
#define GK_TESTS_TOOLS_TOOLRUN_H

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace gktest {

// The path of a built program of the tools folder.
inline std::string ToolPath(const std::string& name) {
  const char* build = std::getenv("GK_BUILD_DIR");
  return std::string(build ? build : ".") + "/tools/" + name;
}

struct RunResult {
  int status = -1000;  // exit status, or minus the signal that ended it
  std::string out, err;
};

struct RunOptions {
  std::string input;                       // written to standard input, then closed
  std::string cwd;                         // working directory, "" for the current one
  std::vector<std::string> env;            // NAME=VALUE added to the environment
  int uid = -1, gid = -1;                  // identity to take first, when >= 0
};

inline RunOptions InDir(const std::string& cwd) {
  RunOptions opt;
  opt.cwd = cwd;
  return opt;
}

inline int DecodeStatus(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return -WTERMSIG(status);
  return -1000;
}

// Starts `argv` with pipes on its three standard descriptors. Returns the pid;
// `in`, `out` and `err` receive the parent's ends.
inline pid_t StartProgram(const std::vector<std::string>& argv, const RunOptions& opt, int& in, int& out,
                          int& err) {
  int pin[2], pout[2], perr[2];
  if (::pipe2(pin, O_CLOEXEC) || ::pipe2(pout, O_CLOEXEC) || ::pipe2(perr, O_CLOEXEC)) return -1;
  pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(pin[0], 0);
    ::dup2(pout[1], 1);
    ::dup2(perr[1], 2);
    if (!opt.cwd.empty() && ::chdir(opt.cwd.c_str()) != 0) ::_exit(126);
    for (const std::string& e : opt.env) ::putenv(const_cast<char*>(e.c_str()));
    if (opt.gid >= 0 && ::setgid(opt.gid) != 0) ::_exit(126);
    if (opt.uid >= 0 && ::setuid(opt.uid) != 0) ::_exit(126);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    ::signal(SIGPIPE, SIG_DFL);
    ::execv(args[0], args.data());
    ::_exit(127);
  }
  ::close(pin[0]);
  ::close(pout[1]);
  ::close(perr[1]);
  in = pin[1];
  out = pout[0];
  err = perr[0];
  return pid;
}

// Runs `argv` to its end: feeds the input, collects both outputs.
inline RunResult RunProgram(const std::vector<std::string>& argv, const RunOptions& opt = RunOptions()) {
  RunResult result;
  int in, out, err;
  pid_t pid = StartProgram(argv, opt, in, out, err);
  if (pid < 0) return result;
  ::signal(SIGPIPE, SIG_IGN);
  size_t written = 0;
  if (opt.input.empty()) {
    ::close(in);
    in = -1;
  }
  while (out >= 0 || err >= 0) {
    struct pollfd fds[3];
    int n = 0;
    if (in >= 0) fds[n++] = {in, POLLOUT, 0};
    if (out >= 0) fds[n++] = {out, POLLIN, 0};
    if (err >= 0) fds[n++] = {err, POLLIN, 0};
    if (::poll(fds, n, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (int i = 0; i < n; ++i) {
      if (!fds[i].revents) continue;
      int fd = fds[i].fd;
      if (fd == in) {
        ssize_t w = ::write(in, opt.input.data() + written, opt.input.size() - written);
        if (w > 0) written += static_cast<size_t>(w);
        if (w < 0 || written == opt.input.size()) {
          ::close(in);
          in = -1;
        }
        continue;
      }
      char buf[4096];
      ssize_t r = ::read(fd, buf, sizeof buf);
      if (r > 0) {
        (fd == out ? result.out : result.err).append(buf, static_cast<size_t>(r));
      } else {
        ::close(fd);
        (fd == out ? out : err) = -1;
      }
    }
  }
  if (in >= 0) ::close(in);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  result.status = DecodeStatus(status);
  return result;
}

// Runs the built program `tool` of the tools folder in `cwd`.
inline RunResult RunTool(const std::string& tool, std::vector<std::string> args, const std::string& cwd,
                         const std::vector<std::string>& env = {}) {
  args.insert(args.begin(), ToolPath(tool));
  RunOptions opt;
  opt.cwd = cwd;
  opt.env = env;
  return RunProgram(args, opt);
}

}  // namespace gktest

#endif
