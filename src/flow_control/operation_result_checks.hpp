#pragma once
// Judgements about how agent operations turned out: whether a text names the page a web read
// fetched, whether a web read really read a page, whether a failed web read failed at the source
// rather than here, and whether a later operation makes up for a failed one. Pure functions.
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "agent/operation.hpp"

namespace kavro::flow_control {

// True when `text` names the page of `url`: it holds the URL text itself, or an "https://"
// address that, serialised without its fragment, equals the URL's (a trailing ")", "," or ";"
// run, and then one trailing ".", are not part of the address). A URL that does not parse counts
// as named.
bool source_urls_match(std::string_view text, std::string_view url);

// A completed web read whose result holds a page: a text of at least 400 characters and a
// 64-byte "sha256".
bool web_read_is_substantive(const agent::Operation& operation);

// A failed web read whose "error" puts the failure on the source or the read: every failure but
// a cancelled read.
bool web_read_failed_at_source(const agent::Operation& operation);

// Whether `later` makes up for `failed`: a completed retry of the same proposal in the same chat
// and folder, or a passing run of the whole Python project whose manifest lists the test script
// whose own run failed.
bool operation_failure_superseded(const agent::Operation& failed, const agent::Operation& later);

// Adds to `urls` the result "url" of every completed web read whose result text has at least 400
// characters and whose "sha256" has 64.
void collect_substantive_read_urls(const std::vector<agent::Operation>& operations, std::set<std::string>& urls);

// Whether an entry of `manifest` (a list of {"path", "sha256"} objects) has this path and a
// 64-digit hexadecimal digest.
bool json_list_sha256_for_path(const nlohmann::json& manifest, std::string_view path);

// Whether `text` is 64 hexadecimal digits.
bool is_sha256_hex(std::string_view text);

}  // namespace kavro::flow_control
