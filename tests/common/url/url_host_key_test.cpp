#include "common/url/url_host_key.hpp"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace kavro::common::url {
namespace {

TEST(UrlHostKey, KeepsTheBareHostAsWritten) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"https://www.Example.org:8080/a?b=c", "Example.org:8080"},
      {"www.Example.org:8080/a#frag", "Example.org:8080"},
      {"http://www.www.site.es", "site.es"},
      {"a://b.c://d", "b.c"},
      {"https://host.es?x=1", "host.es"},
      {"", ""},
  };
  for (const auto& [url, host] : cases) EXPECT_EQ(url_host_key(url), host) << url;
}

}  // namespace
}  // namespace kavro::common::url
