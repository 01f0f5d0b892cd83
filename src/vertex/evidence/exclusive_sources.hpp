#pragma once
// Whether the person asked the turn to use only the pages they named, and every one of them was
// read and nothing else was done: then the report can be written from those pages alone.
#include <span>
#include <string_view>

#include "agent/operation.hpp"

namespace kavro::vertex {

// True when all hold: the lower-cased message asks for exclusive use ("usa exclusivamente", "use
// only these", ...) at a place not negated by one of the three words before it ("no", "not",
// "não", "nunca", letters only); it names 2 to 32 distinct https addresses; there is at least one
// operation and every one is a completed web read of one of them (its result's "requested_url",
// else "url"); and each address was read by some operation.
bool is_exclusive_source_request(std::string_view message, std::span<const agent::Operation> operations);

}  // namespace kavro::vertex
