/*
 * Drives `HttpClient` against local servers: `ScriptedPeer` answers by route and records what it
 * received, while `RawPeer` covers silence, early closes and raw replies. A call goes from `start`
 * to an `Exchange`, whose `wait_head` comes first, followed by `next_chunk` for pieces or
 * `read_body` for the whole. Failures and stops are reported through the `end` value of these
 * waits. The peers' records then show how many requests were sent and over which connection.
 */
#include "common/http/http_client.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "peers/raw_peer.hpp"
#include "peers/scripted_peer.hpp"

namespace kavro::common::http {
namespace {

using namespace std::chrono_literals;
using peers::BodyStep;
using peers::RawPeer;
using peers::ScriptedAnswer;
using peers::ScriptedPeer;

// Many tests drop the returned pointer in the same statement that calls `start`, so an `Exchange`
// must go on working without the caller's handle to the client.
std::shared_ptr<HttpClient> client(ClientOptions options = {}) {
  auto made = HttpClient::create(std::move(options));
  EXPECT_TRUE(made.has_value());
  return *made;
}

Request request(std::string method, std::string url, std::string body = {}, std::vector<Header> headers = {}) {
  Request out;
  out.method = std::move(method);
  out.url = std::move(url);
  out.body = std::move(body);
  out.headers = std::move(headers);
  return out;
}
Request get(std::string url) { return request("GET", std::move(url)); }

// Stores a copy of the map, so the caller's map need not outlive the client.
ClientOptions with_map(const HostMap& map) {
  ClientOptions options;
  options.host_map = std::make_shared<HostMap>(map);
  return options;
}
ClientOptions with_proxy(ProxyPolicy proxy) {
  ClientOptions options;
  options.proxy = proxy;
  return options;
}

// A peer with one echo-free route "r" on every method the tests use.
class PeerTest : public ::testing::Test {
 protected:
  // Each method has its own route, "r-GET" and so on, so tests can queue answers and read requests
  // per method. The pattern takes "/r" alone and anything below "/r/".
  void SetUp() override {
    for (const char* method : {"GET", "POST", "PUT", "DELETE"}) {
      peer_.route(std::string("r-") + method, method, "/r(/.*)?",
                  [](const peers::ReceivedRequest&) { return ScriptedAnswer::json(200, R"({"ok":true})"); });
    }
    peer_.start();
  }
  std::string url(std::string_view path) const { return peer_.base_url() + std::string(path); }

