#pragma once
// The marks . ! ? ¿ ¡ that the fixed-phrase tests ignore at either end of a text.
#include <string_view>

namespace kavro::vertex::intent {

// `text` without those marks at its start and end, removed one by one until none is left.
std::string_view trim_phrase_marks(std::string_view text);

}  // namespace kavro::vertex::intent
