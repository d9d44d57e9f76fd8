// delay_proxy: a TCP relay on 127.0.0.1 to 127.0.0.1:PORT that delivers
// each direction's bytes DELAY_MS after they came, as a server that far
// away would, and counts the connections it took:
//
//   delay_proxy PORT DELAY_MS COUNT_FILE
//
// prints "port N" once it listens, writes the number of connections taken
// so far to COUNT_FILE at each new one, and serves until standard input
// ends.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

struct Piece {
  Clock::time_point due;
  std::string data;  // empty: the end of the direction
};

// One direction: a reader stamps what it gets, a writer sends it when due.
void Pipe(int from, int to, std::chrono::milliseconds delay) {
  std::mutex mu;
  std::condition_variable cv;
  std::deque<Piece> queue;
  std::thread writer([&] {
    for (;;) {
      Piece p;
      {
        std::unique_lock lock(mu);
        cv.wait(lock, [&] { return !queue.empty(); });
        p = std::move(queue.front());
        queue.pop_front();
      }
      std::this_thread::sleep_until(p.due);
      if (p.data.empty()) {
        ::shutdown(to, SHUT_WR);
        return;
      }
      for (size_t at = 0; at < p.data.size();) {
        ssize_t n = ::send(to, p.data.data() + at, p.data.size() - at, MSG_NOSIGNAL);
        if (n <= 0) {
          ::shutdown(from, SHUT_RD);
          break;
        }
        at += static_cast<size_t>(n);
      }
    }
  });
  char buf[64 << 10];
  for (;;) {
    ssize_t n = ::read(from, buf, sizeof buf);
    Piece p{Clock::now() + delay, n > 0 ? std::string(buf, static_cast<size_t>(n)) : ""};
    {
      std::lock_guard lock(mu);
      queue.push_back(std::move(p));
    }
    cv.notify_one();
    if (n <= 0) break;
  }
  writer.join();
}

void NoDelay(int fd) {
  int one = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: delay_proxy PORT DELAY_MS COUNT_FILE\n");
    return 2;
  }
  const int target = std::atoi(argv[1]);
  const std::chrono::milliseconds delay(std::atoi(argv[2]));
  const std::string count_file = argv[3];

  int l = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  if (l < 0 || ::bind(l, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(l, 64) != 0 ||
      ::getsockname(l, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
    std::perror("delay_proxy: listen");
    return 1;
  }
  std::printf("port %d\n", ntohs(a.sin_port));
  std::fflush(stdout);

  std::atomic<int> taken{0};
  std::thread([&] {
    for (;;) {
      int c = ::accept(l, nullptr, nullptr);
      if (c < 0) return;
      std::ofstream(count_file, std::ios::trunc) << ++taken << "\n";
      std::thread([c, target, delay] {
        int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(static_cast<uint16_t>(target));
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // A handshake costs a round trip before the first byte can go.
        std::this_thread::sleep_for(2 * delay);
        if (s < 0 || ::connect(s, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
          ::close(c);
          if (s >= 0) ::close(s);
          return;
        }
        NoDelay(c);
        NoDelay(s);
        std::thread up(Pipe, c, s, delay);
        Pipe(s, c, delay);
        up.join();
        ::close(c);
        ::close(s);
      }).detach();
    }
  }).detach();

  char buf[256];
  while (::read(0, buf, sizeof buf) > 0) {
  }
  return 0;
}
