// fake_platform: the fake platform as a standalone server for trying the
// program by hand: the identity service, and the API routes answered from
// the local platform's state for holders of a token the identity service
// issued. Every service listens on 127.0.0.1 only.
//
//   build/tests/fake/fake_platform [--port N] [--tls]
//
// prints the settings for the test build (one "export NAME=value" line
// each), names the account to sign in with on standard error, and serves
// until standard input ends or an interrupt arrives.
//
//   build/tests/fake/fake_platform --state-dir DIR [--idle-minutes M] [--port N] [--tls]
//
// --status-delay-ms MS sets how long a rack, certificate or build stays in
// each status (default 1000; benchmarks use 0).
//
// --fault KIND@WHERE[:AFTER] (repeatable) strikes a fault on every
// connection to one place of the API's address, as the tests do (see
// faults.h): KIND is drop-request, cut-reply or stall; WHERE is "storage"
// or an API operation's name; AFTER counts body bytes. For example
// cut-reply@retrieveEnvironmentLogs:300 ends each log stream early.
//
// serves for scripts: it leaves its terminal, logs to DIR/log and writes
// DIR/env (the export lines), DIR/account (the e-mail address and password
// of the seeded account, one line each: the input of "identity sign-in")
// and, last, once it serves, DIR/pid. It stops on SIGTERM or SIGINT, or
// after M minutes (default 30; 0: never; fractions allowed) without a
// request, and then removes DIR/pid and DIR/env. A second server on the
// same DIR ends at once with status 3.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <exception>
#include <initializer_list>
#include <map>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "platform/fs/fs.h"
#include "tests/fake/standalone.h"

namespace {

volatile sig_atomic_t stop_signal = 0;
void OnSignal(int sig) { stop_signal = sig; }

constexpr char kUsage[] =
    "usage: fake_platform [--port N] [--tls]\n"
    "       fake_platform --state-dir DIR [--idle-minutes M] [--port N] [--tls]\n"
    "       (either with --status-delay-ms MS and --fault KIND@WHERE[:AFTER])\n";

// One line on standard error with the time in front; each line is one write.
void Log(const std::string& line) {
  char stamp[32];
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  gmtime_r(&now, &tm);
  std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%SZ ", &tm);
  std::string text = stamp + line + "\n";
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(stderr);
}

// The export lines are sourced by a shell: only values that need no quoting.
bool PlainValue(const std::string& v) {
  for (char c : v) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
              std::string_view("/:._-+=@%,").find(c) != std::string_view::npos;
    if (!ok) return false;
  }
  return true;
}

std::string Exports(const std::map<std::string, std::string>& env) {
  std::string out;
  for (const auto& [k, v] : env) {
    if (!PlainValue(v)) throw std::runtime_error("a setting needs quoting: " + k);
    out += "export " + k + "=" + v + "\n";
  }
  return out;
}

// On a terminal only the activation codes, not every call.
void LogCodes(const std::string& line) {
  if (line.starts_with("activation code ")) Log(line);
}

int Interactive(const fake::PlatformOptions& options, const fake::StateOptions& state,
                const std::vector<fake::Fault>& faults) {
  fake::StandalonePlatform platform(fake::StandaloneOptions{options, state, LogCodes, faults});
  std::string exports = Exports(platform.Env());
  std::fwrite(exports.data(), 1, exports.size(), stdout);
  std::fflush(stdout);
  std::fprintf(stderr, "sign in as %s with password %s\n", fake::StandalonePlatform::kEmail,
               fake::StandalonePlatform::kPassword);
  while (!stop_signal) {
    pollfd in{0, POLLIN, 0};
    int n = poll(&in, 1, 200);
    if (n > 0) {
      char buf[256];
      if (read(0, buf, sizeof buf) <= 0) break;
    }
    platform.TakeActivity();
  }
  return 0;
}

// Whatever is left of them; one that is already gone is fine.
void RemoveFiles(std::initializer_list<std::string> paths) {
  for (const auto& p : paths) {
    if (auto err = fs::Remove(p); err && fs::Exists(p)) Log("cannot remove " + p);
  }
}

