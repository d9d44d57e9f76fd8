// The main road (sign-in, a deploy of a bundle over 1 MiB, the logs, a
// run in a service) through real server software in front of the local
// platform: nginx ending TLS and passing the websocket upgrade on, as a
// platform's front does, and then tinyproxy as a company's forward proxy,
// reached by CONNECT; and deploys through haproxy with a keep-alive of one
// second, steered so that their creation comes as the front lets the kept
// connection go. Our fakes speak plain HTTP; a fault that only a real
// server shows (a TLS request body never sent) hides behind them.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <future>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>

#include "tests/e2e/runner.h"
#include "tests/fake/certs.h"
#include "tests/fake/standalone.h"
#include "tests/support/files.h"
#include "tests/support/net.h"

namespace {

namespace stdfs = std::filesystem;
using namespace std::chrono_literals;

constexpr char kNginx[] = "/usr/sbin/nginx";
constexpr char kTinyproxy[] = "/usr/bin/tinyproxy";
constexpr char kHaproxy[] = "/usr/sbin/haproxy";

// A free port for a server that binds it itself: bound, then let go; never
// one handed out before in this process, as the kernel may give a port let
// go back at once.
int FreePort() {
  static std::set<int> given;
  for (;;) {
    auto l = testsupport::ListenLoopback();
    close(l.fd);
    if (given.insert(l.port).second) return l.port;
  }
}

// The inodes of the sockets listening on 127.0.0.1:port.
std::set<std::string> ListeningInodes(int port) {
  char want[16];
  snprintf(want, sizeof want, "0100007F:%04X", static_cast<unsigned>(port));
  std::ifstream tcp("/proc/net/tcp");
  std::set<std::string> inodes;
  std::string line;
  std::getline(tcp, line);  // the heading
  while (std::getline(tcp, line)) {
    std::istringstream f(line);
    std::string sl, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
    f >> sl >> local >> remote >> state >> queues >> timer >> retransmits >> uid >> timeout >>
        inode;
    if (local == want && state == "0A") inodes.insert(inode);
  }
  return inodes;
}

// Whether process pid itself listens on 127.0.0.1:port. That something
// answers there is not enough: another test's server can take a port let go
// by FreePort first, and the daemon then quits for want of it.
bool ListensOn(int pid, int port) {
  const auto inodes = ListeningInodes(port);
  if (inodes.empty()) return false;
  std::error_code ec;
  stdfs::directory_iterator it("/proc/" + std::to_string(pid) + "/fd", ec), end;
  for (; !ec && it != end; it.increment(ec)) {
    std::error_code link_ec;
    const std::string target = stdfs::read_symlink(it->path(), link_ec).string();
    if (target.starts_with("socket:[") && target.ends_with("]") &&
        inodes.count(target.substr(8, target.size() - 9)) != 0) {
      return true;
    }
  }
  return false;
}

// Whether process pid is gone or has ended (a zombie).
bool Ended(int pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return true;
  const size_t name_end = line.rfind(')');
  return name_end == std::string::npos || line.compare(name_end, 3, ") Z") == 0;
}

// A server program of the system run in the foreground from a folder of
// its own, until the test ends; up once it listens on each of its ports
// (a bounded wait).
class Daemon {
 public:
  Daemon(const std::string& exe, const std::vector<std::string>& args, std::vector<int> ports,
         std::string log)
      : runner_(exe), log_(std::move(log)) {
    child_ = runner_.Start(args);
    const int pid = child_->pid();
    for (int i = 0; i < 200 && !up_ && !Ended(pid); ++i) {
      up_ = std::all_of(ports.begin(), ports.end(), [&](int p) { return ListensOn(pid, p); });
      if (!up_) std::this_thread::sleep_for(50ms);
    }
  }
  bool up() const { return up_; }
  std::string Log() const {
    return stdfs::exists(log_) ? testsupport::ReadFile(log_) : "(no " + log_ + ")";
  }

