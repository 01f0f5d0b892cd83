#pragma once
// A fake public web site for the browser panel: cpp-httplib over TLS on 127.0.0.1 at a free
// port, with a self-signed certificate made for its host name (the end-to-end build trusts it
// through the test seams, with the host mapped to this port). It serves fixed pages by path,
// answers redirects, and records the paths asked for.
//
//     TlsPagePeer site("pages.example.org");
//     site.page("/", "<title>Uno</title>");
//     site.start();
//     ... seams {"hosts": {site.host(): site.base_url()}, "panel_certificate": site.certificate()} ...
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace kavro::peers {

class TlsPagePeer {
 public:
  explicit TlsPagePeer(std::string host);
  ~TlsPagePeer();
  TlsPagePeer(const TlsPagePeer&) = delete;
  TlsPagePeer& operator=(const TlsPagePeer&) = delete;

  // Before start: an HTML page at `path`, or a 302 redirect from `path` to `location`.
  void page(const std::string& path, std::string html);
  void redirect(const std::string& path, std::string location);
  void start();

  const std::string& host() const;
  std::string base_url() const;  // "http://127.0.0.1:PORT", the host map's form of the target
  std::filesystem::path certificate() const;  // PEM
  std::vector<std::string> requested() const;  // paths with their queries, in arrival order

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// Writes a self-signed certificate for `host` (as its subject and its one DNS name) and its key
// as PEM files in `folder`: "certificate.pem" and "key.pem".
void write_self_signed_certificate(const std::filesystem::path& folder, const std::string& host);

}  // namespace kavro::peers
