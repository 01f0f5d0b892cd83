#include "common/http/http_client.hpp"

#include "common/http/curl_url_part.hpp"

#include <curl/curl.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <deque>
#include <mutex>
#include <optional>
#include <vector>

namespace kavro::common::http {

namespace {

// Body bytes held between two reads before the transfer is paused (libcurl keeps the rest until
// they are all taken).
constexpr std::size_t kPauseBytes = 256 * 1024;
// libcurl's receive buffer: what one read from the socket may take. With its default (16 KiB) a
// long streamed answer arrives in many more reads, each a wake-up of the waiting call and a
// piece for its reader.
constexpr long kReceiveBufferBytes = 256 * 1024;

bool iequals(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](unsigned char x, unsigned char y) {
           return std::tolower(x) == std::tolower(y);
         });
}

std::string_view trim_blanks(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' || text.back() == '\n')) {
    text.remove_suffix(1);
  }
  return text;
}

}  // namespace

std::optional<std::string_view> find_header(const std::vector<Header>& headers, std::string_view name) {
  for (const auto& header : headers) {
    if (iequals(header.name, name)) return std::string_view(header.value);
  }
  return std::nullopt;
}

// What the exchanges of one client share: its settings, libcurl's share handle (name look-ups
// and TLS sessions) and the handles of finished transfers. libcurl does not support sharing
// connections across threads, so the open connections stay in the multi handle that made them,
// and a finished transfer's handles wait here for the next exchange, which takes them whole on
// its own thread: a call reuses the kept-alive connection of one before it.
class ClientCore {
 public:
  // The handles of a finished transfer, its multi handle holding the connections kept alive.
  struct IdleTransfer {
    CURLM* multi = nullptr;
    CURL* easy = nullptr;
  };

  explicit ClientCore(ClientOptions options) : options_(std::move(options)) {}
  ~ClientCore() {
    for (IdleTransfer& idle : idle_) clean_up(idle);
    if (share_ != nullptr) curl_share_cleanup(share_);
  }

  bool init() {
    share_ = curl_share_init();
    if (share_ == nullptr) return false;
    return curl_share_setopt(share_, CURLSHOPT_LOCKFUNC, &ClientCore::lock) == CURLSHE_OK &&
           curl_share_setopt(share_, CURLSHOPT_UNLOCKFUNC, &ClientCore::unlock) == CURLSHE_OK &&
           curl_share_setopt(share_, CURLSHOPT_USERDATA, this) == CURLSHE_OK &&
           curl_share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS) == CURLSHE_OK &&
           curl_share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION) == CURLSHE_OK;
  }

  const ClientOptions& options() const { return options_; }
  CURLSH* share() const { return share_; }

  // The handles of a finished transfer, when one waits.
  std::optional<IdleTransfer> take_idle() {
    std::lock_guard lock(idle_lock_);
    if (idle_.empty()) return std::nullopt;
    IdleTransfer idle = idle_.back();
    idle_.pop_back();
    return idle;
  }

  // Keeps a finished transfer's handles (the easy one out of its multi handle) for the next
  // exchange; cleans them up when enough wait already.
  void keep_idle(IdleTransfer idle) {
    {
      std::lock_guard lock(idle_lock_);
      if (idle_.size() < kIdleTransfers) {
        idle_.push_back(idle);
        return;
      }
    }
    clean_up(idle);
  }

  static void clean_up(IdleTransfer& idle) {
    if (idle.easy != nullptr) curl_easy_cleanup(idle.easy);
    if (idle.multi != nullptr) curl_multi_cleanup(idle.multi);
    idle = {};
  }

 private:
  // As many as calls of one client usually run at once.
  static constexpr std::size_t kIdleTransfers = 4;

  static void lock(CURL*, curl_lock_data data, curl_lock_access, void* user) {
    static_cast<ClientCore*>(user)->locks_[index(data)].lock();
  }
  static void unlock(CURL*, curl_lock_data data, void* user) {
    static_cast<ClientCore*>(user)->locks_[index(data)].unlock();
  }
  static std::size_t index(curl_lock_data data) {
    return std::min(static_cast<std::size_t>(data), static_cast<std::size_t>(CURL_LOCK_DATA_LAST));
  }

  ClientOptions options_;
  CURLSH* share_ = nullptr;
  // One mutex per kind of shared data, each guarding that data inside libcurl's share handle;
  // held only while libcurl reads or updates it.
  std::array<std::mutex, CURL_LOCK_DATA_LAST + 1> locks_;
  // Guards idle_; taken alone, never while a transfer runs.
  std::mutex idle_lock_;
  std::vector<IdleTransfer> idle_;
};

