/*
 * Runs a function in a forked child and brings its string back through a pipe, under limits on
 * time and memory. The parent reads until the pipe closes or the deadline passes, then reaps the
 * child, whose exit status decides whether the text counts. Small helpers for user ids, pipes and
 * ownership stand beside it.
 */
#include "tests/support/child.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace testsupport {

namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

[[noreturn]] void Fail(const std::string& what) {
  throw std::runtime_error(what + ": " + std::strerror(errno));
}

}  // namespace

std::optional<std::string> InChild(const std::function<std::string()>& fn,
                                   std::chrono::seconds limit) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) Fail("pipe");
  pid_t pid = ::fork();
  if (pid < 0) Fail("fork");
  if (pid == 0) {
    ::close(fds[0]);
    ::alarm(static_cast<unsigned>(limit.count()));
    if (!kSanitized) {
      struct rlimit cap = {rlim_t{2} << 30, rlim_t{2} << 30};
      ::setrlimit(RLIMIT_AS, &cap);
    }
    std::string out;
    try {
      out = fn();
    } catch (...) {
      ::_exit(3);  // the child must never go on as the test
    }
    // A write to a pipe may take only part of the text, so the rest is offered again.
    for (size_t done = 0; done < out.size();) {
      ssize_t n = ::write(fds[1], out.data() + done, out.size() - done);
      if (n <= 0) ::_exit(2);
      done += static_cast<size_t>(n);
    }
    ::_exit(0);
  }
  ::close(fds[1]);
  std::string got;
  // Five seconds beyond the child's own alarm: with the default limit the alarm fires at 10 and
  // the parent kills at 15, which covers a child where the alarm did not end it.
  const auto deadline = std::chrono::steady_clock::now() + limit + std::chrono::seconds(5);
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      ::kill(pid, SIGKILL);
      break;
    }
    struct pollfd p = {fds[0], POLLIN, 0};
    int r = ::poll(&p, 1, static_cast<int>(left.count()));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) continue;
    char buf[4096];
    ssize_t n = ::read(fds[0], buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    // Zero means that every write end is closed. The parent closed its own copy before the loop;
    // otherwise this end would not come.
    if (n <= 0) break;
    got.append(buf, static_cast<size_t>(n));
  }
  ::close(fds[0]);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // Text already read is dropped unless the child exited with 0; a signal, a throw (3) or a failed
  // write (2) gives nullopt.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
  return got;
}

// Changes the calling process for good, hence only for a child. Process 4321 takes user id 104321;
// the limit is spare + 1 because the child's own thread counts too.
bool LimitThreads(unsigned spare) {
  // A range of its own: tests that do the same at once never share an id.
  if (::setuid(static_cast<uid_t>(100000 + ::getpid() % 100000)) != 0) return false;
  struct rlimit limit = {rlim_t{spare} + 1, rlim_t{spare} + 1};
  return ::setrlimit(RLIMIT_NPROC, &limit) == 0;
}

void MakeFifo(const std::string& path) {
  if (::mkfifo(path.c_str(), 0600) != 0) Fail("mkfifo " + path);
}

void SetOwner(const std::string& path, unsigned uid) {
  // A group of -1 leaves the group unchanged.
  if (::lchown(path.c_str(), uid, static_cast<gid_t>(-1)) != 0) Fail("lchown " + path);
}

bool IsAdministrator() { return ::geteuid() == 0; }

bool Sanitized() { return kSanitized; }

}  // namespace testsupport
