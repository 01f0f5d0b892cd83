// The page a browser-panel view shows for a load that failed: the engine's errors sorted into what
// a person can act on, said in the interface's language, the address shown as text only.
#include "shell/load_error_page.hpp"

#include <gio/gio.h>
#include <gtest/gtest.h>
#include <webkit2/webkit2.h>

#include <tuple>
#include <vector>

namespace kavro::shell {
namespace {

// Feeds load_failure_kind and load_error_page with tables of inputs and checks what they return,
// without a web view or a display. The first takes an error as a domain name and a code; this
// helper gets the name from GLib's quark, so the tests use the text that a real error's domain
// carries. The second returns the whole page as one string, which is searched for the language,
// the heading and the escaped address.
std::string domain(GQuark quark) { return g_quark_to_string(quark); }

TEST(LoadErrorPageTest, EachEngineErrorIsSortedIntoWhatAPersonCanActOn) {
  // Codes are numbered afresh in each domain, so name and code only mean something together. No
  // kind is expected for loads that were cancelled or interrupted by policy, and an unknown domain
  // falls to Other.
  const std::vector<std::tuple<std::string, int, std::optional<LoadFailure>>> cases = {
      {domain(G_RESOLVER_ERROR), G_RESOLVER_ERROR_NOT_FOUND, LoadFailure::NameNotFound},
      {domain(G_RESOLVER_ERROR), G_RESOLVER_ERROR_TEMPORARY_FAILURE, LoadFailure::Unreachable},
      {domain(G_IO_ERROR), G_IO_ERROR_HOST_NOT_FOUND, LoadFailure::NameNotFound},
      {domain(G_IO_ERROR), G_IO_ERROR_CONNECTION_REFUSED, LoadFailure::Unreachable},
      {domain(G_IO_ERROR), G_IO_ERROR_PROXY_FAILED, LoadFailure::Unreachable},
      {domain(G_IO_ERROR), G_IO_ERROR_TIMED_OUT, LoadFailure::TimedOut},
      {domain(G_IO_ERROR), G_IO_ERROR_CANCELLED, std::nullopt},
      {domain(G_IO_ERROR), G_IO_ERROR_FAILED, LoadFailure::Other},
      {domain(G_TLS_ERROR), G_TLS_ERROR_BAD_CERTIFICATE, LoadFailure::Insecure},
      {domain(WEBKIT_NETWORK_ERROR), WEBKIT_NETWORK_ERROR_CANCELLED, std::nullopt},
      {domain(WEBKIT_NETWORK_ERROR), WEBKIT_NETWORK_ERROR_TRANSPORT, LoadFailure::Other},
      {domain(WEBKIT_POLICY_ERROR), WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE, std::nullopt},
      {domain(WEBKIT_POLICY_ERROR), WEBKIT_POLICY_ERROR_CANNOT_SHOW_URI, LoadFailure::Other},
      {"some-other-error-quark", 7, LoadFailure::Other},
  };
  for (const auto& [name, code, kind] : cases) EXPECT_EQ(load_failure_kind(name, code), kind) << name << " " << code;
}

TEST(LoadErrorPageTest, ThePageSaysWhatFailedInTheInterfacesLanguageAndShowsTheAddressAsText) {
  // Holds the five characters with a meaning in HTML. Each must be escaped exactly once: treating
  // the ampersand last would escape the other entities again, and the search below would fail.
  const std::string address = "https://nadie.example/<b>&\"'";
  const std::vector<std::tuple<LoadFailure, DialogLanguage, std::string, std::string>> cases = {
      {LoadFailure::NameNotFound, DialogLanguage::Spanish, "lang=\"es\"", "<h1>No se encontró el sitio</h1>"},
      {LoadFailure::NameNotFound, DialogLanguage::English, "lang=\"en\"", "<h1>Site not found</h1>"},
      {LoadFailure::NameNotFound, DialogLanguage::Portuguese, "lang=\"pt-BR\"", "<h1>Site não encontrado</h1>"},
      {LoadFailure::Unreachable, DialogLanguage::Portuguese, "lang=\"pt-BR\"", "<h1>Não foi possível conectar ao site</h1>"},
      {LoadFailure::TimedOut, DialogLanguage::English, "lang=\"en\"", "<h1>The site took too long to answer</h1>"},
      {LoadFailure::Insecure, DialogLanguage::Spanish, "lang=\"es\"", "<h1>La conexión no es segura</h1>"},
      {LoadFailure::Other, DialogLanguage::English, "lang=\"en\"", "<h1>Could not open the page</h1>"},
  };
  for (const auto& [failure, language, lang, heading] : cases) {
    const std::string page = load_error_page(failure, language, address);
    EXPECT_NE(page.find(lang), std::string::npos) << heading;
    EXPECT_NE(page.find(heading), std::string::npos) << page;
    EXPECT_NE(page.find("<code>https://nadie.example/&lt;b&gt;&amp;&quot;&#39;</code>"), std::string::npos) << page;
    // Looks through the whole page, so the page's own markup must do without this tag too.
    EXPECT_EQ(page.find("<b>"), std::string::npos) << page;
  }
  // A very long address is cut, never the page.
  const std::string long_page = load_error_page(LoadFailure::Other, DialogLanguage::Spanish, "https://a.example/" + std::string(5000, 'x'));
  // The address has 5018 bytes, so a page below 2000 can't hold all of it.
  EXPECT_LT(long_page.size(), 2000u);
  EXPECT_NE(long_page.find("</html>"), std::string::npos);
  // Cut between characters, never within one.
  std::string accented = "https://a.example/x";
  while (accented.size() < 400) accented += "ñ";
  // 19 single-byte characters come first, then two-byte ones up to 401 bytes. Each ñ thus begins
  // at an odd offset, and a plain cut at an even number of bytes, say 300, would split one.
  const std::string cut_page = load_error_page(LoadFailure::Other, DialogLanguage::Spanish, accented);
  EXPECT_TRUE(g_utf8_validate(cut_page.data(), static_cast<gssize>(cut_page.size()), nullptr));
}

}  // namespace
}  // namespace kavro::shell
