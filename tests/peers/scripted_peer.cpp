/*
 * Runs an HTTP server on loopback whose routes answer from scripts and log every request they
 * receive. A request is copied into a ReceivedRequest and logged, then gets the first matching
 * answer, else the next queued one, else the route's fallback. The answer is then played back with
 * its delays, waits and breaks. Server threads and the test share the log, queues and marks under
 * one mutex, and one condition variable wakes every waiting answer. Routes must be added before
 * start(), while answers can be queued at any time.
 */
#include "peers/scripted_peer.hpp"

#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cctype>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <regex>
#include <thread>

#include <dirent.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace kavro::peers {
namespace {

// The lambda takes an unsigned char because std::tolower is undefined for negative values, which
// bytes above 127 can be as plain char.
std::string lower(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
  return out;
}

int port_of(const sockaddr_storage& address) {
  if (address.ss_family == AF_INET) return ntohs(reinterpret_cast<const sockaddr_in&>(address).sin_port);
  if (address.ss_family == AF_INET6) return ntohs(reinterpret_cast<const sockaddr_in6&>(address).sin6_port);
  return -1;
}

// Shuts down this process's end of the connection between `local_port` and `remote_port`, so
// the client sees the connection close before any answer.
void shut_connection(int local_port, int remote_port) {
  // The handler is given ports but no socket, so the connection is found by going through the
  // process's open descriptors. This relies on Linux's /proc.
  DIR* folder = ::opendir("/proc/self/fd");
  if (folder == nullptr) return;
  while (const dirent* entry = ::readdir(folder)) {
    char* end = nullptr;
    const long fd = std::strtol(entry->d_name, &end, 10);
    // Skips "." and "..", which are not numbers, and the descriptor that is reading this folder.
    if (end == entry->d_name || *end != '\0' || fd == ::dirfd(folder)) continue;
    sockaddr_storage local{};
    sockaddr_storage peer{};
    socklen_t local_size = sizeof local;
    socklen_t peer_size = sizeof peer;
    // Descriptors that are not sockets fail here, and listening sockets fail the getpeername call
    // below because they have no peer.
    if (::getsockname(static_cast<int>(fd), reinterpret_cast<sockaddr*>(&local), &local_size) != 0) continue;
    if (::getpeername(static_cast<int>(fd), reinterpret_cast<sockaddr*>(&peer), &peer_size) != 0) continue;
    // Both ports are needed. With the server on 8000 and a client on 50000 in the same process,
    // the server's end is (8000, 50000) and the client's is (50000, 8000), so only the first
    // matches. The socket is shut down but not closed, because the HTTP server still owns the
    // descriptor and closes it itself.
    if (port_of(local) == local_port && port_of(peer) == remote_port) {
      ::shutdown(static_cast<int>(fd), SHUT_RDWR);
      break;
    }
  }
  ::closedir(folder);
}

}  // namespace

RequestMatcher body_contains(std::string text) {
  return [text = std::move(text)](const ReceivedRequest& request) { return request.body.find(text) != std::string::npos; };
}

// Stored names are already lower case, since handle() converts them, so only the argument is
// converted here. A repeated header gives its first value. A missing one gives an empty string,
// which has_header() tells apart from an empty value.
std::string ReceivedRequest::header(std::string_view name) const {
  const std::string key = lower(name);
  for (const auto& [header_name, value] : headers) {
    if (header_name == key) return value;
  }
  return {};
}

bool ReceivedRequest::has_header(std::string_view name) const {
  const std::string key = lower(name);
  return std::any_of(headers.begin(), headers.end(), [&](const auto& header) { return header.first == key; });
}

ScriptedAnswer ScriptedAnswer::json(int status, std::string body) {
  return text(status, "application/json", std::move(body));
}

ScriptedAnswer ScriptedAnswer::text(int status, std::string content_type, std::string body) {
  ScriptedAnswer answer;
  answer.status = status;
  answer.content_type = std::move(content_type);
  answer.body.push_back(BodyStep{std::move(body)});
  return answer;
}

ScriptedAnswer ScriptedAnswer::chunks(int status, std::string content_type, std::vector<std::string> pieces) {
  ScriptedAnswer answer;
  answer.status = status;
  answer.content_type = std::move(content_type);
  answer.chunked = true;
  // Each piece becomes a step of its own and so is written separately.
  for (auto& piece : pieces) answer.body.push_back(BodyStep{std::move(piece)});
  return answer;
}

struct ScriptedPeer::State {
  struct Route {
    std::string name;
    std::string method;
    std::string pattern;
    Fallback fallback;
  };

