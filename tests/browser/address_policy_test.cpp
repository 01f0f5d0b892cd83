// What the panel may show: typed text turned into an address or a search, and the rule every
// address and navigation passes.
#include "browser/address_policy.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kavro::browser {
namespace {

struct Case {
  std::string typed;
  std::string expected;  // the address, or the refusal
};

// Also the answer for a wrong port or an address that is too long, not just for the scheme and
// credentials.
constexpr const char* kHttps = "El navegador admite direcciones HTTPS sin credenciales";
// Used for host names and for the IPv6 loopback; kLocalIp is for IPv4 addresses.
constexpr const char* kLocal = "Dirección local no permitida en el navegador";
constexpr const char* kLocalIp = "Dirección IP local no permitida";

TEST(BrowserAddress, TypedTextBecomesAnAddressOrASearch) {
  const std::vector<Case> cases{
      {"  gatos  persas \t", "https://www.google.com/search?q=gatos++persas"},
      {"example.org/a b", "https://www.google.com/search?q=example.org%2Fa+b"},
      {"example.org/docs?x=1", "https://example.org/docs?x=1"},
      {"EXAMPLE.org", "https://example.org/"},
      {"localhost:8080", "https://www.google.com/search?q=localhost%3A8080"},
      {"a/b.c", "https://www.google.com/search?q=a%2Fb.c"},
      {"ñandú & co", "https://www.google.com/search?q=%C3%B1and%C3%BA+%26+co"},
      {"https://example.org:443/x#top", "https://example.org/x#top"},
      {"https://172.32.0.1/", "https://172.32.0.1/"},
      {"https://100.64.0.1/", "https://100.64.0.1/"},
      {"\u00a0\u3000", "Escribe una dirección o una búsqueda"},
      {"", "Escribe una dirección o una búsqueda"},
      {"https://exa mple.org", "Dirección inválida"},
      {"http://example.org/", kHttps},
      {"https://user@example.org/", kHttps},
      {"https://:secret@example.org/", kHttps},
      {"https://example.org:8443/", kHttps},
      {"ftp://example.org/", kHttps},
      {"about:blank", kHttps},
      {"javascript:alert(1)", kHttps},
      {"about: blank page", kHttps},
      {"https://example.org/" + std::string(3981, 'a'), kHttps},
      {"https://localhost/", kLocal},
      {"https://LOCALHOST/", kLocal},
      {"https://printer.local/", kLocal},
      {"https://app.localhost/", kLocal},
      {"https://db.internal/", kLocal},
      {"https://intranet/", kLocal},
      {"https://[::1]/", kLocal},
      {"https://192.168.0.1/", kLocalIp},
      {"https://10.1.2.3/", kLocalIp},
      {"https://172.20.0.1/", kLocalIp},
      {"https://169.254.1.1/", kLocalIp},
      {"https://127.0.0.1/", kLocalIp},
      {"https://0x7f.1/", kLocalIp},
      {"https://224.0.0.1/", kLocalIp},
      {"https://0.0.0.0/", kLocalIp},
      {"https://255.255.255.255/", kLocalIp},
      {"127.0.0.1/admin", kLocalIp},
  };
  for (const auto& c : cases) {
    auto resolved = browser_address_resolve(c.typed);
    // Address and refusal are both strings, so a single expected column covers either outcome.
    EXPECT_EQ(resolved ? *resolved : resolved.error(), c.expected) << c.typed;
  }
  // At most 4000 bytes: the boundary itself passes.
  const std::string longest = "https://example.org/" + std::string(3980, 'a');
  // The prefix has 20 bytes, so 3,980 letters give 4,000; the table's row with 3,981 is one byte
  // over.
  EXPECT_TRUE(browser_address_resolve(longest)) << longest.size();
}

// A navigation has no search to fall back on: the address is either allowed or not.
TEST(BrowserAddress, NavigationsFollowTheSameRule) {
  EXPECT_TRUE(browser_url_allowed("https://pages.example.org/next"));
  // The blob address contains an allowed HTTPS one, but its own scheme decides.
  for (const char* refused : {"about:blank", "data:text/html,x", "http://pages.example.org/", "https://localhost/",
                              "https://127.0.0.1/", "https://[::1]/", "blob:https://pages.example.org/1"}) {
    EXPECT_FALSE(browser_url_allowed(refused)) << refused;
  }
}

}  // namespace
}  // namespace kavro::browser
