#include "tests/e2e/runner.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <stdexcept>

namespace e2e {

std::string BuildDir() {
  const char* d = getenv("TOLV_BUILD_DIR");
  if (d == nullptr) throw std::runtime_error("TOLV_BUILD_DIR is not set");
  return d;
}

Runner::Runner(std::string executable) : exe_(std::move(executable)) {
  if (exe_.empty()) exe_ = BuildDir() + "/tolv_testing";
}

RunResult Runner::Run(const std::vector<std::string>& args, const std::string& input,
                      std::chrono::milliseconds timeout) {
  return Start(args, input)->Wait(timeout);
}

std::vector<std::string> Runner::Environment(const std::string& term) const {
  std::vector<std::string> envs = {"HOME=" + home(), "PATH=/usr/bin:/bin", "TERM=" + term,
                                   "TZ=UTC"};
  for (const auto& [k, v] : env_) envs.push_back(k + "=" + v);
  return envs;
}

std::unique_ptr<Child> Runner::Start(const std::vector<std::string>& args,
                                     const std::string& input) {
  int in_pipe[2], out_pipe[2], err_pipe[2];
  if (pipe(in_pipe) != 0 || pipe(out_pipe) != 0 || pipe(err_pipe) != 0) {
    throw std::runtime_error("pipe failed");
  }
  std::vector<std::string> envs = Environment();
  std::vector<char*> envp, argv;
  for (auto& e : envs) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::vector<std::string> all = launcher_;
  all.push_back(exe_);
  all.insert(all.end(), args.begin(), args.end());
  for (auto& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::string dir = workdir_override_.empty() ? work_.path() : workdir_override_;

  int in_file = -1;
  if (!stdin_file_.empty()) {
    in_file = open(stdin_file_.c_str(), O_RDONLY | O_CLOEXEC);
    if (in_file < 0) throw std::runtime_error("cannot open " + stdin_file_);
  }

  pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    dup2(in_file >= 0 ? in_file : in_pipe[0], 0);
    dup2(out_pipe[1], 1);
    dup2(err_pipe[1], 2);
    for (int fd : {in_pipe[0], in_pipe[1], out_pipe[0], out_pipe[1], err_pipe[0], err_pipe[1]}) {
      close(fd);
    }
    if (chdir(dir.c_str()) != 0) _exit(127);
    execve(argv[0], argv.data(), envp.data());
    _exit(127);
  }
  if (in_file >= 0) close(in_file);
  close(in_pipe[0]);
  close(out_pipe[1]);
  close(err_pipe[1]);
  signal(SIGPIPE, SIG_IGN);
  std::unique_ptr<Child> child(new Child());
  child->pid_ = pid;
  child->out_ = out_pipe[0];
  child->err_ = err_pipe[0];
  child->input_ = input;
  if (input.empty() || in_file >= 0) {
    child->input_.clear();
    close(in_pipe[1]);
  } else {
    child->in_ = in_pipe[1];
    fcntl(child->in_, F_SETFL, O_NONBLOCK);
    // What the pipe holds goes in now, for a child that is not waited for
    // at once; Wait feeds the rest.
    ssize_t k = write(child->in_, input.data(), input.size());
    if (k > 0) child->input_.erase(0, static_cast<size_t>(k));
    if (child->input_.empty()) {
      close(child->in_);
      child->in_ = -1;
    }
  }
  return child;
}

Child::~Child() {
  for (int fd : {in_, out_, err_}) {
    if (fd >= 0) close(fd);
  }
  if (!reaped_ && pid_ > 0) {
    kill(pid_, SIGKILL);
    int status = 0;
    waitpid(pid_, &status, 0);
  }
}

void Child::Signal(int sig) {
  if (!reaped_ && pid_ > 0) kill(pid_, sig);
}

RunResult Child::Wait(std::chrono::milliseconds timeout) {
  RunResult res;
  size_t written = 0;
  auto deadline = std::chrono::steady_clock::now() + timeout;
  bool out_open = out_ >= 0, err_open = err_ >= 0;
  while (out_open || err_open) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      res.timed_out = true;
      kill(pid_, SIGKILL);
      break;
    }
    pollfd fds[3];
    int n = 0;
    if (out_open) fds[n++] = {out_, POLLIN, 0};
    if (err_open) fds[n++] = {err_, POLLIN, 0};
    if (in_ >= 0) fds[n++] = {in_, POLLOUT, 0};
    if (poll(fds, n, static_cast<int>(std::min<long>(left.count(), 200))) < 0) continue;
    for (int i = 0; i < n; ++i) {
      if (fds[i].revents == 0) continue;
      if (fds[i].fd == in_) {
        ssize_t k = write(in_, input_.data() + written, input_.size() - written);
        if (k > 0) written += static_cast<size_t>(k);
        if (k < 0 || written == input_.size()) {
          close(in_);
          in_ = -1;
        }
        continue;
      }
      char buf[8192];
      ssize_t k = read(fds[i].fd, buf, sizeof buf);
      bool is_out = fds[i].fd == out_;
      if (k <= 0) {
        (is_out ? out_open : err_open) = false;
      } else {
        (is_out ? res.out : res.err).append(buf, static_cast<size_t>(k));
      }
    }
  }
  for (int* fd : {&in_, &out_, &err_}) {
    if (*fd >= 0) close(*fd);
    *fd = -1;
  }
  int status = 0;
  // The child closed its outputs; it ends at once, but stay bounded.
  for (int i = 0; i < 500; ++i) {
    pid_t w = waitpid(pid_, &status, WNOHANG);
    if (w == pid_) break;
    if (i == 499) {
      kill(pid_, SIGKILL);
      waitpid(pid_, &status, 0);
      res.timed_out = true;
    }
    usleep(10000);
  }
  reaped_ = true;
  if (WIFEXITED(status)) res.exit_code = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) res.signal = WTERMSIG(status);
  return res;
}

}  // namespace e2e
