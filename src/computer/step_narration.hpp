#pragma once
// The short Spanish sentence that the control bar and the interface show for each action
// ("Doble clic", "Escribo «hola» y Enter"). Never shows coordinates.
#include <string>
#include <string_view>

#include "computer/computer_action.hpp"

namespace kavro::computer {

// "Escribo «…»" with the text's first 48 characters once its trailing line feeds are gone, and
// "…" when more follow.
std::string typing_label(std::string_view typed);

std::string narrate_action(const ComputerAction& action);

}  // namespace kavro::computer
