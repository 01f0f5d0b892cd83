#pragma once
// The permission mode of a chat's agent: ask before every operation, approve operations
// within the folder grant, or full control.
#include "records/enum.hpp"

namespace kavro::agent {

KAVRO_ENUM(Mode, Ask, Automatic, FullControl);

}  // namespace kavro::agent
