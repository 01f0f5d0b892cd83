#pragma once
// A fake HTTP server for tests: cpp-httplib on 127.0.0.1 at a free port, serving named routes
// from scripts. Each route answers the answers queued for it, in order, then its fallback.
// Every request it receives is recorded (route, method, path, query, headers, body), so a test
// checks exactly what the client sent.
//
//     ScriptedPeer peer;
//     peer.route("chat", "POST", "/v1/chat/completions", [](const ReceivedRequest&) {
//       return ScriptedAnswer::json(200, R"({"ok":true})");
//     });
//     peer.start();
//     peer.enqueue("chat", ScriptedAnswer::chunks(200, "text/event-stream", {"data: a\n\n", "data: b\n\n"}));
//     ... the client under test calls peer.base_url() + "/v1/chat/completions" ...
//     EXPECT_EQ(peer.received("chat").at(0).header("authorization"), "Bearer t");
//
// Bodies are sent whole (Content-Length) or, with `chunked`, step by step as HTTP chunks, each
// step after its delay and, with `after_route`, only once a request of that route arrived (a turn
// that goes on after the client made another call, or once the test marks that route); a step may
// drop the connection mid-body.
// `head_delay` holds the answer back before its head (a peer that does not answer);
// `close_before_head` closes the connection instead of answering. Delays end early when the peer
// stops.
//
// An answer may also wait for a request that it matches (enqueue_matching): a request first
// looks for a matching answer, in the order they were added, and only then takes the route's
// plain queue.
// cpp-httplib itself answers 413 to a form-encoded request body over 8,192 bytes.
#include <chrono>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kavro::peers {

struct ReceivedRequest {
  std::string route;
  std::string method;
  std::string path;    // without the query
  std::string target;  // path and query as sent
  std::vector<std::pair<std::string, std::string>> headers;  // names in lower case, arrival order
  std::string body;
  int remote_port = 0;  // the client's end of the connection it came on

  // The first value of header `name` (any case); empty when absent.
  std::string header(std::string_view name) const;
  bool has_header(std::string_view name) const;
};

struct BodyStep {
  std::string bytes;
  std::chrono::milliseconds delay{0};  // before these bytes
  bool drop = false;                   // close the connection here, before the bytes
  std::string after_route{};           // when set, wait for a request of this route first
};

struct ScriptedAnswer {
  int status = 200;
  std::string content_type = "application/json";
  std::vector<std::pair<std::string, std::string>> headers;
  std::vector<BodyStep> body;
  bool chunked = false;
  std::chrono::milliseconds head_delay{0};
  bool close_before_head = false;  // after head_delay, close the connection without a status

  // A whole body with Content-Length.
  static ScriptedAnswer json(int status, std::string body);
  static ScriptedAnswer text(int status, std::string content_type, std::string body);
  // A chunked body, one HTTP chunk per piece, sent without delay.
  static ScriptedAnswer chunks(int status, std::string content_type, std::vector<std::string> pieces);
};

// Picks the requests an answer is meant for.
using RequestMatcher = std::function<bool(const ReceivedRequest&)>;

// Requests whose body holds `text`.
RequestMatcher body_contains(std::string text);

class ScriptedPeer {
 public:
  using Fallback = std::function<ScriptedAnswer(const ReceivedRequest&)>;

  ScriptedPeer();
  ~ScriptedPeer();
  ScriptedPeer(const ScriptedPeer&) = delete;
  ScriptedPeer& operator=(const ScriptedPeer&) = delete;

  // Routes are declared before start(). `path_pattern` is an ECMAScript regular expression
  // matched against the whole path (without the query).
  void route(std::string name, std::string method, std::string path_pattern, Fallback fallback);
  void start();

  void enqueue(std::string_view route, ScriptedAnswer answer);
  // An answer for the first request of `route` that `matcher` accepts, taken before the plain
  // queue; it serves once, or every matching request when `repeat`. Matchers run on the
  // server's thread while the peer's lock is held: they must not call back into the peer.
  void enqueue_matching(std::string_view route, RequestMatcher matcher, ScriptedAnswer answer, bool repeat = false);

  int port() const;
  std::string base_url() const;  // "http://127.0.0.1:PORT"

  std::vector<ReceivedRequest> received() const;
  std::vector<ReceivedRequest> received(std::string_view route) const;
  std::size_t count(std::string_view route) const;
  void clear_received();
  // The steps waiting for `route` (after_route) go on as if a request of it had come: a moment the
  // test marks itself (a step of the person's in the window). Not recorded as received.
  void mark(std::string route);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace kavro::peers