struct Exchange::Impl {
  std::shared_ptr<ClientCore> core;
  Request request;
  std::size_t body_sent = 0;  // bytes of the request's body handed to libcurl
  std::string start_error;

  CURLM* multi = nullptr;
  CURL* easy = nullptr;
  curl_slist* header_list = nullptr;
  curl_slist* resolve_list = nullptr;
  std::string target_url;

  bool head_complete = false;
  long status = 0;
  std::vector<Header> headers;

  std::deque<std::string> pieces;
  std::size_t queued = 0;
  bool paused = false;
  bool done = false;
  CURLcode result = CURLE_OK;
  char error_buffer[CURL_ERROR_SIZE] = {};

  // Hands the transfer's handles on to the next exchange, or cleans them up.
  ~Impl() {
    if (easy != nullptr && multi != nullptr) curl_multi_remove_handle(multi, easy);
    ClientCore::IdleTransfer handles{multi, easy};
    // Only a transfer that ended well leaves its connection fit for the next call: its whole
    // answer read, with a status whose body is read as it is announced (a 204 or 304 that
    // carries a body anyway would leave it on the connection, read as the next call's answer).
    if (handles.easy != nullptr && handles.multi != nullptr && done && result == CURLE_OK && status == 200) {
      curl_easy_reset(handles.easy);  // no setting points into this exchange any more
      core->keep_idle(handles);
    } else {
      ClientCore::clean_up(handles);
    }
    if (resolve_list != nullptr) curl_slist_free_all(resolve_list);
    if (header_list != nullptr) curl_slist_free_all(header_list);
  }

  TransportFailure failure() const {
    if (!start_error.empty()) return {start_error, false};
    std::string detail = error_buffer[0] != '\0' ? std::string(error_buffer) : std::string(curl_easy_strerror(result));
    return {std::move(detail), result == CURLE_OPERATION_TIMEDOUT};
  }

