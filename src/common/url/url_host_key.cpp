#include "common/url/url_host_key.hpp"

namespace kavro::common::url {

std::string url_host_key(std::string_view url) {
  std::string_view rest = url;
  if (const auto scheme = rest.find("://"); scheme != std::string_view::npos) {
    rest = rest.substr(scheme + 3);
    if (const auto next = rest.find("://"); next != std::string_view::npos) rest = rest.substr(0, next);
  }
  // Done after the scheme goes, whose own slashes would match first.
  if (const auto cut = rest.find_first_of("/?#"); cut != std::string_view::npos) rest = rest.substr(0, cut);
  while (rest.starts_with("www.")) rest.remove_prefix(4);
  return std::string(rest);
}

}  // namespace kavro::common::url
