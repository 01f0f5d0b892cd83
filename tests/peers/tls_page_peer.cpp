/*
 * Serves fixed HTML pages and redirects over TLS from a background thread, with a certificate made
 * afresh for each peer. The constructor writes the certificate and key into a new temporary
 * folder, from which the server loads them at start. Pages and redirects go into maps that the
 * server's thread later reads without a lock, so they must be complete before start. Only the list
 * of requested targets is shared while the server runs, under a mutex. The destructor stops the
 * server, joins its thread and then deletes the folder.
 */
#include "peers/tls_page_peer.hpp"

#include <httplib.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace kavro::peers {
namespace {

// OpenSSL's PEM writers return 1 on success. The file is closed before that result is checked, so
// a failed write does not leave it open.
void write_pem(const std::filesystem::path& path, const std::function<int(FILE*)>& write) {
  FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) throw std::runtime_error("cannot write " + path.string());
  const int written = write(file);
  std::fclose(file);
  if (written != 1) throw std::runtime_error("cannot write " + path.string());
}

// mkdtemp replaces the six X's in place, hence the writable string, and creates a folder that only
// the current user can enter.
std::filesystem::path private_folder() {
  std::string pattern = (std::filesystem::temp_directory_path() / "kavro-site-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  return pattern;
}

}  // namespace

void write_self_signed_certificate(const std::filesystem::path& folder, const std::string& host) {
  EVP_PKEY* key = EVP_EC_gen("P-256");
  X509* certificate = X509_new();
  if (key == nullptr || certificate == nullptr) throw std::runtime_error("cannot make a key");
  // X.509 versions count from zero, so 2 means version 3, the one that allows extensions such as
  // the host name added below.
  X509_set_version(certificate, 2);
  ASN1_INTEGER_set(X509_get_serialNumber(certificate), 1);
  // Validity starts an hour back, so a clock slightly behind still accepts the certificate, and
  // ends 3600 * 24 * 30 = 2,592,000 seconds (30 days) ahead.
  X509_gmtime_adj(X509_getm_notBefore(certificate), -3600);
  X509_gmtime_adj(X509_getm_notAfter(certificate), 3600L * 24 * 30);
  X509_set_pubkey(certificate, key);
  X509_NAME* name = X509_get_subject_name(certificate);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(host.c_str()), -1, -1, 0);
  // Issuer equals subject: the certificate vouches for itself.
  X509_set_issuer_name(certificate, name);
  X509V3_CTX context;
  X509V3_set_ctx_nodb(&context);
  X509V3_set_ctx(&context, certificate, certificate, nullptr, nullptr, 0);
  // TLS clients match the host against this alternative name; many ignore the CN.
  const std::string names = "DNS:" + host;
  X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, NID_subject_alt_name, names.c_str());
  // The certificate takes its own copy, so the extension is freed here.
  X509_add_ext(certificate, extension, -1);
  X509_EXTENSION_free(extension);
  // Signing comes last because the signature covers every field set above.
  X509_sign(certificate, key, EVP_sha256());
  write_pem(folder / "certificate.pem", [&](FILE* file) { return PEM_write_X509(file, certificate); });
  // No cipher is given, so the key is stored unencrypted and the server can load it without a
  // password.
  write_pem(folder / "key.pem",
            [&](FILE* file) { return PEM_write_PrivateKey(file, key, nullptr, nullptr, 0, nullptr, nullptr); });
  X509_free(certificate);
  EVP_PKEY_free(key);
}

struct TlsPagePeer::State {
  std::string host;
  std::filesystem::path folder;
  std::unique_ptr<httplib::SSLServer> server;
  std::thread thread;
  int port = 0;
  std::map<std::string, std::string> pages;
  std::map<std::string, std::string> redirects;
  mutable std::mutex mutex;  // guards `requested`
  std::vector<std::string> requested;
};

TlsPagePeer::TlsPagePeer(std::string host) : state_(std::make_unique<State>()) {
  state_->host = std::move(host);
  state_->folder = private_folder();
  write_self_signed_certificate(state_->folder, state_->host);
}

TlsPagePeer::~TlsPagePeer() {
  // Stopping makes the listening call return, which lets the join finish. The thread uses the
  // state by reference, so it must end before the state goes.
  if (state_->server) state_->server->stop();
  if (state_->thread.joinable()) state_->thread.join();
  std::error_code ignored;
  std::filesystem::remove_all(state_->folder, ignored);
}

void TlsPagePeer::page(const std::string& path, std::string html) { state_->pages[path] = std::move(html); }

void TlsPagePeer::redirect(const std::string& path, std::string location) {
  state_->redirects[path] = std::move(location);
}

void TlsPagePeer::start() {
  State& state = *state_;
  state.server = std::make_unique<httplib::SSLServer>((state.folder / "certificate.pem").c_str(),
                                                      (state.folder / "key.pem").c_str());
  // Each answer's pieces go out as written, as the scripted peer's do (no Nagle's delay).
  state.server->set_tcp_nodelay(true);
  // The pattern takes every GET path. The target is recorded before any lookup, so requests
  // answered with 404 are listed too. Lookups use the path alone: "/a?x=1" is recorded whole but
  // looked up as "/a". A redirect wins over a page at the same path.
  state.server->Get(".*", [&state](const httplib::Request& request, httplib::Response& response) {
    {
      std::lock_guard lock(state.mutex);
      state.requested.push_back(request.target);
    }
    if (auto found = state.redirects.find(request.path); found != state.redirects.end()) {
      response.status = 302;
      response.set_header("Location", found->second);
      return;
    }
    auto found = state.pages.find(request.path);
    if (found == state.pages.end()) {
      response.status = 404;
      return;
    }
    response.set_content(found->second, "text/html; charset=utf-8");
  });
  // Binding happens here, before the thread starts, so the port is known when start returns.
  state.port = state.server->bind_to_any_port("127.0.0.1");
  state.thread = std::thread([&state] { state.server->listen_after_bind(); });
  while (!state.server->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

const std::string& TlsPagePeer::host() const { return state_->host; }

std::string TlsPagePeer::base_url() const { return "http://127.0.0.1:" + std::to_string(state_->port); }

std::filesystem::path TlsPagePeer::certificate() const { return state_->folder / "certificate.pem"; }

std::vector<std::string> TlsPagePeer::requested() const {
  std::lock_guard lock(state_->mutex);
  return state_->requested;
}

}  // namespace kavro::peers