int Daemon(const std::string& dir, const std::string& idle_text,
           const fake::PlatformOptions& options, const fake::StateOptions& state,
           const std::vector<fake::Fault>& faults) {
  const double idle_minutes = std::strtod(idle_text.c_str(), nullptr);
  if (auto err = fs::MkdirAll(dir, 0700)) {
    std::fprintf(stderr, "fake_platform: cannot create %s: %s\n", dir.c_str(),
                 err.message().c_str());
    return 1;
  }
  // Held while serving: one server per folder.
  const std::string lock_path = fs::Join(dir, "lock");
  int lock = open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (lock < 0 || flock(lock, LOCK_EX | LOCK_NB) != 0) {
    std::fprintf(stderr, "fake_platform: another fake_platform serves %s\n", dir.c_str());
    return 3;
  }
  const std::string log_path = fs::Join(dir, "log");
  int log = open(log_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  int null = open("/dev/null", O_RDONLY | O_CLOEXEC);
  if (log < 0 || null < 0) {
    std::fprintf(stderr, "fake_platform: cannot open %s\n", log_path.c_str());
    return 1;
  }
  // Off the terminal: its hang-up and interrupt are not for this server.
  setsid();
  signal(SIGHUP, SIG_IGN);
  dup2(null, 0);
  dup2(log, 1);
  dup2(log, 2);

  const std::string pid_path = fs::Join(dir, "pid"), env_path = fs::Join(dir, "env");
  try {
    fake::StandalonePlatform platform(fake::StandaloneOptions{options, state, Log, faults});
    auto env = platform.Env();
    Log("serving the API on " + env.at("TOLV_TESTING_SERVER_URL") +
        " and the identity service on " + env.at("TOLV_TESTING_IDENTITY_URL"));
    Log(std::string("sign in as ") + fake::StandalonePlatform::kEmail + " with password " +
        fake::StandalonePlatform::kPassword);
    for (const auto& f : faults) Log("striking " + f.Text());
    const std::string account = std::string(fake::StandalonePlatform::kEmail) + "\n" +
                                fake::StandalonePlatform::kPassword + "\n";
    for (auto [path, text] : {std::pair{env_path, Exports(env)},
                              {fs::Join(dir, "account"), account},
                              {pid_path, std::to_string(getpid()) + "\n"}}) {
      if (auto err = fs::WriteFileAtomic(path, text, 0600)) {
        Log("cannot write " + path + ": " + err.message());
        return 1;
      }
    }

    using Clock = std::chrono::steady_clock;
    const auto idle_limit = std::chrono::duration_cast<Clock::duration>(
        std::chrono::duration<double, std::ratio<60>>(idle_minutes));
    auto last = Clock::now();
    std::string reason;
    while (reason.empty()) {
      usleep(200 * 1000);
      if (stop_signal) {
        reason = stop_signal == SIGTERM ? "SIGTERM" : "SIGINT";
      } else if (platform.TakeActivity()) {
        last = Clock::now();
      } else if (idle_minutes > 0 && Clock::now() - last >= idle_limit) {
        reason = "no request for " + idle_text + " minutes";
      }
    }
    Log("stopping: " + reason);
    RemoveFiles({pid_path, env_path});
  } catch (const std::exception& e) {
    Log(std::string("cannot serve: ") + e.what());
    RemoveFiles({pid_path, env_path});
    return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  fake::PlatformOptions options;
  fake::StateOptions state;
  std::vector<fake::Fault> faults;
  std::string state_dir;
  std::string idle_minutes = "30";
  bool idle_given = false;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--port" && i + 1 < argc) {
      options.api_port = std::atoi(argv[++i]);
    } else if (a == "--status-delay-ms" && i + 1 < argc) {
      char* end = nullptr;
      long ms = std::strtol(argv[++i], &end, 10);
      if (*end != '\0' || ms < 0) {
        std::fputs(kUsage, stderr);
        return 2;
      }
      state.status_delay = std::chrono::milliseconds(ms);
    } else if (a == "--fault" && i + 1 < argc) {
      auto fault = fake::Fault::Parse(argv[++i]);
      if (!fault) {
        std::fputs(kUsage, stderr);
        return 2;
      }
      faults.push_back(*fault);
    } else if (a == "--tls") {
      options.tls = true;
    } else if (a == "--state-dir" && i + 1 < argc && argv[i + 1][0] != '\0') {
      state_dir = argv[++i];
    } else if (a == "--idle-minutes" && i + 1 < argc) {
      idle_minutes = argv[++i];
      idle_given = true;
      char* end = nullptr;
      double m = std::strtod(idle_minutes.c_str(), &end);
      if (idle_minutes.empty() || *end != '\0' || !(m >= 0)) {
        std::fputs(kUsage, stderr);
        return 2;
      }
    } else {
      std::fputs(kUsage, stderr);
      return 2;
    }
  }
  if (idle_given && state_dir.empty()) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  signal(SIGINT, OnSignal);
  signal(SIGTERM, OnSignal);
  signal(SIGPIPE, SIG_IGN);
  if (!state_dir.empty()) return Daemon(state_dir, idle_minutes, options, state, faults);
  try {
    return Interactive(options, state, faults);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "fake_platform: %s\n", e.what());
    return 1;
  }
}
