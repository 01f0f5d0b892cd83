/*
 * Checks how request URLs are redirected to local servers and how form bodies are encoded.
 * `HostMap::make` validates the pairs of host and target, and `rewrite` then replaces the origin
 * of a matching URL while keeping its path and query.
 */
#include "common/http/form_encoding.hpp"
#include "common/http/host_map.hpp"

#include <gtest/gtest.h>

namespace kavro::common::http {
namespace {

TEST(HostMap, AcceptsOnlyLoopbackHttpBasesWithAPort) {
  struct Case {
    std::string target;
    bool accepted;
  };
  const Case cases[] = {
      {"http://127.0.0.1:8080", true},   {"http://127.0.0.1:8080/", true},  {"http://127.9.9.9:1", true},
      {"http://[::1]:8080", true},       {"https://127.0.0.1:8080", false}, {"http://127.0.0.1", false},
      {"http://10.0.0.1:80", false},     {"http://localhost:80", false},    {"http://example.com:80", false},
      {"http://127.0.0.1:80/api", false}, {"http://u:p@127.0.0.1:80", false}, {"http://127.0.0.1:80/?q", false},
      {"not a url", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(HostMap::make({{"api.example.com", c.target}}).has_value(), c.accepted) << c.target;
  }
  // The source side is checked too: it must be a host, without a path.
  EXPECT_FALSE(HostMap::make({{"api.example.com/x", "http://127.0.0.1:80"}}).has_value());
}

TEST(HostMap, RewritesMappedHostsKeepingPathAndQuery) {
  // Covers a name in capitals, a source with a port and a target with a trailing slash.
  auto map = HostMap::make({{"API.example.com", "http://127.0.0.1:4000"},
                            {"127.0.0.1:11434", "http://127.0.0.1:5000"},
                            {"other.example.com", "http://127.0.0.1:6000/"}});
  ASSERT_TRUE(map.has_value());
  struct Case {
    std::string url;
    std::optional<std::string> sent;
  };
  const Case cases[] = {
      {"https://api.example.com/v1/models/m:streamGenerateContent?alt=sse",
       "http://127.0.0.1:4000/v1/models/m:streamGenerateContent?alt=sse"},
      {"https://Api.Example.com", "http://127.0.0.1:4000/"},
      {"https://other.example.com:8443/x#frag", "http://127.0.0.1:6000/x"},
      {"http://127.0.0.1:11434/api/chat", "http://127.0.0.1:5000/api/chat"},
      {"http://127.0.0.1:11435/api/chat", std::nullopt},
      {"https://unmapped.example.com/x", std::nullopt},
  };
  for (const auto& c : cases) {
    auto rewritten = map->rewrite(c.url);
    // Two levels of result: no value means the URL could not be parsed, while an inner `nullopt`
    // means that no entry matches.
    ASSERT_TRUE(rewritten.has_value()) << c.url;
    EXPECT_EQ(*rewritten, c.sent) << c.url;
  }
  EXPECT_FALSE(map->rewrite("::nonsense").has_value());
}

TEST(FormEncoding, EncodesEverythingButUnreservedBytesInOrder) {
  const std::pair<std::string_view, std::string_view> fields[] = {
      {"grant_type", "refresh_token"}, {"client_id", "a b+c/d=é"}, {"refresh_token", "1//x~y.z_-"}};
  // A space becomes %20 and not '+', and "é" becomes its two UTF-8 bytes, %C3%A9.
  EXPECT_EQ(form_urlencode(fields), "grant_type=refresh_token&client_id=a%20b%2Bc%2Fd%3D%C3%A9&refresh_token=1%2F%2Fx~y.z_-");
}

}  // namespace
}  // namespace kavro::common::http
