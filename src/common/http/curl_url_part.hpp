#pragma once
// A parsed URL (libcurl's URL API) for the client's own files: one owned handle and the parts
// read from it.
#include <curl/curl.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace kavro::common::http::detail {

struct CurlUrlFree {
  void operator()(CURLU* url) const { curl_url_cleanup(url); }
};
using CurlUrl = std::unique_ptr<CURLU, CurlUrlFree>;

// `text` parsed as an absolute URL with a scheme; null when it does not parse.
inline CurlUrl parse_url(std::string_view text, unsigned int flags = 0) {
  CurlUrl url(curl_url());
  if (!url) return nullptr;
  const std::string owned(text);
  if (curl_url_set(url.get(), CURLUPART_URL, owned.c_str(), flags) != CURLUE_OK) return nullptr;
  return url;
}

// One part of `url`; nothing when the URL has no such part.
inline std::optional<std::string> url_part(CURLU* url, CURLUPart part, unsigned int flags = 0) {
  char* value = nullptr;
  if (curl_url_get(url, part, &value, flags) != CURLUE_OK || value == nullptr) return std::nullopt;
  std::string copy(value);
  curl_free(value);
  return copy;
}

}  // namespace kavro::common::http::detail
