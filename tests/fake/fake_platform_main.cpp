// fake_platform: the fake platform as a standalone server for trying the
// program by hand, with the identity service and the API routes (which
// answer 501 until a reply is scripted). It prints the settings for the
// test build (one "export NAME=value" line each), names the account to sign
// in with on standard error, and serves until standard input ends or an
// interrupt arrives.
//
//   build/tests/fake/fake_platform [--port N] [--tls]
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "tests/fake/standalone.h"

namespace {
volatile sig_atomic_t stop = 0;
void OnSignal(int) { stop = 1; }
}  // namespace

int main(int argc, char** argv) {
  fake::PlatformOptions options;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--port" && i + 1 < argc) {
      options.api_port = std::atoi(argv[++i]);
    } else if (a == "--tls") {
      options.tls = true;
    } else {
      std::fprintf(stderr, "usage: fake_platform [--port N] [--tls]\n");
      return 2;
    }
  }
  signal(SIGINT, OnSignal);
  signal(SIGTERM, OnSignal);
  fake::StandalonePlatform platform(options);
  for (const auto& [k, v] : platform.Env()) std::printf("export %s=%s\n", k.c_str(), v.c_str());
  std::fflush(stdout);
  std::fprintf(stderr, "sign in as %s with password %s\n", fake::StandalonePlatform::kEmail,
               fake::StandalonePlatform::kPassword);
  while (!stop) {
    pollfd in{0, POLLIN, 0};
    int n = poll(&in, 1, 200);
    if (n > 0) {
      char buf[256];
      if (read(0, buf, sizeof buf) <= 0) break;
    }
  }
  return 0;
}
