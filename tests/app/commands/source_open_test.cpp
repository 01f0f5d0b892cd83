// Opening a cited web source through the real command host: only an https address without
// credentials, on one line, reaches the desktop's open (a stand-in first on PATH), and in its
// parsed and serialised form, the form that was checked.
#include "host/host_client.hpp"
#include "support/desktop_open_stand_in.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace kavro::app {
namespace {

using nlohmann::json;
using testing::HostOptions;
using testing::HostSession;

TEST(SourceOpenHost, OnlyCheckedHttpsAddressesAreOpenedAsTheyWereChecked) {
  testing::TempDir home;
  testing::DesktopOpenStandIn opener;
  HostOptions options{home.path(), {}, std::chrono::milliseconds(60000)};
  options.environment["PATH"] = opener.path_variable();
  HostSession host(options);
  const std::string https_only = "Solo fuentes HTTPS sin credenciales";
  const std::string long_address = "https://example.org/" + std::string(4096 - 20, 'a');
  struct Case {
    std::string url;
    std::string error;   // empty when it opens
    std::string opened;  // what the desktop is handed
  };
  const std::vector<Case> cases = {
      {"https://example.org/a b?q=ñ#sección", "", "https://example.org/a%20b?q=%C3%B1#secci%C3%B3n"},
      {"HTTPS://Example.ORG:443/./x/../informe", "", "https://example.org/informe"},
      {"  https:\\\\example.org\\doc\t", "", "https://example.org/doc"},
      {long_address, "", long_address},
      {long_address + "a", https_only, ""},
      {"http://example.org/", https_only, ""},
      {"https://ana@example.org/", https_only, ""},
      {"https://:clave@example.org/", https_only, ""},
      {"https://example.org/\nhttps://other.example/", https_only, ""},
      {"file:///etc/passwd", https_only, ""},
      {"javascript:alert(1)", https_only, ""},
      {"no es una dirección", "Fuente inválida", ""},
      {"https://exa mple.org/", "Fuente inválida", ""},
      {"-https://example.org/", "Fuente inválida", ""},
  };
  std::vector<std::string> expected_calls;
  int n = 0;
  for (const auto& [url, error, opened] : cases) {
    auto answer = host.call(json{{"id", "c" + std::to_string(n++)}, {"cmd", "source_open"}, {"args", {{"url", url}}}});
    if (error.empty()) {
      EXPECT_TRUE(answer.contains("ok") && answer["ok"].is_null()) << url.substr(0, 60) << " " << answer.dump().substr(0, 200);
      expected_calls.push_back("1|" + opened);
    } else {
      EXPECT_EQ(answer.value("error", ""), error) << url.substr(0, 60);
    }
  }
  EXPECT_EQ(opener.calls(), expected_calls);
  opener.exit_with(4);
  auto failed = host.call(json{{"id", "f"}, {"cmd", "source_open"}, {"args", {{"url", "https://example.org/"}}}});
  EXPECT_EQ(failed.value("error", ""), "El sistema no pudo abrir la fuente");
  EXPECT_EQ(host.finish(), 0);
}

}  // namespace
}  // namespace kavro::app