 private:
  e2e::Runner runner_;
  std::string log_;
  std::unique_ptr<e2e::Child> child_;
  bool up_ = false;
};

// A front started on fresh ports until it serves them (three tries): the
// ports it was given may have been taken meanwhile.
template <class Front, class... Args>
std::unique_ptr<Front> Started(const Args&... args) {
  std::unique_ptr<Front> front;
  for (int i = 0; i < 3 && !(front && front->up()); ++i) {
    front.reset();
    front = std::make_unique<Front>(args...);
  }
  return front;
}

// nginx in front of the platform's API address (with its websockets) and
// of the identity service, each on a port of its own, with the test CA's
// certificate; it tells the API that TLS ended there.
class Nginx {
 public:
  Nginx(const std::string& dir, int api, int identity)
      : api_port_(FreePort()), identity_port_(FreePort()) {
    const auto& cert = fake::TestCerts::Get().loopback_number;
    stdfs::create_directories(dir + "/temp");
    auto server = [&](int port, int upstream) {
      return "  server {\n    listen 127.0.0.1:" + std::to_string(port) +
             " ssl;\n"
             "    ssl_certificate " +
             cert.cert_file + ";\n    ssl_certificate_key " + cert.key_file +
             ";\n"
             "    client_max_body_size 0;\n"
             // A body that stops coming fails its request soon.
             "    client_body_timeout 10s;\n"
             "    location / {\n"
             "      proxy_pass http://127.0.0.1:" +
             std::to_string(upstream) +
             ";\n"
             "      proxy_http_version 1.1;\n"
             "      proxy_set_header Host $http_host;\n"
             "      proxy_set_header X-Forwarded-Proto https;\n"
             "      proxy_set_header Upgrade $http_upgrade;\n"
             "      proxy_set_header Connection $connection_upgrade;\n"
             // The log stream comes as it is written.
             "      proxy_buffering off;\n"
             "      proxy_read_timeout 120s;\n"
             "    }\n  }\n";
    };
    const std::string t = dir + "/temp/";
    std::ofstream(dir + "/nginx.conf")
        << "daemon off;\nmaster_process off;\nworker_processes 1;\npid " << dir
        << "/nginx.pid;\nerror_log " << dir << "/error.log info;\n"
        << "events { worker_connections 64; }\n"
        << "http {\n  access_log " << dir << "/access.log;\n"
        << "  client_body_temp_path " << t << "body;\n  proxy_temp_path " << t << "proxy;\n"
        << "  fastcgi_temp_path " << t << "fastcgi;\n  uwsgi_temp_path " << t << "uwsgi;\n"
        << "  scgi_temp_path " << t << "scgi;\n"
        << "  map $http_upgrade $connection_upgrade { default upgrade; '' close; }\n"
        << server(api_port_, api) << server(identity_port_, identity) << "}\n";
    daemon_ = std::make_unique<Daemon>(
        kNginx,
        std::vector<std::string>{"-p", dir, "-c", dir + "/nginx.conf", "-e", dir + "/error.log"},
        std::vector<int>{api_port_, identity_port_}, dir + "/error.log");
  }
  bool up() const { return daemon_->up(); }
  std::string Log() const { return daemon_->Log(); }
  int api_port() const { return api_port_; }
  int identity_port() const { return identity_port_; }

 private:
  int api_port_, identity_port_;
  std::unique_ptr<Daemon> daemon_;
};

// tinyproxy on 127.0.0.1, tunnelling to the given ports only.
class Tinyproxy {
 public:
  Tinyproxy(const std::string& dir, std::vector<int> ports) : port_(FreePort()) {
    std::ofstream conf(dir + "/tinyproxy.conf");
    conf << "Port " << port_ << "\nListen 127.0.0.1\nTimeout 120\nLogFile \"" << dir
         << "/tinyproxy.log\"\nLogLevel Info\nMaxClients 50\nAllow 127.0.0.1\n"
            "DisableViaHeader Yes\n";
    for (int p : ports) conf << "ConnectPort " << p << "\n";
    conf.close();
    daemon_ = std::make_unique<Daemon>(
        kTinyproxy, std::vector<std::string>{"-d", "-c", dir + "/tinyproxy.conf"},
        std::vector<int>{port_}, dir + "/tinyproxy.log");
  }
  bool up() const { return daemon_->up(); }
  std::string Log() const { return daemon_->Log(); }
  std::string URL() const { return "http://127.0.0.1:" + std::to_string(port_); }

