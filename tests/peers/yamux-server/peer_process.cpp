/*
 * Runs a helper program as a child process and talks to it in lines, over one pipe to its standard
 * input and one from its standard output. Start returns only once the child has announced its
 * port. Every read goes through NextLine, which keeps bytes past the current line for the next
 * call. Nothing locks that buffer or the line history, so calls must not overlap.
 */
#include "tests/peers/yamux-server/peer_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

extern char** environ;

namespace peers {

using Clock = std::chrono::steady_clock;

errors::Result<std::unique_ptr<PeerProcess>> PeerProcess::Start(
    const std::string& path, const std::vector<std::string>& args) {
  int in[2], out[2];
  // Close-on-exec keeps the child from inheriting the parent's write end, which would stop it from
  // seeing its input end. The copies made on 0 and 1 lose the flag and survive.
  if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) {
    return errors::Errorf("pipe: {}", std::strerror(errno));
  }
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, in[0], 0);
  posix_spawn_file_actions_adddup2(&fa, out[1], 1);
  std::vector<std::string> argv_s{path};
  argv_s.insert(argv_s.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : argv_s) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::unique_ptr<PeerProcess> p(new PeerProcess());
  int rc = posix_spawn(&p->pid_, path.c_str(), &fa, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  // While the parent held out[1], read would never report the end of the child's output.
  close(in[0]);
  close(out[1]);
  // Stored before the check of rc, so that the destructor closes both pipes when the spawn fails.
  p->in_fd_ = in[1];
  p->out_fd_ = out[0];
  if (rc != 0) {
    p->pid_ = -1;
    return errors::Errorf("starting {}: {}", path, std::strerror(rc));
  }
  auto first = p->NextLine(std::chrono::seconds(10));
  if (!first.ok()) return errors::Wrap(first.error(), "waiting for the peer to listen");
  auto colon = first->rfind(':');
  if (first->rfind("listening ", 0) != 0 || colon == std::string::npos) {
    return errors::Errorf("unexpected first line from the peer: {}", *first);
  }
  p->port_ = std::stoi(first->substr(colon + 1));
  return p;
}

PeerProcess::~PeerProcess() {
  if (in_fd_ >= 0) close(in_fd_);
  if (pid_ > 0) {
    // Closed input ends the peer; give it a moment, then make sure.
    auto deadline = Clock::now() + std::chrono::seconds(5);
    int status;
    while (waitpid(pid_, &status, WNOHANG) == 0) {
      if (Clock::now() >= deadline) {
        kill(pid_, SIGKILL);
        waitpid(pid_, &status, 0);
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
  if (out_fd_ >= 0) close(out_fd_);
}

errors::Result<std::string> PeerProcess::NextLine(std::chrono::milliseconds timeout) {
  auto deadline = Clock::now() + timeout;
  for (;;) {
    // Looked for before the clock, so a line already buffered is returned even with a timeout of
    // zero.
    auto nl = pending_.find('\n');
    if (nl != std::string::npos) {
      std::string line = pending_.substr(0, nl);
      pending_.erase(0, nl + 1);
      lines_.push_back(line);
      return line;
    }
    // Worked out anew each round, so interrupted calls and partial lines don't extend the wait.
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) return errors::New("timed out waiting for a line from the peer");
    pollfd pfd{out_fd_, POLLIN, 0};
    int r = poll(&pfd, 1, static_cast<int>(left.count()));
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) return errors::Errorf("poll: {}", std::strerror(errno));
    if (r == 0) continue;
    char buf[4096];
    ssize_t n = read(out_fd_, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errors::Errorf("read: {}", std::strerror(errno));
    if (n == 0) return errors::New("the peer ended its output");
    pending_.append(buf, static_cast<size_t>(n));
  }
}

errors::Error PeerProcess::WaitLine(std::string_view want, std::chrono::milliseconds timeout) {
  auto deadline = Clock::now() + timeout;
  // An error lists only the lines this call consumed.
  size_t first = lines_.size();
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    // One deadline covers all lines. Once it has passed, buffered ones are still compared: with
    // "a\nb\n" pending and no time left, waiting for "b" succeeds.
    auto line = NextLine(std::max(left, std::chrono::milliseconds(0)));
    if (!line.ok()) {
      std::string seen;
      for (size_t i = first; i < lines_.size(); ++i) seen += "\n  " + lines_[i];
      return errors::Errorf("no line \"{}\" from the peer ({}); lines seen:{}", want,
                            line.error().message(), seen);
    }
    if (*line == want) return {};
  }
}

errors::Error PeerProcess::Send(std::string_view line) {
  std::string l(line);
  l += '\n';
  if (write(in_fd_, l.data(), l.size()) != static_cast<ssize_t>(l.size())) {
    return errors::Errorf("writing to the peer: {}", std::strerror(errno));
  }
  return {};
}

}  // namespace peers
