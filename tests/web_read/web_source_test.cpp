// Web reads against a fake server on loopback reached through the host map (mapped hosts stand
// for public ones), and the address guard against names that resolve to private addresses.
#include "web_read/web_source.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <atomic>
#include <filesystem>
#include <map>
#include <mutex>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "common/digest.hpp"
#include "pdf_fixtures.hpp"
#include "peers/scripted_peer.hpp"
#include "support/temp_dir.hpp"
#include "web_read/source_policy.hpp"

namespace kavro::web_read {
namespace {

using nlohmann::json;
using peers::ScriptedAnswer;

// One loopback peer plays every public host in these tests. Its single GET route looks the answer
// up by request target alone, so a test describes a site by calling serve or redirect and then
// reads it through context_, which carries the host map and the PDF runtime.
class WebSourceTest : public ::testing::Test {
 protected:
  WebSourceTest() {
    peer_.route("pages", "GET", ".*", [this](const peers::ReceivedRequest& request) {
      // The route is registered once, before the peer starts, but pages are added afterwards, so
      // this lookup and serve take the same mutex.
      std::lock_guard lock(mutex_);
      // The key is the target with its query, so "/r4?q=1" is a different page from "/r4". A
      // target nobody registered gets a 404.
      const auto found = answers_.find(request.target);
      return found != answers_.end() ? found->second : ScriptedAnswer::text(404, "text/plain", "no");
    });
    peer_.start();
    // All three names lead to the same peer, so "/final" gives the same answer under each of them.
    // Which host a hop really went to shows only in the record's url and redirect_chain.
    auto map = common::http::HostMap::make({{"pages.example", peer_.base_url()}, {"other.example", peer_.base_url()},
                                            {"vertexaisearch.cloud.google.com", peer_.base_url()}});
    context_.host_map = std::make_shared<common::http::HostMap>(std::move(*map));
    context_.pdf_runtime = testing::built_runtime();
  }
  void serve(const std::string& target, ScriptedAnswer answer) {
    std::lock_guard lock(mutex_);
    answers_[target] = std::move(answer);
  }
  // The location is sent exactly as written, which lets tests give a root-relative, relative,
  // absolute or even empty destination.
  void redirect(const std::string& target, int status, const std::string& location) {
    ScriptedAnswer answer = ScriptedAnswer::text(status, "text/plain", "");
    answer.headers.emplace_back("Location", location);
    serve(target, answer);
  }
  // Passing false for redirects asks for the exact address only, and the first redirect then
  // becomes an error. Grounding-redirect links are the exception.
  std::expected<json, std::string> read(const std::string& url, bool redirects = true) {
    return fetch_web_source(url, cancel_, redirects, context_);
  }

