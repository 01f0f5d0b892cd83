/*
 * Joins two ids into one map key: "c1" and "att-5" give "c1/att-5"; neither id is checked here.
 */
#include "intake/intake_state.hpp"

namespace kavro::intake {

std::string reference_key(std::string_view conversation, std::string_view attachment) {
  std::string key;
  key.reserve(conversation.size() + 1 + attachment.size());
  key.append(conversation);
  key.push_back('/');
  key.append(attachment);
  return key;
}

}  // namespace kavro::intake
