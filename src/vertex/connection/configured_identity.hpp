#pragma once
// The configured cloud identity: the one Google account whose credentials are accepted and the
// one cloud project that every request names. Both are set when the program is built (the CMake
// cache variables KAVRO_CLOUD_ACCOUNT and KAVRO_CLOUD_PROJECT). The conversation store belongs
// to them: a stored file with other values is not read.
#include <string>

#include "vertex/store/store_identity.hpp"

namespace kavro::vertex {

// The identity this build was configured with.
const ConfiguredIdentity& configured_identity();

// The cloud project of the requests that never use the person's connection project: image and
// video generation, speech synthesis and computer use name it in their path (and, where they send
// it, in "x-goog-user-project"). Set when the program is built (KAVRO_SERVICE_PROJECT).
const std::string& service_project();

}  // namespace kavro::vertex