 private:
  int port_;
  std::unique_ptr<Daemon> daemon_;
};

// haproxy ending TLS in front of the platform's API address (with its
// websockets), closing a connection at rest after one second.
class Haproxy {
 public:
  Haproxy(const std::string& dir, int api) : port_(FreePort()) {
    const auto& cert = fake::TestCerts::Get().loopback_number;
    const std::string pem = dir + "/haproxy.pem";
    std::ofstream(pem) << testsupport::ReadFile(cert.cert_file)
                       << testsupport::ReadFile(cert.key_file);
    std::ofstream(dir + "/haproxy.cfg")
        << "global\n  maxconn 64\n"
        << "defaults\n  mode http\n  timeout connect 5s\n  timeout client 60s\n"
        << "  timeout server 60s\n  timeout tunnel 60s\n  timeout http-keep-alive 1s\n"
        << "frontend api\n  bind 127.0.0.1:" << port_ << " ssl crt " << pem << "\n"
        << "  http-request set-header X-Forwarded-Proto https\n  default_backend platform\n"
        << "backend platform\n  server platform 127.0.0.1:" << api << "\n";
    daemon_ = std::make_unique<Daemon>(kHaproxy,
                                       std::vector<std::string>{"-db", "-f", dir + "/haproxy.cfg"},
                                       std::vector<int>{port_}, dir + "/haproxy.log");
  }
  bool up() const { return daemon_->up(); }
  int port() const { return port_; }

 private:
  int port_;
  std::unique_ptr<Daemon> daemon_;
};

fake::StandaloneOptions Quick() {
  fake::StandaloneOptions o;
  o.state.status_delay = 100ms;
  o.state.log_keep_alive = 200ms;
  // The build's first lines come once the deploy follows them.
  o.build_awaits_follow = 10s;
  return o;
}

class FrontsE2E : public ::testing::Test {
 protected:
  void SetUp() override {
    if (access(kNginx, X_OK) != 0 || access(kTinyproxy, X_OK) != 0) {
      GTEST_SKIP() << "needs nginx-light and tinyproxy (scripts/packages.txt)";
    }
  }

  // The program pointed at host and the nginx ports, trusting the test CA.
  void Point(const Nginx& nginx, const std::string& host) {
    r_.SetEnvs(platform_.Env());
    const std::string api = host + ":" + std::to_string(nginx.api_port());
    r_.SetEnv("TOLV_TESTING_SERVER_URL", "https://" + api);
    r_.SetEnv("TOLV_TESTING_API_HOST", api);
    r_.SetEnv("TOLV_TESTING_IDENTITY_URL",
              "https://" + host + ":" + std::to_string(nginx.identity_port()));
    r_.SetEnv("SSL_CERT_FILE", fake::TestCerts::Get().ca_file);
  }

  e2e::RunResult Run(const std::vector<std::string>& args, const std::string& input = "") {
    auto res = r_.Run(args, input, 60s);
    EXPECT_FALSE(res.timed_out) << res.out << res.err;
    return res;
  }

  void Write(const std::string& name, const std::string& content) {
    std::ofstream(stdfs::path(r_.workdir()) / name, std::ios::binary) << content;
  }

  std::vector<fake::RecordedRequest> Requests(const std::string& prefix) {
    std::vector<fake::RecordedRequest> out;
    for (const auto& r : platform_.platform().api().Requests()) {
      if (r.path.starts_with(prefix)) out.push_back(r);
    }
    return out;
  }

