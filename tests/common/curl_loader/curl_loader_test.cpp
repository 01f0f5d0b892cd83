// libcurl is mapped into the process by the first request, never by the start of a program that
// links the HTTP client.
#include "common/curl_loader/curl_loader.hpp"
#include "common/http/http_client.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "peers/scripted_peer.hpp"

namespace kavro::common::curl_loader {
namespace {

// Searches the process's own memory map for a mapped file whose path contains "/libcurl.so", which
// also matches names with a version suffix.
bool libcurl_mapped() {
  std::ifstream maps("/proc/self/maps");
  std::stringstream text;
  text << maps.rdbuf();
  return text.str().find("/libcurl.so") != std::string::npos;
}

TEST(CurlLoader, TheFirstRequestOpensLibcurlAndIsAnswered) {
  peers::ScriptedPeer peer;
  peer.route("r", "GET", "/r", [](const peers::ReceivedRequest&) { return peers::ScriptedAnswer::json(200, R"({"ok":true})"); });
  peer.start();
  // Holds only while nothing earlier in this process has used the HTTP client, since a loaded
  // library would still be mapped. A test added to the same binary that makes a request first
  // would break it.
  ASSERT_FALSE(curl_loaded());
  ASSERT_FALSE(libcurl_mapped());

  auto client = http::HttpClient::create({});
  ASSERT_TRUE(client.has_value()) << client.error();
  http::Request request;
  request.method = "GET";
  request.url = peer.base_url() + "/r";
  http::Exchange exchange = (*client)->start(std::move(request));
  const http::HeadWait head = exchange.wait_head();
  ASSERT_EQ(head.end, http::WaitEnd::ready) << head.failure.detail;
  EXPECT_EQ(head.head.status, 200);
  const http::BodyWait body = exchange.read_body(1024);
  EXPECT_EQ(body.bytes, R"({"ok":true})");
  // The loader's own answer and the memory map are checked separately, so neither can be wrong
  // unnoticed.
  EXPECT_TRUE(curl_loaded());
  EXPECT_TRUE(libcurl_mapped());
}

}  // namespace
}  // namespace kavro::common::curl_loader
