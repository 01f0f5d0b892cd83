#pragma once
// The end-to-end build's route for browser-panel pages: a loopback HTTP proxy that answers
// CONNECT for a mapped host on port 443 by tunnelling to the host's loopback target (the test's
// TLS peer) and refuses everything else, so nothing leaves the machine.
#include <cstdint>
#include <expected>
#include <map>
#include <string>

namespace kavro::test_seams {

// Starts the proxy on 127.0.0.1 with `hosts` (host name → "http://127.0.0.1:PORT") and returns
// its address "http://127.0.0.1:PORT". It serves until the process ends.
std::expected<std::string, std::string> start_panel_tunnel(const std::map<std::string, std::string>& hosts);

}  // namespace kavro::test_seams
