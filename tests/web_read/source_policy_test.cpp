// The source address policy, the public-address test and titles of PDFs from their addresses.
#include "web_read/source_policy.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <gtest/gtest.h>

namespace kavro::web_read {
namespace {

TEST(SourcePolicy, OnlyPublicHttpsNamesWithoutCredentialsOrOtherPorts) {
  // The prefix is 18 bytes, so this address is exactly 2000 long, the longest accepted; one more
  // "p" is refused.
  const std::string long_path = "https://a.example/" + std::string(2000 - 18, 'p');
  struct Case {
    std::string url;
    std::string expected;  // serialised address or the refusal
  };
  const std::string policy(kPolicyDenied);
  // The default port is dropped and the host lowercased, but the fragment stays. A password
  // without a user name still counts as credentials, and 0x7f.1 is another spelling of 127.0.0.1.
  // Text that does not parse as an address gets its own message instead of the policy refusal.
  const Case cases[] = {
      {"https://Example.com:443/a#frag", "https://example.com/a#frag"},
      {long_path, long_path},
      {long_path + "p", policy},
      {"https://example.com:8443/", policy},
      {"http://example.com/", policy},
      {"HTTP://example.com/", policy},
      {"https://user@example.com/", policy},
      {"https://:secret@example.com/", policy},
      {"https://127.0.0.1/", policy},
      {"https://0x7f.1/", policy},
      {"https://example.com/?api_key=abc", policy},
      {std::string("https://example.com/a\nb"), policy},
      {"ftp://example.com/", policy},
      {"no es una url", "URL inválida"},
  };
  for (const Case& c : cases) {
    auto address = validate_source_url(c.url);
    EXPECT_EQ(address ? address->serialise() : address.error(), c.expected) << c.url;
  }
  // An IPv6 literal is judged later by the addresses it stands for.
  EXPECT_TRUE(validate_source_url("https://[2001:4860::1]/").has_value());
}

TEST(PublicAddress, RefusedBlocksAndGlobalUnicast) {
  struct Case {
    std::string address;
    bool is_public;
  };
  const Case cases[] = {
      {"8.8.8.8", true},          {"0.1.2.3", false},       {"10.0.0.1", false},     {"100.64.0.1", false},
      {"100.128.0.1", true},      {"127.0.0.1", false},     {"169.254.1.1", false},  {"172.16.0.1", false},
      {"172.32.0.1", true},       {"192.0.5.1", false},     {"192.168.1.1", false},  {"198.18.0.1", false},
      {"198.19.255.1", false},    {"198.51.7.1", false},    {"203.0.113.9", false},  {"203.0.114.9", true},
      {"224.0.0.1", false},       {"255.255.255.255", false}, {"2606:4700::1", true}, {"2001:db8::1", false},
      {"::1", false},             {"::", false},            {"::ffff:8.8.8.8", false}, {"fe80::1", false},
      {"fc00::1", false},         {"ff02::1", false},       {"4000::1", false},
  };
  for (const Case& c : cases) {
    // sockaddr_storage is large enough and aligned for either family; the family field set below
    // tells the reader which one it holds.
    sockaddr_storage storage{};
    if (c.address.find(':') != std::string::npos) {
      auto& v6 = reinterpret_cast<sockaddr_in6&>(storage);
      v6.sin6_family = AF_INET6;
      // inet_pton returns 1 only for a well-formed address, so a mistyped row stops the test
      // rather than being judged as zeros.
      ASSERT_EQ(::inet_pton(AF_INET6, c.address.c_str(), &v6.sin6_addr), 1);
    } else {
      auto& v4 = reinterpret_cast<sockaddr_in&>(storage);
      v4.sin_family = AF_INET;
      ASSERT_EQ(::inet_pton(AF_INET, c.address.c_str(), &v4.sin_addr), 1);
    }
    EXPECT_EQ(is_public_address(reinterpret_cast<const sockaddr&>(storage)), c.is_public) << c.address;
  }
}

TEST(PdfTitle, FromTheLastSegmentOfThePath) {
  struct Case {
    std::string path;
    std::optional<std::string> title;
  };
  // A one-letter name is too short to be a title, and a repeated extension is removed whole. "%+A"
  // decodes to a line feed, which becomes a space, while the incomplete "%2" stays as written.
  // Long names are cut at 160.
  const Case cases[] = {
      {"/docs/Informe_anual-2024.pdf", "Informe anual 2024"},
      {"/docs/a.pdf", std::nullopt},
      {"/x/Resumen%20final.PDF", "Resumen final"},
      {"/x/reporte.pdf.pdf", "reporte"},
      {"/x/", std::nullopt},
      {"/x/Caf%C3%A9%20y%+Aotro.pdf", "Café y otro"},
      {"/x/100%25%2", "100%%2"},
      {"/x/" + std::string(200, 'a'), std::string(160, 'a')},
  };
  for (const Case& c : cases) EXPECT_EQ(pdf_title_from_url(c.path), c.title) << c.path;
}

}  // namespace
}  // namespace kavro::web_read