  ScriptedPeer peer_;
};

// Reads up to 16 MiB (1 << 24) and expects a clean end, so a body cut short fails the calling
// test.
std::string read_all(Exchange& exchange) {
  BodyWait body = exchange.read_body(1 << 24);
  EXPECT_EQ(body.end, WaitEnd::end) << body.failure.detail;
  return body.bytes;
}

TEST_F(PeerTest, SendsMethodHeadersAndBodyExactlyAndReadsTheAnswer) {
  // A queued answer serves one request; after that the route gives its default JSON again.
  peer_.enqueue("r-POST", [] {
    auto answer = ScriptedAnswer::text(201, "text/plain", "creado");
    answer.headers.push_back({"X-Trace", "abc"});
    return answer;
  }());
  Exchange exchange = client()->start(request("POST", url("/r/items?alt=sse&x=%C3%A9"), R"({"a":1})",
                                               {{"Authorization", "Bearer t0k"}, {"Content-Type", "application/json"}}));
  HeadWait head = exchange.wait_head();
  ASSERT_EQ(head.end, WaitEnd::ready) << head.failure.detail;
  EXPECT_EQ(head.head.status, 201);
  // The peer sent "X-Trace", so the lookup must ignore case.
  EXPECT_EQ(find_header(head.head.headers, "x-trace"), "abc");
  EXPECT_EQ(read_all(exchange), "creado");

  const auto received = peer_.received("r-POST");
  ASSERT_EQ(received.size(), 1u);
  EXPECT_EQ(received[0].method, "POST");
  // Query and percent escapes must arrive unchanged, neither decoded nor encoded twice.
  EXPECT_EQ(received[0].target, "/r/items?alt=sse&x=%C3%A9");
  EXPECT_EQ(received[0].header("authorization"), "Bearer t0k");
  EXPECT_EQ(received[0].header("content-type"), "application/json");
  EXPECT_FALSE(received[0].has_header("expect"));
  EXPECT_EQ(received[0].body, R"({"a":1})");
}

TEST_F(PeerTest, OtherMethodsAndLargeBodies) {
  const std::string big(3 << 20, 'x');  // no 100-continue round trip
  Exchange put = client()->start(request("PUT", url("/r"), big, {{"Content-Type", "application/octet-stream"}}));
  HeadWait put_head = put.wait_head();
  ASSERT_EQ(put_head.end, WaitEnd::ready);
  EXPECT_EQ(put_head.head.status, 200);
  Exchange del = client()->start(request("DELETE", url("/r")));
  ASSERT_EQ(del.wait_head().end, WaitEnd::ready);
  EXPECT_EQ(peer_.received("r-PUT").at(0).body.size(), big.size());
  EXPECT_EQ(peer_.received("r-DELETE").size(), 1u);
}

TEST_F(PeerTest, StreamsPiecesAsTheyArriveAndCapsBufferedBodies) {
  ScriptedAnswer slow = ScriptedAnswer::chunks(200, "text/event-stream", {});
  // The 150 ms pauses keep the pieces apart on the wire; without them several could arrive
  // together, and the comparison piece by piece below would fail.
  slow.body = {BodyStep{"uno\n"}, BodyStep{"dos\n", 150ms}, BodyStep{"tres\n", 150ms}};
  peer_.enqueue("r-GET", slow);
  Exchange exchange = client()->start(get(url("/r")));
  ASSERT_EQ(exchange.wait_head().end, WaitEnd::ready);
  std::vector<std::string> pieces;
  for (;;) {
    // Each `ready` carries bytes; the first other value ends the loop and must be the clean end.
    ChunkWait chunk = exchange.next_chunk();
    if (chunk.end != WaitEnd::ready) {
      EXPECT_EQ(chunk.end, WaitEnd::end);
      break;
    }
    pieces.push_back(chunk.bytes);
  }
  EXPECT_EQ(pieces, (std::vector<std::string>{"uno\n", "dos\n", "tres\n"}));

  // 70,000 bytes against a cap of 65,537: exactly the cap is kept and `over_cap` is set, but the
  // wait still ends as `end` and not as a failure.
  peer_.enqueue("r-GET", ScriptedAnswer::json(200, std::string(70'000, 'a')));
  Exchange capped = client()->start(get(url("/r")));
  ASSERT_EQ(capped.wait_head().end, WaitEnd::ready);
  BodyWait body = capped.read_body(65'537);
  EXPECT_EQ(body.end, WaitEnd::end);
  EXPECT_TRUE(body.over_cap);
  EXPECT_EQ(body.bytes.size(), 65'537u);

  // A body exactly as long as the cap is complete, so the flag stays false.
  peer_.enqueue("r-GET", ScriptedAnswer::json(200, std::string(65'537, 'a')));
  Exchange exact = client()->start(get(url("/r")));
  ASSERT_EQ(exact.wait_head().end, WaitEnd::ready);
  body = exact.read_body(65'537);
  EXPECT_FALSE(body.over_cap);
  EXPECT_EQ(body.bytes.size(), 65'537u);
}

// A body far larger than what the client holds between two reads (so the transfer is paused
// and resumed many times while the caller works through its pieces) arrives whole and in order.
TEST_F(PeerTest, ALongBodyReadPieceByPieceArrivesWholeAndInOrder) {
  ScriptedAnswer long_answer = ScriptedAnswer::chunks(200, "text/event-stream", {});
  std::string sent;
  for (int i = 0; i < 600; ++i) {
    // Every piece starts with its index and varies in length and letter, so a lost, repeated or
    // swapped piece changes the result. The 600 pieces add up to about 4.8 million bytes.
    std::string step = std::to_string(i) + ":" + std::string(8'000 + i % 7, static_cast<char>('a' + i % 26)) + "\n";
    sent += step;
    long_answer.body.push_back(BodyStep{std::move(step)});
  }
  peer_.enqueue("r-GET", long_answer);
  Exchange exchange = client()->start(get(url("/r")));
  ASSERT_EQ(exchange.wait_head().end, WaitEnd::ready);
  std::string received;
  for (;;) {
    ChunkWait chunk = exchange.next_chunk();
    if (chunk.end != WaitEnd::ready) {
      EXPECT_EQ(chunk.end, WaitEnd::end);
      break;
    }
    received += chunk.bytes;
  }
  EXPECT_EQ(received.size(), sent.size());
  // Compared as a plain condition, so a mismatch does not print megabytes of text.
  EXPECT_TRUE(received == sent);
}

TEST_F(PeerTest, ABodyCutShortIsATransportFailureAfterTheDataBeforeIt) {
  ScriptedAnswer cut = ScriptedAnswer::chunks(200, "text/event-stream", {"data: 1\n"});
  cut.body.push_back(BodyStep{"", 0ms, true});
  peer_.enqueue("r-GET", cut);
  Exchange exchange = client()->start(get(url("/r")));
  ASSERT_EQ(exchange.wait_head().end, WaitEnd::ready);
  // The piece that arrived before the cut is still handed over; only the following call reports
  // the failure.
  ChunkWait first = exchange.next_chunk();
  ASSERT_EQ(first.end, WaitEnd::ready);
  EXPECT_EQ(first.bytes, "data: 1\n");
  EXPECT_EQ(exchange.next_chunk().end, WaitEnd::failed);
}

TEST_F(PeerTest, TheHostMapSendsPublicHostsToTheLoopbackPeer) {
  auto map = HostMap::make({{"api.example.com", peer_.base_url()}});
  ASSERT_TRUE(map.has_value());
  auto mapped = client(with_map(*map));
  Exchange exchange = mapped->start(get("https://api.example.com/r/x?y=1"));
  HeadWait head = exchange.wait_head();
  ASSERT_EQ(head.end, WaitEnd::ready) << head.failure.detail;
  // The caller sees the URL it asked for, not the loopback address that was really used.
  EXPECT_EQ(head.head.url, "https://api.example.com/r/x?y=1");
  EXPECT_EQ(peer_.received("r-GET").at(0).target, "/r/x?y=1");
}

TEST_F(PeerTest, AFixedAddressIsConnectedToWithoutLookingTheNameUp) {
  const std::string port = std::to_string(peer_.port());
  ClientOptions options;
  // With a proxy, the name would be left to the proxy to look up, and the fixed address would
  // prove nothing.
  options.proxy = ProxyPolicy::none;
  // The name does not exist; only the fixed address makes the request reach the peer.
  options.fixed_addresses = {"pinned.invalid:" + port + ":127.0.0.1"};
  Exchange exchange = client(options)->start(get("http://pinned.invalid:" + port + "/r/pinned"));
  HeadWait head = exchange.wait_head();
  ASSERT_EQ(head.end, WaitEnd::ready) << head.failure.detail;
  // Only the connection uses the fixed address; the Host header keeps the name.
  EXPECT_EQ(peer_.received("r-GET").at(0).header("host"), "pinned.invalid:" + port);
  // The same name without a fixed address must fail, which shows that the entry above made the
  // difference.
  Exchange unpinned = client(with_proxy(ProxyPolicy::none))->start(get("http://pinned.invalid:" + port + "/r/x"));
  EXPECT_EQ(unpinned.wait_head().end, WaitEnd::failed);
}

// A redirect answer comes back to the caller as it is: nothing is sent to its "Location", so a
// call's body and its key never reach another origin, and an https call never falls to http.
TEST_F(PeerTest, ARedirectAnswerIsReturnedAndNeverFollowed) {
  // Both names lead to the same peer, so a redirect followed to either host would show up as a
  // second request in its record.
  auto map = HostMap::make({{"a.example.com", peer_.base_url()}, {"b.example.com", peer_.base_url()}});
  ASSERT_TRUE(map.has_value());
  auto mapped = client(with_map(*map));
  // A path on the same host, another host, and a step down from https to http.
  const std::vector<std::string> locations{"/r/again", "https://b.example.com/r/final", "http://a.example.com/r/plain"};
  for (const int status : {301, 302, 303, 307, 308}) {
    for (const auto& location : locations) {
      // Cleared in each of the 15 rounds, so the count below covers a single call.
      peer_.clear_received();
      auto answer = ScriptedAnswer::text(status, "text/plain", "");
      answer.headers.push_back({"Location", location});
      peer_.enqueue("r-POST", answer);
      Exchange exchange = mapped->start(request("POST", "https://a.example.com/r", "payload",
                                                {{"x-goog-api-key", "k3y"}, {"Content-Type", "text/plain"}}));
      HeadWait head = exchange.wait_head();
      ASSERT_EQ(head.end, WaitEnd::ready) << head.failure.detail;
      EXPECT_EQ(head.head.status, status) << location;
      EXPECT_EQ(find_header(head.head.headers, "location"), location);
      EXPECT_EQ(head.head.url, "https://a.example.com/r");
      EXPECT_EQ(read_all(exchange), "");
      const auto received = peer_.received();
      ASSERT_EQ(received.size(), 1u) << status << " " << location;
      EXPECT_EQ(received[0].target, "/r");
    }
  }
}

TEST_F(PeerTest, AFinishedCallsConnectionServesTheNextAndAnAbandonedOneDoesNot) {
  // One client for all calls, since reuse of a connection can only be seen within the same client.
  auto shared = client();
  // Reads each body to its end, which is what leaves the connection fit for the next call.
  auto call = [&](Request sent) {
    Exchange exchange = shared->start(std::move(sent));
    EXPECT_EQ(exchange.wait_head().end, WaitEnd::ready);
    EXPECT_EQ(read_all(exchange), R"({"ok":true})");
  };
  call(get(url("/r")));
  call(request("POST", url("/r"), "{\"a\":1}"));
  call(request("PUT", url("/r"), "x"));

  // A call dropped in the middle of its body leaves its connection unfit: the next one opens
  // another and is answered whole.
  ScriptedAnswer slow = ScriptedAnswer::chunks(200, "text/plain", {"a"});
  // The 10 second pause makes sure that the exchange is destroyed while its body is still
  // unfinished.
  slow.body.push_back(BodyStep{"b", 10s});
  peer_.enqueue("r-GET", slow);
  {
    Exchange dropped = shared->start(get(url("/r")));
    ASSERT_EQ(dropped.wait_head().end, WaitEnd::ready);
    ASSERT_EQ(dropped.next_chunk().end, WaitEnd::ready);
  }
  call(get(url("/r")));

  const auto received = peer_.received();
  ASSERT_EQ(received.size(), 5u);
  // The remote port is the client's side of the connection, so equal ports mean the same
  // connection. Requests 0 to 3 share one, the dropped call being number 3, and number 4 must come
  // from a new one.
  EXPECT_EQ(received[1].remote_port, received[0].remote_port);
  EXPECT_EQ(received[2].remote_port, received[0].remote_port);
  EXPECT_EQ(received[3].remote_port, received[0].remote_port);
  EXPECT_NE(received[4].remote_port, received[3].remote_port);
  EXPECT_EQ(received[2].body, "x");
}

// A request sent on a kept-alive connection that closes before any answer may have been acted
// on: it fails as on a fresh connection and is never sent again behind the caller's back.
TEST_F(PeerTest, ARequestOnAKeptConnectionThatClosesBeforeTheHeadIsNotSentAgain) {
  auto shared = client();
  {
    // Read to the end inside its own block, so the connection is idle and kept when the second
    // call starts.
    Exchange first = shared->start(request("POST", url("/r"), "{}"));
    ASSERT_EQ(first.wait_head().end, WaitEnd::ready);
    EXPECT_EQ(read_all(first), R"({"ok":true})");
  }

  ScriptedAnswer closing = ScriptedAnswer::json(200, "{}");
  closing.close_before_head = true;
  peer_.enqueue("r-POST", closing);
  Exchange second = shared->start(request("POST", url("/r"), R"({"b":2})"));
  EXPECT_EQ(second.wait_head().end, WaitEnd::failed);
  const auto received = peer_.received("r-POST");
  // The first request and the failed one; a silent resend would make three.
  ASSERT_EQ(received.size(), 2u);
  // Shows that the failed request really went over the kept connection; on a fresh one the test
  // would not cover this case.
  EXPECT_EQ(received[1].remote_port, received[0].remote_port);
  EXPECT_EQ(received[1].body, R"({"b":2})");
}

TEST(HttpClient, UnsendableUrlsFailWithoutTraffic) {
  // An empty URL, an unsupported scheme and text that is no URL. `start` still returns an
  // exchange, and the failure appears at `wait_head`.
  for (const char* url : {"", "ftp://127.0.0.1/x", "no scheme"}) {
    Exchange exchange = client()->start(get(url));
    EXPECT_EQ(exchange.wait_head().end, WaitEnd::failed) << url;
  }
}

TEST(HttpClient, TransportFailuresBeforeTheHead) {
  RawPeer closing(RawPeer::Mode::close_before_head);
  Exchange closed = client()->start(request("POST", closing.base_url() + "/x", "{}"));
  EXPECT_EQ(closed.wait_head().end, WaitEnd::failed);
  // One connection only: the failed POST was not tried again.
  EXPECT_EQ(closing.connections(), 1u);

  // Nothing listens on this port, so the connection is refused.
  Exchange refused = client()->start(get("http://127.0.0.1:" + std::to_string(peers::unused_loopback_port())));
  EXPECT_EQ(refused.wait_head().end, WaitEnd::failed);

  // The peer answers, but not with an HTTP status line, and that also counts as a failure before
  // the head.
  RawPeer garbage(RawPeer::Mode::reply_and_close, "NOT HTTP AT ALL\r\n\r\n");
  Exchange bad = client()->start(get(garbage.base_url()));
  EXPECT_EQ(bad.wait_head().end, WaitEnd::failed);
}

TEST(HttpClient, TheRequestTimeOutReplacesTheClientsAndCoversTheWait) {
  RawPeer silent(RawPeer::Mode::never_answer);
  // The peer accepts and stays silent, so only the request's own 300 ms limit can end the wait.
  // `timed_out` sets this apart from other transport failures.
  Exchange exchange = client()->start([&] { Request r = get(silent.base_url()); r.total_timeout = 300ms; return r; }());
  HeadWait head = exchange.wait_head();
  EXPECT_EQ(head.end, WaitEnd::failed);
  EXPECT_TRUE(head.failure.timed_out);
}

TEST(HttpClient, AStopIsSeenWhileWaitingAndBeforeAnyTraffic) {
  RawPeer silent(RawPeer::Mode::never_answer);
  // Already set before the first wait, which must then end without a connection having been
  // opened.
  std::atomic<bool> stop{true};
  Exchange early = client()->start(get(silent.base_url()));
  EXPECT_EQ(early.wait_head(&stop).end, WaitEnd::stopped);
  EXPECT_EQ(silent.connections(), 0u);

  stop = false;
  Exchange waiting = client()->start(get(silent.base_url()));
  // The 200 ms give the client time to connect first, so the stop arrives in the middle of the
  // wait, as the single connection counted below confirms.
  std::thread stopper([&stop] {
    std::this_thread::sleep_for(200ms);
    stop = true;
  });
  const auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(waiting.wait_head(&stop).end, WaitEnd::stopped);
  // Joined before `stop` goes out of scope, because the thread writes to it by reference.
  stopper.join();
  // Generous bound: the wait notices the flag at its next 80 ms recheck.
  EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
  EXPECT_EQ(silent.connections(), 1u);
}

TEST_F(PeerTest, AStopIsSeenBetweenSlowPieces) {
  ScriptedAnswer slow = ScriptedAnswer::chunks(200, "text/plain", {"a"});
  slow.body.push_back(BodyStep{"b", 10s});
  peer_.enqueue("r-GET", slow);
  Exchange exchange = client()->start(get(url("/r")));
  std::atomic<bool> stop{false};
  ASSERT_EQ(exchange.wait_head(&stop).end, WaitEnd::ready);
  // The first piece arrives while the flag is still clear, so the wait below is for the second
  // one.
  ASSERT_EQ(exchange.next_chunk(&stop).end, WaitEnd::ready);
  std::thread stopper([&stop] {
    std::this_thread::sleep_for(100ms);
    stop = true;
  });
  // The next piece is 10 seconds away and the flag is set after about 100 ms, so the wait must end
  // by the flag and not by data.
  EXPECT_EQ(exchange.next_chunk(&stop).end, WaitEnd::stopped);
  stopper.join();
}

TEST(HttpClient, ProxiesComeFromTheEnvironmentOnlyWhenAsked) {
  // The proxy answers 204 and the origin 200, so the status alone tells which of the two was
  // reached. The exemption variables are cleared below because they could keep loopback addresses
  // away from the proxy.
  RawPeer proxy(RawPeer::Mode::reply_and_close, "HTTP/1.1 204 No Content\r\nConnection: close\r\n\r\n");
  RawPeer origin(RawPeer::Mode::reply_and_close, "HTTP/1.1 200 OK\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
  ::setenv("http_proxy", proxy.base_url().c_str(), 1);
  ::unsetenv("no_proxy");
  ::unsetenv("NO_PROXY");

  // The proxy variable is set, but this policy must ignore it and go straight to the origin.
  Exchange direct = client(with_proxy(ProxyPolicy::none))->start(get(origin.base_url() + "/x"));
  HeadWait head = direct.wait_head();
  ASSERT_EQ(head.end, WaitEnd::ready);
  EXPECT_EQ(head.head.status, 200);
  EXPECT_EQ(proxy.connections(), 0u);

  Exchange proxied = client(with_proxy(ProxyPolicy::from_environment))->start(get(origin.base_url() + "/x"));
  head = proxied.wait_head();
  ASSERT_EQ(head.end, WaitEnd::ready);
  EXPECT_EQ(head.head.status, 204);
  // A request through an HTTP proxy carries the full URL in its first line, not only the path.
  EXPECT_NE(proxy.received().find("GET " + origin.base_url() + "/x HTTP/1.1"), std::string::npos);
  ::unsetenv("http_proxy");
}

}  // namespace
}  // namespace kavro::common::http
