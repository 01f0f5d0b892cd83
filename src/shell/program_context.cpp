// The web context every program window shares: its data folder, the app scheme that serves the
// embedded interface with its content-security policy, and the downloads its pages offer.
#include "shell/shell_impl.hpp"

#include "app_manifest/asset_lookup.hpp"
#include "shell/download_save.hpp"
#include "shell/window_icon.hpp"

#include <webkit2/webkit2.h>

#include <string>
#include <system_error>

namespace kavro::shell {
namespace {

void on_program_download(WebKitWebContext*, WebKitDownload* download, gpointer data) {
  save_program_download(download, static_cast<GtkShell::Impl*>(data)->options.dialogs);
}

// Answers one request of the app scheme from the embedded assets, looked up by path alone. A
// missing path is looked up as "", and a failed lookup ends the request with a not-found error
// instead of a response.
void on_app_scheme(WebKitURISchemeRequest* request, gpointer data) {
  auto* impl = static_cast<GtkShell::Impl*>(data);
  const char* path = webkit_uri_scheme_request_get_path(request);
  auto served = app_manifest::resolve_asset(path != nullptr ? path : "", *impl->options.manifest);
  if (!served) {
    GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "asset not available");
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  // g_bytes_new copies the asset, so the stream does not depend on `served`, which ends with this
  // function while the engine may still be reading.
  GBytes* bytes = g_bytes_new(served->bytes.data(), served->bytes.size());
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* response =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(served->bytes.size()));
  webkit_uri_scheme_response_set_content_type(response, served->mime.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  if (served->csp) soup_message_headers_append(headers, "Content-Security-Policy", served->csp->c_str());
  // The response takes ownership of the headers, which is why they are not released below with the
  // other objects.
  webkit_uri_scheme_response_set_http_headers(response, headers);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

}  // namespace

// Creates the shared context on the first call; later calls return at once, so the first window's
// data folder serves all the windows and a different one given later has no effect.
void GtkShell::Impl::ensure_context(const std::filesystem::path& data_folder) {
  if (context != nullptr) return;
  std::error_code ignored;
  std::filesystem::create_directories(data_folder, ignored);
  // Only the owner may read, write or enter the folder. Errors here and in creating it are
  // ignored, and the context is made regardless.
  std::filesystem::permissions(data_folder, std::filesystem::perms::owner_all, ignored);
  const std::string data = data_folder.string();
  const std::string cache = (data_folder / "cache").string();
  WebKitWebsiteDataManager* manager = webkit_website_data_manager_new(
      "base-data-directory", data.c_str(), "base-cache-directory", cache.c_str(), nullptr);
  context = webkit_web_context_new_with_website_data_manager(manager);
  g_object_unref(manager);
  // The scheme and the download handler receive `this` as a raw pointer, so this object must
  // outlive their calls.
  webkit_web_context_register_uri_scheme(context, std::string(kAppScheme).c_str(), &on_app_scheme, this, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  // Registered as secure, the app's pages are not treated as insecure content; registered for CORS
  // below, the scheme can be the target of cross-origin requests.
  webkit_security_manager_register_uri_scheme_as_secure(security, std::string(kAppScheme).c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, std::string(kAppScheme).c_str());
  g_signal_connect(context, "download-started", G_CALLBACK(&on_program_download), this);
  if (options.manifest != nullptr) set_default_window_icon(*options.manifest);
}

}  // namespace kavro::shell