  // An answer tied to a predicate. With `repeat` it stays in the list and answers every matching
  // request, otherwise its first use removes it.
  struct Matched {
    std::string route;
    RequestMatcher matcher;
    ScriptedAnswer answer;
    bool repeat = false;
  };

  httplib::Server server;
  std::thread thread;
  int port = 0;
  // Must not change after start(): the server's handlers hold references to these elements, and a
  // growing vector would move them.
  std::vector<Route> routes;

  // Guards the queues, the log and the marks, and `closing`'s changes; never held while an answer
  // is sent or delayed.
  mutable std::mutex mutex;
  std::condition_variable closing_changed;  // also told of every request logged and every mark
  // Read without the mutex between two pieces of an answer, so that answers sent at once do not
  // take turns on it piece by piece.
  std::atomic<bool> closing = false;
  std::map<std::string, std::deque<ScriptedAnswer>, std::less<>> queues;
  std::vector<ReceivedRequest> log;
  std::vector<std::string> marks;
  std::vector<Matched> matched;

  // Waits until a request of route `route` has arrived or the test marked it, unless the peer
  // closes first; false when it closes.
  bool await_route(const std::string& route) {
    std::unique_lock lock(mutex);
    // The whole log counts, so a request that came before the wait began ends it at once. A mark
    // counts the same way and is never removed.
    closing_changed.wait(lock, [&] {
      return closing || std::ranges::find(marks, route) != marks.end()
             || std::any_of(log.begin(), log.end(), [&](const ReceivedRequest& r) { return r.route == route; });
    });
    return !closing;
  }

  // Waits `delay` unless the peer closes first; false when it closes.
  bool pause(std::chrono::milliseconds delay) {
    if (delay.count() <= 0) return !closing;
    std::unique_lock lock(mutex);
    // wait_for returns the predicate's value, so true means the peer is closing. A delay that runs
    // out gives false, which is turned into true for "go on".
    return !closing_changed.wait_for(lock, delay, [this] { return closing.load(); });
  }

  // The request is logged before its answer is chosen, so a test can see it even while the answer
  // is still held back.
  ScriptedAnswer next_answer(const Route& route, const ReceivedRequest& received) {
    {
      std::lock_guard lock(mutex);
      log.push_back(received);
      closing_changed.notify_all();  // a step may await this route
      for (auto it = matched.begin(); it != matched.end(); ++it) {
        // The matcher runs with the mutex held, so it must not call methods of this peer that lock
        // it, such as count() or enqueue().
        if (it->route != route.name || !it->matcher(received)) continue;
        if (it->repeat) return it->answer;
        ScriptedAnswer answer = std::move(it->answer);
        matched.erase(it);
        return answer;
      }
      auto& queue = queues[route.name];
      if (!queue.empty()) {
        ScriptedAnswer answer = std::move(queue.front());
        queue.pop_front();
        return answer;
      }
    }
    // The fallback runs after the lock is released, so slow work in it does not hold up other
    // requests.
    return route.fallback(received);
  }

  void handle(const Route& route, const httplib::Request& request, httplib::Response& response) {
    ReceivedRequest received;
    received.route = route.name;
    received.method = request.method;
    received.path = request.path;
    received.target = request.target;
    for (const auto& [name, value] : request.headers) received.headers.emplace_back(lower(name), value);
    received.body = request.body;
    received.remote_port = request.remote_port;
    ScriptedAnswer answer = next_answer(route, received);

    // When the peer closes during the delay, the handler leaves without filling in the scripted
    // answer.
    if (!pause(answer.head_delay)) return;
    if (answer.close_before_head) {
      shut_connection(request.local_port, request.remote_port);
      return;
    }
    response.status = answer.status;
    for (const auto& [name, value] : answer.headers) response.set_header(name, value);
    // A plain answer is sent as one body: the steps are joined, and their delays, drops and route
    // waits take effect only in chunked answers.
    if (!answer.chunked) {
      std::string body;
      for (const auto& step : answer.body) body += step.bytes;
      response.set_content(body, answer.content_type);
      return;
    }
    // The provider runs after this method has returned, so the steps live in shared memory that it
    // owns together with the response.
    auto steps = std::make_shared<std::vector<BodyStep>>(std::move(answer.body));
    response.set_chunked_content_provider(answer.content_type, [this, steps](std::size_t, httplib::DataSink& sink) {
      for (const auto& step : *steps) {
        // Within a step the order is fixed: wait for the route, then the delay, then the drop,
        // then the bytes. A dropping step thus never sends its own bytes. Returning false ends the
        // answer without the closing chunk, so the client sees a broken body and not a complete
        // one.
        if (!step.after_route.empty() && !await_route(step.after_route)) return false;
        if (!pause(step.delay) || step.drop) return false;
        // Empty steps write nothing, so they can serve as a pure wait or delay.
        if (!step.bytes.empty() && !sink.write(step.bytes.data(), step.bytes.size())) return false;
      }
      sink.done();
      return true;
    });
  }
};

