// A 262,144-byte HTML page read through the web reader (policy, one hop, bounded body, text and
// title) from a loopback peer reached through the host map, beside Debian's curl fetching the
// same page from the same peer.
#include "web_read/web_source.hpp"

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <stdexcept>
#include <string>

#include "common/child_process.hpp"
#include "peers/scripted_peer.hpp"

namespace {

std::string page() {
  std::string html = "<html><head><title>Página de prueba</title></head><body>";
  while (html.size() < 262'144 - 32) html += "<p>Un párrafo de texto con <b>marcas</b> &amp; referencias.</p>\n";
  html += "</body></html>";
  // Fixes the exact size in bytes. The opening takes 57 bytes and 4,032 paragraphs of 65 bytes
  // bring it to 262,137; the closing tags make 262,151, and the resize cuts the last 7.
  html.resize(262'144, ' ');
  return html;
}

struct Peer {
  Peer() {
    // The page is built once and kept in the handler, so no request pays for generating it.
    peer.route("page", "GET", "/page", [body = page()](const kavro::peers::ReceivedRequest&) {
      return kavro::peers::ScriptedAnswer::text(200, "text/html", body);
    });
    peer.start();
    auto map = kavro::common::http::HostMap::make({{"pages.example", peer.base_url()}});
    host_map = std::make_shared<kavro::common::http::HostMap>(std::move(*map));
  }
  kavro::peers::ScriptedPeer peer;
  std::shared_ptr<kavro::common::http::HostMap> host_map;
};

// Built on the first call and shared by both benchmarks. Each calls it before its timed loop, so
// starting the peer is not measured.
Peer& peer() {
  static Peer made;
  return made;
}

void BM_WebReaderPage(benchmark::State& state) {
  kavro::web_read::WebReadContext context;
  // Leads the name pages.example to the loopback peer; the URL read below has no other link to it.
  context.host_map = peer().host_map;
  std::atomic<bool> clear{false};
  for (auto _ : state) {
    auto record = kavro::web_read::fetch_web_source("https://pages.example/page", clear, false, context);
    if (!record || (*record)["coverage"] != "RESPONSE_BODY_READ") throw std::runtime_error("read failed");
  }
}
BENCHMARK(BM_WebReaderPage)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_CurlPage(benchmark::State& state) {
  kavro::common::ChildSpec spec;
  spec.program = "/usr/bin/curl";
  // curl gets the peer's own address, since the host map exists only inside this process.
  spec.args = {"-s", "-o", "/dev/null", peer().peer.base_url() + "/page"};
  spec.time_limit = std::chrono::seconds(30);
  for (auto _ : state) {
    // Every pass starts a new process, so its start and exit are part of curl's time.
    auto result = kavro::common::run_child(spec);
    if (!result || result->exit_code != 0) throw std::runtime_error("curl failed");
  }
}
// The work is done in a child process, whose CPU time is not this thread's; wall time covers it.
BENCHMARK(BM_CurlPage)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
