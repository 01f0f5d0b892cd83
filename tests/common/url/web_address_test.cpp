// Web addresses: parsing into parts, host kinds, and references resolved against a base.
#include "common/url/web_address.hpp"

#include <gtest/gtest.h>

namespace kavro::common::url {
namespace {

// Each row is compared after serialising, so it tests parsing and normalising together.
TEST(WebAddress, PartsAndHostKindsOfAbsoluteAddresses) {
  struct Case {
    std::string text;
    std::string serialised;
    HostKind kind;
    std::string host;
  };
  // In the first row the scheme and host become lower case, 443 goes as the default port of https,
  // and ".." takes "b" with it, leaving /a/c. In "0x7f.1" the hex part is 127 and the last part
  // fills the remaining three bytes, giving 127.0.0.1.
  const Case cases[] = {
      {"HTTPS://Example.COM:443/a/./b/../c?q=1#top", "https://example.com/a/c?q=1#top", HostKind::Domain, "example.com"},
      {"https://0x7f.1/", "https://127.0.0.1/", HostKind::Ipv4, "127.0.0.1"},
      {"https://[0:0::1]:8443/x", "https://[::1]:8443/x", HostKind::Ipv6, "[::1]"},
      {"https://user:pw@host.example/", "https://user:pw@host.example/", HostKind::Domain, "host.example"},
      {"https://bücher.example/", "https://xn--bcher-kva.example/", HostKind::Domain, "xn--bcher-kva.example"},
      {"file:///tmp/x", "file:///tmp/x", HostKind::Empty, ""},
  };
  for (const Case& c : cases) {
    auto address = parse_web_address(c.text);
    ASSERT_TRUE(address.has_value()) << c.text;
    EXPECT_EQ(address->serialise(), c.serialised);
    EXPECT_EQ(address->host_kind, c.kind) << c.text;
    EXPECT_EQ(address->host, c.host);
  }
  const auto ported = parse_web_address("https://a.example:8443/");
  EXPECT_EQ(ported->port, 8443);
  EXPECT_EQ(parse_web_address("https://a.example:443/")->port, std::nullopt);
  EXPECT_EQ(parse_web_address("https://u@a.example/")->username, "u");
  EXPECT_EQ(parse_web_address("https://:p@a.example/")->password, "p");
  // Without a base, the empty text and "/relative" have nothing to resolve against. The others
  // lack a host, pass port 65535, have a space in the host, or start the scheme with a digit.
  for (const char* bad : {"", "/relative", "https://", "https://a.example:99999/", "https://exa mple.com/", "1http://x"}) {
    EXPECT_FALSE(parse_web_address(bad).has_value()) << bad;
  }
}

TEST(WebAddress, ReferencesResolveAgainstABase) {
  // The base has a query and a fragment so that the rows show what is inherited: "b" drops both,
  // "?y=2" keeps only the path, and the empty reference loses just the fragment.
  const auto base = parse_web_address("https://site.example/dir/page.html?x=1#frag");
  ASSERT_TRUE(base.has_value());
  struct Case {
    std::string reference;
    std::string expected;
  };
  // Climbing above the root stops at the root. "https:sibling" has the base's scheme and no
  // slashes, so it is read as a relative path.
  const Case cases[] = {
      {"/b", "https://site.example/b"},
      {"b", "https://site.example/dir/b"},
      {"../up", "https://site.example/up"},
      {"../../../up", "https://site.example/up"},
      {"?y=2", "https://site.example/dir/page.html?y=2"},
      {"#other", "https://site.example/dir/page.html?x=1#other"},
      {"", "https://site.example/dir/page.html?x=1"},
      {"//other.example/p", "https://other.example/p"},
      {"https://third.example", "https://third.example/"},
      {"http://plain.example/", "http://plain.example/"},
      {"https:sibling", "https://site.example/dir/sibling"},
      {"./a b", "https://site.example/dir/a%20b"},
  };
  for (const Case& c : cases) {
    auto resolved = parse_web_address(c.reference, &*base);
    ASSERT_TRUE(resolved.has_value()) << c.reference;
    EXPECT_EQ(resolved->serialise(), c.expected) << c.reference;
  }
  // A base does not rescue a reference whose own host is invalid.
  EXPECT_FALSE(parse_web_address("//bad host/", &*base).has_value());
}

}  // namespace
}  // namespace kavro::common::url