ScriptedPeer::ScriptedPeer() : state_(std::make_unique<State>()) {}

// The flag is set under the mutex so that no waiting answer can miss it between checking its
// condition and going to sleep. Waiters must be woken before the join, because the server thread
// cannot finish while a handler is still held in a long delay.
ScriptedPeer::~ScriptedPeer() {
  {
    std::lock_guard lock(state_->mutex);
    state_->closing = true;
  }
  state_->closing_changed.notify_all();
  state_->server.stop();
  if (state_->thread.joinable()) state_->thread.join();
}

void ScriptedPeer::route(std::string name, std::string method, std::string path_pattern, Fallback fallback) {
  state_->routes.push_back(State::Route{std::move(name), std::move(method), std::move(path_pattern), std::move(fallback)});
}

void ScriptedPeer::start() {
  State& state = *state_;
  for (const auto& route : state.routes) {
    // Both captures are references: to the heap-allocated State and to the route inside its
    // vector.
    auto handler = [&state, &route](const httplib::Request& request, httplib::Response& response) {
      state.handle(route, request, response);
    };
    if (route.method == "GET") state.server.Get(route.pattern, handler);
    else if (route.method == "POST") state.server.Post(route.pattern, handler);
    else if (route.method == "PUT") state.server.Put(route.pattern, handler);
    else if (route.method == "PATCH") state.server.Patch(route.pattern, handler);
    else if (route.method == "DELETE") state.server.Delete(route.pattern, handler);
  }
  // A real service sends each piece of an answer as it is written. With Nagle's delay, the head
  // and a small first piece written apart would wait for the client's delayed acknowledgement on
  // a kept-alive connection: 40 ms a request.
  state.server.set_tcp_nodelay(true);
  state.server.set_keep_alive_max_count(1000);
  // 256 shifted left by 20 is 268,435,456 bytes, or 256 MiB, the largest request body accepted.
  state.server.set_payload_max_length(std::size_t{256} << 20);
  // Binding happens before the thread starts, so the port is known here. listen_after_bind() then
  // blocks for the server's lifetime and needs its own thread, and the loop below waits until it
  // is running.
  state.port = state.server.bind_to_any_port("127.0.0.1");
  state.thread = std::thread([&state] { state.server.listen_after_bind(); });
  while (!state.server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// Answers of a route are used in the order they were queued, one per request. The name is not
// checked against the registered routes, so an answer under a misspelled name is never used.
void ScriptedPeer::enqueue(std::string_view route, ScriptedAnswer answer) {
  std::lock_guard lock(state_->mutex);
  state_->queues[std::string(route)].push_back(std::move(answer));
}

void ScriptedPeer::enqueue_matching(std::string_view route, RequestMatcher matcher, ScriptedAnswer answer, bool repeat) {
  std::lock_guard lock(state_->mutex);
  state_->matched.push_back(State::Matched{std::string(route), std::move(matcher), std::move(answer), repeat});
}

int ScriptedPeer::port() const { return state_->port; }

std::string ScriptedPeer::base_url() const { return "http://127.0.0.1:" + std::to_string(state_->port); }

// Returns a copy, so the caller can go through it while new requests are being logged.
std::vector<ReceivedRequest> ScriptedPeer::received() const {
  std::lock_guard lock(state_->mutex);
  return state_->log;
}

std::vector<ReceivedRequest> ScriptedPeer::received(std::string_view route) const {
  std::lock_guard lock(state_->mutex);
  std::vector<ReceivedRequest> out;
  for (const auto& request : state_->log) {
    if (request.route == route) out.push_back(request);
  }
  return out;
}

std::size_t ScriptedPeer::count(std::string_view route) const {
  std::lock_guard lock(state_->mutex);
  return static_cast<std::size_t>(std::count_if(state_->log.begin(), state_->log.end(),
                                                [&](const ReceivedRequest& request) { return request.route == route; }));
}

// Releases steps waiting for `route` without a request, and also any that start waiting for it
// later.
void ScriptedPeer::mark(std::string route) {
  {
    std::lock_guard lock(state_->mutex);
    state_->marks.push_back(std::move(route));
  }
  state_->closing_changed.notify_all();
}

// Only the log is emptied: queued answers, matching answers and marks stay. A step that waits for
// a route afterwards needs a new request or a mark, as the earlier requests no longer count.
void ScriptedPeer::clear_received() {
  std::lock_guard lock(state_->mutex);
  state_->log.clear();
}

}  // namespace kavro::peers
