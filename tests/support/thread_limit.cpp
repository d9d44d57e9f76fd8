// Runs a program with few threads to spare, as a user's process limit
// leaves it: thread_limit UID THREADS PROGRAM [ARGS...] takes the user id
// UID (one that runs nothing else here, so that the limit counts this
// program alone), limits it to THREADS threads beside its first, and runs
// PROGRAM. Needs root. 126 when the limit cannot be set.
#include <grp.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: thread_limit UID THREADS PROGRAM [ARGS...]\n");
    return 126;
  }
  const auto uid = static_cast<uid_t>(std::strtoul(argv[1], nullptr, 10));
  const auto threads = static_cast<rlim_t>(std::strtoul(argv[2], nullptr, 10));
  if (::setgroups(0, nullptr) != 0 || ::setgid(uid) != 0 || ::setuid(uid) != 0) {
    std::perror("thread_limit: user id");
    return 126;
  }
  rlimit limit{threads + 1, threads + 1};
  if (::setrlimit(RLIMIT_NPROC, &limit) != 0) {
    std::perror("thread_limit: limit");
    return 126;
  }
  ::execv(argv[3], argv + 3);
  std::perror("thread_limit: exec");
  return 126;
}
