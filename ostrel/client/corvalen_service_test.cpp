/*
 * Covers the defaults and setters of the transport configuration, the choice of scheme, and the
 * separation of services. Nothing is sent: the tests read back configuration and compare pointers.
 */
#include "ostrel/client/corvalen_service.h"

#include <gtest/gtest.h>

#include "platform/settings/settings.h"

namespace {

using ostrel::client::TransportConfig;

TEST(TransportConfigTest, DefaultsAndChainedSetters) {
  auto cfg = ostrel::client::DefaultTransportConfig();
  EXPECT_EQ(cfg.Host, buildsettings::APIHost());
  EXPECT_EQ(cfg.BasePath, "/");
  EXPECT_EQ(cfg.Schemes, (std::vector<std::string>{"http", "https"}));
  // The setters change cfg itself and can be chained, as the checks below read the same object.
  cfg.WithHost("h:1").WithBasePath("/b").WithSchemes({"http"});
  EXPECT_EQ(cfg.Host, "h:1");
  EXPECT_EQ(cfg.BasePath, "/b");
  EXPECT_EQ(cfg.Schemes, (std::vector<std::string>{"http"}));
}

TEST(TransportTest, SchemeChoice) {
  // https wins when offered, even listed after http. An empty list or an empty name also gives
  // https, and another lone scheme is taken as it is.
  struct Case {
    std::vector<std::string> schemes;
    std::string want;
  } cases[] = {
      {{"http"}, "http"}, {{"http", "https"}, "https"}, {{}, "https"}, {{""}, "https"},
      {{"ws"}, "ws"},
  };
  for (const auto& c : cases) {
    // Declared before the transport, so it is destroyed after it.
    io::DiscardWriter dump;
    ostrel::client::Transport t(TransportConfig{"h", "/", c.schemes}, dump);
    EXPECT_EQ(t.Scheme(), c.want);
  }
}

TEST(CorvalenServiceTest, EachServiceHasItsOwnTransport) {
  TransportConfig cfg{"a:1", "/", {"http"}};
  io::DiscardWriter dump;
  auto one = ostrel::client::NewHTTPClientWithConfig(&cfg, dump);
  auto two = ostrel::client::NewHTTPClient(dump);
  ASSERT_TRUE(one.transport && two.transport);
  // Compares the pointers, so two transports with equal settings would still count as distinct.
  EXPECT_NE(one.transport, two.transport);
  EXPECT_EQ(one.transport->config().Host, "a:1");
  EXPECT_EQ(two.transport->config().Host, buildsettings::APIHost());
}

}  // namespace