  // Sign-in, deploy, services create and run, logs: each through the
  // fronts, each as it works without them.
  void MainRoad() {
    auto in = Run({"identity", "sign-in"}, std::string(fake::StandalonePlatform::kEmail) + "\n" +
                                               fake::StandalonePlatform::kPassword + "\n");
    ASSERT_EQ(in.exit_code, 0) << in.out << in.err;
    ASSERT_NE(in.out.find("Welcome!"), std::string::npos) << in.out;

    // Random bytes, so that the bundle stays over 1 MiB packed.
    std::string big(1536 << 10, '\0');
    std::mt19937 rng(35);
    for (char& c : big) c = static_cast<char>(rng());
    Write("big.bin", big);
    Write("package.json", R"({"name":"sample","scripts":{"start":"node index.js"}})");
    Write("index.js", "console.log('hello')\n");
    Write("corvalen.json", R"({"environment":"demo"})");
    auto deploy = Run({"deploy"}, "y\n");
    ASSERT_EQ(deploy.exit_code, 0) << deploy.out << deploy.err;
    EXPECT_NE(deploy.out.find("=> DEPLOYED\n"), std::string::npos) << deploy.out;
    // The build's lines came on the log stream.
    EXPECT_NE(deploy.out.find("detected a Node.js app (package.json)\n"), std::string::npos)
        << deploy.out;
    auto uploads = Requests("/storage/");
    ASSERT_FALSE(uploads.empty());
    const auto& put = uploads.front();
    EXPECT_EQ(put.method, "PUT");
    EXPECT_GT(put.body.size(), size_t{1} << 20);
    EXPECT_EQ(put.headers.Get("Content-Length"), std::to_string(put.body.size()));
    // Through the front, by https.
    EXPECT_EQ(put.headers.Get("X-Forwarded-Proto"), "https");

    auto created = Run({"services", "create", "-n", "web", "--", "node", "index.js"});
    ASSERT_EQ(created.exit_code, 0) << created.out << created.err;
    // The run's websocket through the front's upgrade.
    auto run = Run({"services", "run", "-n", "web", "--", "echo", "through the front"});
    EXPECT_EQ(run.exit_code, 0) << run.out << run.err;
    EXPECT_NE(run.out.find("through the front\n"), std::string::npos) << run.out << run.err;

    std::string stack_id;
    for (const auto& c : platform_.api().Calls()) {
      if (c.operation == "createStack") stack_id = c.path_params.at("id");
    }
    ASSERT_FALSE(stack_id.empty());
    const size_t streams = Requests("//environments/").size();
    auto logs = std::async(std::launch::async, [&] { return Run({"logs"}); });
    for (int i = 0; i < 1000 && Requests("//environments/").size() == streams; ++i) {
      std::this_thread::sleep_for(10ms);
    }
    ASSERT_TRUE(platform_.state().AppendServiceLog(stack_id, "web", "a line through the front"));
    // The streams end after what was written before.
    platform_.state().EndLogStreams();
    ASSERT_EQ(logs.wait_for(60s), std::future_status::ready);
    auto followed = logs.get();
    EXPECT_EQ(followed.exit_code, 0) << followed.err;
    EXPECT_NE(followed.out.find("a line through the front\n"), std::string::npos)
        << followed.out << followed.err;

    // Every request named the program.
    for (const auto& r : platform_.platform().api().Requests()) {
      EXPECT_EQ(r.headers.Get("User-Agent").rfind("tolv/", 0), 0u) << r.method << " " << r.path;
    }
  }