  peers::ScriptedPeer peer_;
  std::mutex mutex_;
  std::map<std::string, ScriptedAnswer> answers_;
  WebReadContext context_;
  // Stays false throughout; the cancellation case passes its own flag.
  std::atomic<bool> cancel_{false};
};

TEST_F(WebSourceTest, AnHtmlPageBecomesItsSourceRecord) {
  // The 400 letters take the extracted text past the length at which substantive_text turns true;
  // the plain-text test below shows 399 characters falling short.
  const std::string body = "<html><head><title>Informe</title><script>x()</script></head><body><p>Hola "
                           "<s>antes</s> ahora</p>" + std::string(400, 'a') + "</body></html>";
  // The byte E9 is a letter in the declared ISO-8859-1 but invalid as UTF-8. The text expected
  // below ends in the replacement character, so the body is read as UTF-8 whatever charset the
  // header names.
  serve("/page", ScriptedAnswer::text(200, "text/html; charset=ISO-8859-1", body + "\xE9"));
  auto record = read("https://pages.example/page#section", false);
  ASSERT_TRUE(record.has_value()) << record.error();
  EXPECT_EQ((*record)["title"], "Informe");
  // The title opens the text, the script's content is gone, and struck-out words stay between
  // markers so that a withdrawn statement cannot be taken for a current one.
  EXPECT_EQ((*record)["text"], "Informe Hola [SOURCE_STRUCK_OUT_TEXT] antes [END_SOURCE_STRUCK_OUT_TEXT] ahora " +
                                   std::string(400, 'a') + " \xEF\xBF\xBD");
  // The fragment is dropped from the address read but kept in requested_url.
  EXPECT_EQ((*record)["url"], "https://pages.example/page");
  EXPECT_EQ((*record)["requested_url"], "https://pages.example/page#section");
  // The digest covers the bytes as received, invalid one included, not the cleaned text.
  EXPECT_EQ((*record)["sha256"], common::sha256_hex(body + "\xE9"));
  EXPECT_EQ((*record)["substantive_text"], true);
  EXPECT_EQ((*record)["redirect_policy"], "EXACT_URL_NO_REDIRECTS");
  EXPECT_EQ((*record)["redirect_chain"], json::array());
  EXPECT_EQ((*record)["coverage"], "RESPONSE_BODY_READ");
  EXPECT_EQ((*record)["content_type"], "text/html; charset=ISO-8859-1");
  const auto sent = peer_.received("pages").back();
  EXPECT_EQ(sent.header("user-agent"), std::string(kUserAgent));
  EXPECT_EQ(sent.header("accept"), std::string(kAccept));
  EXPECT_EQ(sent.header("accept-language"), std::string(kAcceptLanguage));
  EXPECT_FALSE(sent.has_header("cookie"));
}

TEST_F(WebSourceTest, BodiesAreBoundedAndPlainTextKeepsItsLines) {
  // The bound is 262,144 bytes (256 × 1024). A body of exactly that size counts as complete, and
  // one byte more makes the read partial.
  serve("/exact", ScriptedAnswer::text(200, "text/plain", std::string(262'144, 'x')));
  serve("/over", ScriptedAnswer::text(200, "text/plain", std::string(262'145, 'y')));
  // 8 characters for the two short lines plus 391 gives 399. The status is 203, which is accepted
  // like 200.
  serve("/lines", ScriptedAnswer::text(203, "text/plain; charset=utf-8", "uno\ndos\n" + std::string(391, 'z')));
  auto exact = read("https://pages.example/exact");
  ASSERT_TRUE(exact.has_value()) << exact.error();
  EXPECT_EQ((*exact)["coverage"], "RESPONSE_BODY_READ");
  auto over = read("https://pages.example/over");
  ASSERT_TRUE(over.has_value()) << over.error();
  EXPECT_EQ((*over)["coverage"], "PARTIAL_BOUNDED_RETRIEVAL");
  EXPECT_EQ((*over)["bytes_read"], 262'144);
  // For a cut body the digest covers only the bytes kept, so it does not identify the whole
  // resource.
  EXPECT_EQ((*over)["sha256"], common::sha256_hex(std::string(262'144, 'y')));
  auto lines = read("https://pages.example/lines");
  ASSERT_TRUE(lines.has_value()) << lines.error();
  EXPECT_EQ((*lines)["http_status"], 203);
  EXPECT_TRUE((*lines)["title"].is_null());
  EXPECT_EQ((*lines)["text"].get<std::string>().substr(0, 8), "uno\ndos\n");
  EXPECT_EQ((*lines)["substantive_text"], false);  // 399 characters
}

TEST_F(WebSourceTest, RedirectsAreFollowedHopByHopWithinTheLimit) {
  redirect("/r1", 301, "/r2");
  // A lowercase http destination is followed as https, as redirect_chain[1] shows below. The
  // uppercase scheme in the next test is refused instead.
  redirect("/r2", 302, "http://other.example/r3");
  redirect("/r3", 303, "https://pages.example/r4?q=1");
  // A relative destination: "r5" against "/r4?q=1" becomes "/r5", with the query dropped.
  redirect("/r4?q=1", 307, "r5");
  redirect("/r5", 308, "/final");
  serve("/final", ScriptedAnswer::text(200, "text/html", "<title>Fin</title>listo"));
  auto followed = read("https://pages.example/r1");
  ASSERT_TRUE(followed.has_value()) << followed.error();
  // Five hops is the most that is followed, and this chain uses one of each redirect status.
  EXPECT_EQ((*followed)["redirects_followed"], 5);
  EXPECT_EQ((*followed)["url"], "https://pages.example/final");
  // The dump lists keys alphabetically, so the comparison does not depend on the order in which
  // the reader fills them.
  EXPECT_EQ((*followed)["redirect_chain"][0].dump(),
            R"({"from":"https://pages.example/r1","status":301,"to":"https://pages.example/r2"})");
  EXPECT_EQ((*followed)["redirect_chain"][1]["to"], "https://other.example/r3");
  EXPECT_EQ((*followed)["redirect_policy"], "AUTOMATIC_PUBLIC_HTTPS_EACH_HOP_VALIDATED_DNS_PINNED");

  // From r0 the sixth request is answered by r5's 308.
  redirect("/r0", 302, "/r1");
  EXPECT_EQ(read("https://pages.example/r0").error(), "Fuente HTTP 308; redirección fuera del permiso o del límite");
  EXPECT_EQ(read("https://pages.example/r1", false).error(),
            "Fuente HTTP 301; redirección fuera del permiso o del límite");

  // A grounding-redirect link follows its redirects even without permission.
  redirect("/grounding-api-redirect/abc", 302, "https://pages.example/final");
  auto grounded = read("https://vertexaisearch.cloud.google.com/grounding-api-redirect/abc", false);
  ASSERT_TRUE(grounded.has_value()) << grounded.error();
  EXPECT_EQ((*grounded)["url"], "https://pages.example/final");
  EXPECT_EQ((*grounded)["text"], "Fin listo");
}

TEST_F(WebSourceTest, RefusedAnswersAndTargets) {
  redirect("/upper", 302, "HTTP://pages.example/final");
  redirect("/port", 302, "https://pages.example:8443/final");
  redirect("/nowhere", 302, "");
  // Without a Location header the answer has its own error, unlike the empty Location above, which
  // is a valid reference to the same page.
  serve("/nolocation", ScriptedAnswer::text(301, "text/plain", ""));
  serve("/204", ScriptedAnswer::text(204, "text/html", ""));
  serve("/206", ScriptedAnswer::text(206, "text/html", "x"));
  // Text types are matched case-sensitively, whereas the PDF test below accepts "Application/PDF".
  serve("/upper-type", ScriptedAnswer::text(200, "Text/HTML", "x"));
  // A .txt ending does not rescue a generic binary type, though a .pdf ending does.
  serve("/binary.txt", ScriptedAnswer::text(200, "application/octet-stream", "x"));
  serve("/json", ScriptedAnswer::text(200, "application/json", "{}"));
  serve("/secret", ScriptedAnswer::text(200, "text/plain", "la clave es api_key=abc"));
  struct Case {
    std::string url;
    std::string error;
  };
  const Case cases[] = {
      {"https://pages.example/upper", std::string(kPolicyDenied)},
      {"https://pages.example/port", std::string(kPolicyDenied)},
      {"https://pages.example/nolocation", "Redirección sin destino"},
      {"https://pages.example/204", "Fuente HTTP 204"},
      {"https://pages.example/206", "Fuente HTTP 206"},
      {"https://pages.example/missing", "Fuente HTTP 404"},
      {"https://pages.example/upper-type", "Fuente no textual compatible"},
      {"https://pages.example/binary.txt", "Fuente no textual compatible"},
      {"https://pages.example/json", "Fuente no textual compatible"},
      {"https://pages.example/secret", "Contenido sensible bloqueado"},
      {"http://pages.example/page", std::string(kPolicyDenied)},
      {"https://127.0.0.1/", std::string(kPolicyDenied)},
      {"https://localhost/", "Destino no público rechazado antes de conexión"},
      {"https://[::1]/", "Destino no público rechazado antes de conexión"},
  };
  for (const Case& c : cases) EXPECT_EQ(read(c.url).error(), c.error) << c.url;
  // The redirect to "" resolves to the same address, which redirects again up to the limit.
  EXPECT_EQ(read("https://pages.example/nowhere").error(), "Fuente HTTP 302; redirección fuera del permiso o del límite");
}

TEST_F(WebSourceTest, EveryResolvedAddressMustBePublic) {
  const auto resolver_of = [](std::vector<std::string> addresses) {
    return [addresses](const std::string&) -> std::expected<std::vector<sockaddr_storage>, int> {
      std::vector<sockaddr_storage> out;
      for (const auto& text : addresses) {
        // Zeroed first, so the fields not set here, such as the port, are 0.
        sockaddr_storage storage{};
        auto& v4 = reinterpret_cast<sockaddr_in&>(storage);
        v4.sin_family = AF_INET;
        ::inet_pton(AF_INET, text.c_str(), &v4.sin_addr);
        out.push_back(storage);
      }
      return out;
    };
  };
  // This context has no host map, so the name goes to the resolver given here.
  WebReadContext mixed;
  // The public address comes first on purpose: a check of the first result alone would let the
  // private one through.
  mixed.resolve = resolver_of({"8.8.8.8", "10.0.0.1"});
  EXPECT_EQ(fetch_web_source("https://mixed.example/", cancel_, true, mixed).error(),
            "Destino no público rechazado antes de conexión");
  WebReadContext none;
  // A lookup that succeeds with no addresses must be refused too; a plain "all are public" test
  // would hold for an empty list.
  none.resolve = resolver_of({});
  EXPECT_EQ(fetch_web_source("https://none.example/", cancel_, true, none).error(),
            "Destino no público rechazado antes de conexión");
  WebReadContext failing;
  // A failed lookup is reported apart from a refused destination.
  failing.resolve = [](const std::string&) -> std::expected<std::vector<sockaddr_storage>, int> {
    return std::unexpected(-2);
  };
  EXPECT_EQ(fetch_web_source("https://failing.example/", cancel_, true, failing).error(), "DNS no disponible");
  std::atomic<bool> cancelled{true};
  // This page is not registered in this test, so a request that went ahead would end in the 404
  // error instead.
  EXPECT_EQ(fetch_web_source("https://pages.example/page", cancelled, true, context_).error(), "Lectura cancelada");
}

TEST_F(WebSourceTest, APdfIsReadByTheWorkerInAPrivateFolderThatIsRemoved) {
  kavro::testing::TempDir folder;
  testing::make_pdf(folder / "doc.pdf", {"Primera pagina del informe", "Segunda pagina"});
  const std::string pdf = kavro::testing::read_file(folder / "doc.pdf");
  serve("/docs/Informe_anual-2024.pdf", ScriptedAnswer::text(200, "Application/PDF", pdf));
  // The generic type is accepted here because the path ends in .PDF, in any letter case.
  serve("/raw/file.PDF", ScriptedAnswer::text(200, "application/octet-stream", pdf));
  // Starting with the PDF signature is not enough: the content has to open as a document.
  serve("/fake.pdf", ScriptedAnswer::text(200, "application/pdf", "%PDF\nnot really"));
  auto record = read("https://pages.example/docs/Informe_anual-2024.pdf");
  ASSERT_TRUE(record.has_value()) << record.error();
  EXPECT_EQ((*record)["content_type"], "application/pdf");
  // The title comes from the last part of the address, with the extension removed and underscores
  // and hyphens turned into spaces. The same bytes served as "file.PDF" are titled "file".
  EXPECT_EQ((*record)["title"], "Informe anual 2024");
  EXPECT_EQ((*record)["sha256"], common::sha256_hex(pdf));
  EXPECT_EQ((*record)["bytes_read"], pdf.size());
  EXPECT_NE((*record)["text"].get<std::string>().find("Primera pagina del informe Segunda pagina"), std::string::npos)
      << (*record)["text"];
  EXPECT_FALSE((*record)["pages"].is_null());
  auto raw = read("https://pages.example/raw/file.PDF");
  ASSERT_TRUE(raw.has_value()) << raw.error();
  EXPECT_EQ((*raw)["title"], "file");
  EXPECT_EQ(read("https://pages.example/fake.pdf").error(), "La fuente no es un PDF válido");
  // Runs after two successful reads and a failed one, so a folder left behind on either path is
  // caught. The process id in the prefix keeps folders of other test processes out of the check.
  for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::temp_directory_path())) {
    EXPECT_FALSE(entry.path().filename().string().starts_with("kavro-web-pdf-" + std::to_string(::getpid()) + "-"))
        << entry.path();
  }
}

}  // namespace
}  // namespace kavro::web_read