  static std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
    auto& self = *static_cast<Impl*>(user);
    const std::size_t length = size * count;
    const std::string_view line(data, length);
    if (line.starts_with("HTTP/")) {
      self.headers.clear();
      self.head_complete = false;
      return length;
    }
    if (self.head_complete) return length;  // trailers after the body: no data, passed over
    if (line == "\r\n" || line == "\n") {
      long code = 0;
      curl_easy_getinfo(self.easy, CURLINFO_RESPONSE_CODE, &code);
      if (code >= 100 && code < 200) {
        self.headers.clear();  // an interim answer; the final one follows
      } else {
        self.status = code;
        self.head_complete = true;
      }
      return length;
    }
    if ((line.front() == ' ' || line.front() == '\t') && !self.headers.empty()) {
      auto& value = self.headers.back().value;
      value += ' ';
      value += trim_blanks(line);
      return length;
    }
    const auto colon = line.find(':');
    if (colon == std::string_view::npos) return length;
    self.headers.push_back(Header{std::string(trim_blanks(line.substr(0, colon))),
                                  std::string(trim_blanks(line.substr(colon + 1)))});
    return length;
  }

  static std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
    auto& self = *static_cast<Impl*>(user);
    const std::size_t length = size * count;
    if (length == 0) return 0;
    if (self.queued >= kPauseBytes) {
      self.paused = true;
      return CURL_WRITEFUNC_PAUSE;
    }
    self.pieces.emplace_back(data, length);
    self.queued += length;
    return length;
  }

  static std::size_t on_send(char* buffer, std::size_t size, std::size_t count, void* user) {
    auto& self = *static_cast<Impl*>(user);
    const std::string_view rest = std::string_view(self.request.body).substr(self.body_sent);
    const std::size_t length = std::min(size * count, rest.size());
    std::copy_n(rest.data(), length, buffer);
    self.body_sent += length;
    return length;
  }

  // libcurl sends a request again on a fresh connection when a kept-alive one closes before
  // any answer, and it rewinds the body to do so. Whether the service acted on the first one
  // is unknown, so the body is never rewound: that call fails as any other cut connection.
  static int on_rewind(void*, curl_off_t, int) { return CURL_SEEKFUNC_FAIL; }

  // Sets up the transfer of `request`; false (with start_error) when it cannot be sent.
  bool begin() {
    const ClientOptions& options = core->options();
    body_sent = 0;
    target_url = request.url;
    if (options.host_map) {
      auto rewritten = options.host_map->rewrite(request.url);
      if (!rewritten) {
        start_error = rewritten.error();
        return false;
      }
      if (*rewritten) target_url = **rewritten;
    }
    auto parsed = detail::parse_url(target_url);
    const auto scheme = parsed ? detail::url_part(parsed.get(), CURLUPART_SCHEME) : std::nullopt;
    if (!scheme || (*scheme != "http" && *scheme != "https")) {
      start_error = "URL inválida";
      return false;
    }
    if (auto idle = core->take_idle()) {
      multi = idle->multi;
      easy = idle->easy;
    } else {
      multi = curl_multi_init();
      easy = curl_easy_init();
    }
    if (multi == nullptr || easy == nullptr) {
      start_error = "libcurl no disponible";
      return false;
    }
    const auto total = request.total_timeout.value_or(options.total_timeout);
    curl_easy_setopt(easy, CURLOPT_URL, target_url.c_str());
    curl_easy_setopt(easy, CURLOPT_SHARE, core->share());
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(options.connect_timeout.count()));
    curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, static_cast<long>(total.count()));
    if (options.proxy == ProxyPolicy::none) curl_easy_setopt(easy, CURLOPT_PROXY, "");
    curl_easy_setopt(easy, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, error_buffer);
    curl_easy_setopt(easy, CURLOPT_BUFFERSIZE, kReceiveBufferBytes);
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &Impl::on_header);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, this);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &Impl::on_body);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, this);
    for (const auto& entry : options.fixed_addresses) resolve_list = curl_slist_append(resolve_list, entry.c_str());
    if (resolve_list != nullptr) curl_easy_setopt(easy, CURLOPT_RESOLVE, resolve_list);

    for (const auto& header : request.headers) {
      const std::string line = header.name + ": " + header.value;
      header_list = curl_slist_append(header_list, line.c_str());
    }
    // No "Expect: 100-continue" round trip before a large body.
    header_list = curl_slist_append(header_list, "Expect:");
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, header_list);

    const std::string& method = request.method;
    const bool sends_body = !request.body.empty() || method == "POST" || method == "PUT" || method == "PATCH";
    if (method == "HEAD") {
      curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
    } else if (method == "GET" && !sends_body) {
      curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
    } else {
      if (method != "POST") curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, method.c_str());
      if (sends_body) {
        curl_easy_setopt(easy, CURLOPT_POST, 1L);
        curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
        curl_easy_setopt(easy, CURLOPT_READFUNCTION, &Impl::on_send);
        curl_easy_setopt(easy, CURLOPT_READDATA, this);
        curl_easy_setopt(easy, CURLOPT_SEEKFUNCTION, &Impl::on_rewind);
        curl_easy_setopt(easy, CURLOPT_SEEKDATA, this);
      }
    }
    if (curl_multi_add_handle(multi, easy) != CURLM_OK) {
      start_error = "libcurl no disponible";
      return false;
    }
    return true;
  }

  void pump() {
    int running = 0;
    curl_multi_perform(multi, &running);
    int left = 0;
    while (CURLMsg* message = curl_multi_info_read(multi, &left)) {
      if (message->msg == CURLMSG_DONE && message->easy_handle == easy) {
        done = true;
        result = message->data.result;
      }
    }
  }

  // Drives the transfer until `ready()` holds; false when the stop flag was seen first. The flag
  // is looked at when the wait starts and whenever a recheck interval has passed; the step is
  // always looked at before the interval.
  template <typename Ready>
  bool wait(const std::atomic<bool>* stop, Ready ready) {
    using Clock = std::chrono::steady_clock;
    const auto interval = stop != nullptr ? core->options().stop_recheck : std::chrono::milliseconds(1'000);
    for (;;) {
      if (stop != nullptr && stop->load()) return false;
      // What libcurl handed over already (one read from the socket often brings many pieces)
      // is taken without asking libcurl again: a transfer step costs a read from the socket.
      if (ready()) return true;
      const auto deadline = Clock::now() + interval;
      for (;;) {
        pump();
        if (ready()) return true;
        const auto now = Clock::now();
        if (now >= deadline) break;
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - now);
        curl_multi_poll(multi, nullptr, 0, static_cast<int>(left.count()), nullptr);
      }
    }
  }

  HeadWait wait_head(const std::atomic<bool>* stop) {
    HeadWait out;
    if (!start_error.empty()) {
      out.failure = failure();
      return out;
    }
    if (easy == nullptr && !begin()) {
      out.failure = failure();
      return out;
    }
    if (!wait(stop, [this] { return head_complete || done; })) {
      out.end = WaitEnd::stopped;
      return out;
    }
    if (!head_complete) {
      out.failure = failure();
      if (out.failure.detail.empty() || result == CURLE_OK) out.failure.detail = "respuesta sin cabecera";
      return out;
    }
    out.end = WaitEnd::ready;
    out.head = ResponseHead{status, headers, request.url};
    return out;
  }

  ChunkWait next_chunk(const std::atomic<bool>* stop) {
    ChunkWait out;
    if (!head_complete) {
      out.failure = start_error.empty() ? TransportFailure{"sin cabecera de respuesta", false} : failure();
      return out;
    }
    if (!wait(stop, [this] { return !pieces.empty() || done; })) {
      out.end = WaitEnd::stopped;
      return out;
    }
    if (!pieces.empty()) {
      out.end = WaitEnd::ready;
      out.bytes = std::move(pieces.front());
      pieces.pop_front();
      queued -= out.bytes.size();
      // Resumed once every piece is taken: libcurl keeps a copy of what it holds back on each
      // pause, so resuming at the first piece taken would pause (and copy) again at once.
      if (paused && pieces.empty()) {
        paused = false;
        curl_easy_pause(easy, CURLPAUSE_CONT);
      }
      return out;
    }
    if (result == CURLE_OK) {
      out.end = WaitEnd::end;
    } else {
      out.failure = failure();
    }
    return out;
  }
};