  e2e::TempDir dir_;
  fake::StandalonePlatform platform_{Quick()};
  e2e::Runner r_;
};

TEST_F(FrontsE2E, MainRoadThroughNginxEndingTLS) {
  auto nginx = Started<Nginx>(dir_.path(), platform_.platform().ws()->port(),
                              platform_.platform().identity().port());
  ASSERT_TRUE(nginx->up()) << nginx->Log();
  Point(*nginx, "localhost");
  MainRoad();
  if (HasFailure()) ADD_FAILURE() << nginx->Log();
}

// The names of the platform are not loopback to the program, so that it
// takes the proxy; the proxy reads 2130706433 as 127.0.0.1.
TEST_F(FrontsE2E, MainRoadThroughTinyproxyAndNginx) {
  auto nginx = Started<Nginx>(dir_.path(), platform_.platform().ws()->port(),
                              platform_.platform().identity().port());
  ASSERT_TRUE(nginx->up()) << nginx->Log();
  auto proxy =
      Started<Tinyproxy>(dir_.path(), std::vector<int>{nginx->api_port(), nginx->identity_port()});
  ASSERT_TRUE(proxy->up()) << proxy->Log();
  Point(*nginx, "2130706433");
  r_.SetEnv("HTTPS_PROXY", proxy->URL());
  MainRoad();
  const std::string log = proxy->Log();
  EXPECT_NE(log.find("CONNECT"), std::string::npos) << log;
  if (HasFailure()) ADD_FAILURE() << nginx->Log() << log;
}

// A deploy waits for its bundle between the stack's lookup and the
// deployment's creation; a front's keep-alive that ends in that wait closes
// the kept connection as the creation goes out. Each deploy here is held
// (stopped) right after the lookup, about as long as haproxy keeps the
// connection, so that the creation meets the front's close: none fails,
// and each creates one deployment.
TEST_F(FrontsE2E, DeploysThroughHaproxyClosingKeptConnectionsAfterOneSecond) {
  if (access(kHaproxy, X_OK) != 0) GTEST_SKIP() << "needs haproxy (scripts/packages.txt)";
  auto haproxy = Started<Haproxy>(dir_.path(), platform_.platform().ws()->port());
  ASSERT_TRUE(haproxy->up());
  r_.SetEnvs(platform_.Env());
  const std::string api = "localhost:" + std::to_string(haproxy->port());
  r_.SetEnv("TOLV_TESTING_SERVER_URL", "https://" + api);
  r_.SetEnv("TOLV_TESTING_API_HOST", api);
  r_.SetEnv("SSL_CERT_FILE", fake::TestCerts::Get().ca_file);
  auto in = Run({"identity", "sign-in"}, std::string(fake::StandalonePlatform::kEmail) + "\n" +
                                             fake::StandalonePlatform::kPassword + "\n");
  ASSERT_EQ(in.exit_code, 0) << in.out << in.err;
  Write("package.json", R"({"name":"sample","scripts":{"start":"node index.js"}})");
  Write("index.js", "console.log('hello')\n");
  Write("corvalen.json", R"({"environment":"demo"})");
  // The first deploy makes the stack.
  auto first = Run({"deploy"}, "y\n");
  ASSERT_EQ(first.exit_code, 0) << first.out << first.err;

  for (int hold_ms : {990, 1000, 1010}) {
    SCOPED_TRACE(hold_ms);
    const size_t lookups = platform_.api().Calls("retrieveStacks").size();
    const size_t created = platform_.api().Calls("createDeployment").size();
    auto child = r_.Start({"deploy"}, "y\n");
    auto done = std::async(std::launch::async, [&] { return child->Wait(60s); });
    bool looked_up = false;
    for (int i = 0; i < 5000 && !looked_up; ++i) {
      looked_up = platform_.api().Calls("retrieveStacks").size() > lookups;
      if (!looked_up) std::this_thread::sleep_for(1ms);
    }
    if (looked_up) {
      child->Signal(SIGSTOP);
      std::this_thread::sleep_for(std::chrono::milliseconds(hold_ms));
      child->Signal(SIGCONT);
    }
    auto res = done.get();
    EXPECT_TRUE(looked_up);
    EXPECT_FALSE(res.timed_out);
    EXPECT_EQ(res.exit_code, 0) << res.out << res.err;
    EXPECT_NE(res.out.find("=> DEPLOYED\n"), std::string::npos) << res.out;
    EXPECT_EQ(platform_.api().Calls("createDeployment").size(), created + 1);
  }
}

}  // namespace
