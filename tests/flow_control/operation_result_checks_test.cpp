// Judgements about how agent operations turned out: pages named in a text, substantive and
// source-failed web reads, failures made up for later.
#include "flow_control/operation_result_checks.hpp"
#include "common/url/web_address.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>

namespace kavro::flow_control {
namespace {

using agent::Operation;
using nlohmann::json;

// Builds the operations that the judgement functions are tried on, in memory, with no runtime and
// no folder behind them. Everything made here shares one id and the conversation "chat-1", with
// empty content and the root left at its default, so two operations differ just in the arguments
// passed. Tests that need another chat or root set that field afterwards. The result stays JSON
// null unless one is given.
Operation operation(const std::string& capability, const std::string& path, const std::string& query,
                    const std::string& status, json result = nullptr) {
  Operation op;
  op.id = "op-1";
  op.conversation = "chat-1";
  op.proposal = {capability, path, "", query};
  op.status = records::OperationStatusText::from_text(status);
  op.result = std::move(result);
  return op;
}

// Two spellings of an address count as equal when both parse to the same serialised text, so this
// table fixes that text.
TEST(OperationResultChecksTest, WebAddressesAreComparedInTheirSerialisedForm) {
  struct Case {
    const char* input;
    const char* serialised;  // nullptr: does not parse
  };
  const Case cases[] = {
      {"HTTPS://Example.COM", "https://example.com/"},
      {"https://example.com:443/a/./b/../c?q=1 2#frag", "https://example.com/a/c?q=1%202"},
      {"https://example.com:8443\\x", "https://example.com:8443/x"},
      {"https://user:pw@example.com/ä", "https://user:pw@example.com/%C3%A4"},
      {"https://bücher.example/", "https://xn--bcher-kva.example/"},
      {"https://0x7f.1/", "https://127.0.0.1/"},
      {"  https://example.com/a b\t", "https://example.com/a%20b"},
      {"mailto:Someone@Example.com", "mailto:Someone@Example.com"},
      {"https://[0:0:0:0:0:0:0:1]:443/", "https://[::1]/"},
      {"https://[2001:DB8:0:0:1:0:0:1]/", "https://[2001:db8::1:0:0:1]/"},
      {"https://[1:0:0:0:0:0:0:0]/", "https://[1::]/"},
      {"https://[::ffff:1.2.3.4]/", "https://[::ffff:102:304]/"},
      {"https://[::1/", nullptr},
      {"https://[fe80::1%25eth0]/", nullptr},
      {"", nullptr},
      {"example.com/page", nullptr},
      {"https://", nullptr},
      {"https://exa mple.com/", nullptr},
      {"https://example.com:99999/", nullptr},
      {"https://256.1.1.1/", nullptr},
  };
  for (const auto& c : cases) {
    const auto parsed = common::url::web_address_without_fragment(c.input);
    if (c.serialised) {
      // Both sides are optionals, so an input that fails to parse is reported as a mismatch
      // instead of an empty optional being read.
      EXPECT_EQ(parsed, std::optional<std::string>(c.serialised)) << c.input;
    } else {
      EXPECT_FALSE(parsed.has_value()) << c.input << " -> " << parsed.value_or("");
    }
  }
}

// An address is found in running text either because the URL stands there letter for letter or
// because an address cut from the text parses to the same form.
TEST(OperationResultChecksTest, ATextNamesThePageOfAUrl) {
  const std::string url = "https://example.com/page";
  struct Case {
    std::string text;
    std::string url;
    bool named;
  };
  // Punctuation after an address must not hide the page. In "page#a)." the closing ")." belongs to
  // the fragment, which is dropped before comparing, so the page is still found. The scheme
  // counts: an http address in the text does not name the https page.
  const Case cases[] = {
      {"Lee https://EXAMPLE.com/page#intro por favor", url, true},
      // The address written otherwise (host in capitals), so that only the parsed forms compare.
      {"Fuente: https://Example.com/page.", url, true},
      {"(https://Example.com/page), y", url, true},
      {"ver https://Example.com/page;", url, true},
      {"(ver https://Example.com/page.)", url, true},
      {"(ver https://Example.com/page).", url, false},
      {"(ver https://Example.com/page#a).", url, true},
      {"<https://Example.com/page>", url, true},
      {"(ver https://example.com/page).", url, true},  // the URL text itself stands in the text
      {"sin TLS http://example.com/page", url, false},
      {"sin TLS http://example.com/page", "http://example.com/page", true},  // the URL text itself
      {"otra https://example.com/other", url, false},
      {"nada aquí", "", true},  // an empty URL does not parse: counts as named
      {"HTTPS://example.com/page", url, true},
  };
  for (const auto& c : cases) EXPECT_EQ(source_urls_match(c.text, c.url), c.named) << c.text << " / " << c.url;
}

TEST(OperationResultChecksTest, SubstantiveAndSourceFailedWebReads) {
  // Sixty-four hexadecimal digits, the length of a SHA-256 digest, so that the digest is not what
  // makes a read fail here.
  const std::string digest(64, 'a');
  std::string two_byte_letters;
  // Each "é" takes two bytes in UTF-8, so these 400 letters are 800 bytes long.
  for (int i = 0; i < 400; ++i) two_byte_letters += "é";
  EXPECT_FALSE(web_read_is_substantive(
      operation("web_read", "", "u", "COMPLETED", {{"text", std::string(399, 'x')}, {"sha256", digest}})));
  EXPECT_TRUE(web_read_is_substantive(operation("web_read", "", "u", "COMPLETED", {{"text", two_byte_letters}, {"sha256", digest}})));
  // The text and digest are the ones just accepted; with another capability the same result does
  // not count as a web read.
  EXPECT_FALSE(web_read_is_substantive(operation("read_file", "", "u", "COMPLETED", {{"text", two_byte_letters}, {"sha256", digest}})));

  struct Case {
    json result;
    bool at_source;
  };
  // The HTTP failures count as the source's even with more text after the status code, including a
  // mention of cancellation. A result with no error, or with one that is not a string, blames
  // nobody.
  const Case cases[] = {
      {{{"error", "Fuente HTTP 404"}}, true},
      {{{"error", "Fuente HTTP 302; redirección fuera del permiso o del límite"}}, true},
      {{{"error", "Fuente HTTP 503 y lectura cancelada"}}, true},
      {{{"error", "Lectura cancelada"}}, false},
      {{{"error", "Destino no público rechazado antes de conexión"}}, true},
      {{{"error", "Se agotó el tiempo de conexión"}}, true},
      // Only the reader's own cancellation is one: a cancelled page named in another text is not.
      {{{"error", "Importación cancelada.pdf no encontrada"}}, true},
      {json::object(), false},
      {{{"error", 5}}, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(web_read_failed_at_source(operation("web_read", "", "u", "FAILED", c.result)), c.at_source) << c.result.dump();
  }
  // The error text alone is not enough: the same 404 on an operation that completed is no failure.
  EXPECT_FALSE(web_read_failed_at_source(operation("web_read", "", "u", "COMPLETED", {{"error", "Fuente HTTP 404"}})));
}

// Each negative case changes one property of a pair that would otherwise match, so a wrong answer
// points at the condition that was lost.
TEST(OperationResultChecksTest, AFailureIsMadeUpForByARetryOrAPassingProjectRun) {
  const Operation failed_read = operation("read_file", "a.md", "", "FAILED", {{"error", "x"}});
  EXPECT_TRUE(operation_failure_superseded(failed_read, operation("read_file", "a.md", "", "COMPLETED")));
  EXPECT_FALSE(operation_failure_superseded(failed_read, operation("read_file", "b.md", "", "COMPLETED")));
  // The helper puts everything in "chat-1", so the other chat has to be set by hand.
  Operation other_chat = operation("read_file", "a.md", "", "COMPLETED");
  other_chat.conversation = "chat-2";
  EXPECT_FALSE(operation_failure_superseded(failed_read, other_chat));
  Operation other_root = operation("read_file", "a.md", "", "COMPLETED");
  other_root.root = "/elsewhere";
  EXPECT_FALSE(operation_failure_superseded(failed_read, other_root));
  EXPECT_FALSE(operation_failure_superseded(failed_read, operation("read_file", "a.md", "", "FAILED")));

  // The failed run names its test file in the path while the passing run has an empty path, so the
  // two are tied together by the profile and by the file's entry in the passing run's source
  // manifest.
  const Operation failed_test = operation("isolated_command", "tests/test_x.py", "python_test", "FAILED",
                                          {{"error", "ROOTLESS_PROJECT_FAILED exit=1: 1 failed"}});
  const json manifest = json::array({{{"path", "tests/test_x.py"}, {"sha256", std::string(64, 'b')}}});
  const json passing = {{"profile", "python_test"}, {"exit_code", 0}, {"test_count_observed", 3}, {"source_manifest", manifest}};
  EXPECT_TRUE(operation_failure_superseded(failed_test, operation("isolated_command", "", "python_test", "COMPLETED", passing)));
  json no_tests = passing;
  // Exit code 0 with no tests observed proves nothing about the test that failed.
  no_tests["test_count_observed"] = 0;
  EXPECT_FALSE(operation_failure_superseded(failed_test, operation("isolated_command", "", "python_test", "COMPLETED", no_tests)));
  json float_exit = passing;
  // The JSON library compares 0.0 and 0 as equal, so this case holds only if the exit code's type
  // is checked as well as its value.
  float_exit["exit_code"] = 0.0;
  EXPECT_FALSE(operation_failure_superseded(failed_test, operation("isolated_command", "", "python_test", "COMPLETED", float_exit)));
  json unlisted = passing;
  // The run passed, but its manifest lists test_y.py, so it says nothing about test_x.py.
  unlisted["source_manifest"] = json::array({{{"path", "tests/test_y.py"}, {"sha256", std::string(64, 'b')}}});
  EXPECT_FALSE(operation_failure_superseded(failed_test, operation("isolated_command", "", "python_test", "COMPLETED", unlisted)));
  // Only a run whose tests failed (exit 1, in either runner's text) is made up for by a passing run.
  const struct {
    std::string_view error;
    bool superseded;
  } failures[] = {
      {"ISOLATED_EXECUTION_FAILED exit=Some(1): 1 failed ", true},
      {"ISOLATED_EXECUTION_FAILED exit=Some(2): usage ", false},
      {"ROOTLESS_PROJECT_FAILED exit=12: stdout=\"\" stderr=\"\"", false},
      {"ROOTLESS_PROJECT_FAILED exit=null: stdout=null stderr=null", false},
      {"ISOLATED_EXECUTION_TIMEOUT", false},
  };
  // The passing run stays the same throughout and just the failure's error text varies. "exit=12"
  // begins like "exit=1", so the code has to be read to its end and not matched as a prefix.
  for (const auto& f : failures) {
    const Operation failed_run = operation("isolated_command", "tests/test_x.py", "python_test", "FAILED",
                                           {{"error", std::string(f.error)}});
    EXPECT_EQ(operation_failure_superseded(failed_run, operation("isolated_command", "", "python_test", "COMPLETED", passing)),
              f.superseded)
        << f.error;
  }
}

TEST(OperationResultChecksTest, ManifestEntriesNeedTheirPathAndAWellFormedDigest) {
  // 63 letters and a capital F make 64 digits, which also shows that upper-case hexadecimal is
  // accepted.
  const std::string digest = std::string(63, 'a') + "F";
  struct Case {
    json manifest;
    bool found;
  };
  // The lengths 63 and 65 sit on either side of the accepted one, and "g" is the first letter that
  // is not a hexadecimal digit. The last case holds a valid entry, but as a bare object and not
  // inside a list, so it is not found.
  const Case cases[] = {
      {json::array({{{"path", "x.py"}, {"sha256", digest}}}), true},
      {json::array({{{"path", "x.py"}, {"sha256", std::string(63, 'a')}}}), false},
      {json::array({{{"path", "x.py"}, {"sha256", std::string(65, 'a')}}}), false},
      {json::array({{{"path", "x.py"}, {"sha256", std::string(63, 'a') + "g"}}}), false},
      // A malformed entry does not end the search.
      {json::array({{{"path", "x.py"}, {"sha256", 5}}, {{"path", "x.py"}, {"sha256", digest}}}), true},
      {json::array({{{"path", "y.py"}, {"sha256", digest}}}), false},
      {json::object({{"path", "x.py"}, {"sha256", digest}}), false},
  };
  for (const auto& c : cases) EXPECT_EQ(json_list_sha256_for_path(c.manifest, "x.py"), c.found) << c.manifest.dump();
}

}  // namespace
}  // namespace kavro::flow_control