Exchange::Exchange(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Exchange::Exchange(Exchange&&) noexcept = default;
Exchange& Exchange::operator=(Exchange&&) noexcept = default;
Exchange::~Exchange() = default;

HeadWait Exchange::wait_head(const std::atomic<bool>* stop) { return impl_->wait_head(stop); }

ChunkWait Exchange::next_chunk(const std::atomic<bool>* stop) { return impl_->next_chunk(stop); }

BodyWait Exchange::read_body(std::size_t cap, const std::atomic<bool>* stop) {
  BodyWait out;
  for (;;) {
    ChunkWait chunk = next_chunk(stop);
    switch (chunk.end) {
      case WaitEnd::ready: {
        const std::size_t room = cap - out.bytes.size();
        if (chunk.bytes.size() > room) {
          out.bytes.append(chunk.bytes, 0, room);
          out.over_cap = true;
          out.end = WaitEnd::end;
          return out;
        }
        out.bytes += chunk.bytes;
        break;
      }
      case WaitEnd::end:
        out.end = WaitEnd::end;
        return out;
      case WaitEnd::stopped:
        out.end = WaitEnd::stopped;
        return out;
      case WaitEnd::failed:
        out.end = WaitEnd::failed;
        out.failure = std::move(chunk.failure);
        return out;
    }
  }
}

std::expected<std::shared_ptr<HttpClient>, std::string> HttpClient::create(ClientOptions options) {
  static std::once_flag global_init;
  static CURLcode global_result = CURLE_OK;
  std::call_once(global_init, [] { global_result = curl_global_init(CURL_GLOBAL_DEFAULT); });
  if (global_result != CURLE_OK) return std::unexpected(std::string("libcurl no disponible"));
  auto core = std::make_shared<ClientCore>(std::move(options));
  if (!core->init()) return std::unexpected(std::string("libcurl no disponible"));
  return std::shared_ptr<HttpClient>(new HttpClient(std::move(core)));
}

HttpClient::HttpClient(std::shared_ptr<ClientCore> core) : core_(std::move(core)) {}
HttpClient::~HttpClient() = default;

const ClientOptions& HttpClient::options() const { return core_->options(); }

Exchange HttpClient::start(Request request) const {
  auto impl = std::make_unique<Exchange::Impl>();
  impl->core = core_;
  impl->request = std::move(request);
  return Exchange(std::move(impl));
}

}  // namespace kavro::common::http
