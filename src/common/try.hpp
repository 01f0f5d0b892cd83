#pragma once
// Propagating a failure: `KAVRO_TRY(expr)` evaluates `expr`, a std::expected. On failure the
// enclosing function returns that error (as its own std::unexpected); otherwise the whole
// expression gives the value, moved out (nothing for std::expected<void, E>):
//
//   const std::string name = KAVRO_TRY(report_file_name(identity, content));
//   KAVRO_TRY(write_state_file(folder, text));
//
// It is a GNU statement expression (as g++ and clang provide), the one way to return from the
// middle of an expression. Use it as a whole statement or as the whole initialiser or argument of
// a value: g++ does not destroy the temporaries an enclosing expression has already built when the
// macro returns (in `json{{"key", KAVRO_TRY(f())}}` the key's element leaks on failure).
#include <expected>
#include <utility>

namespace kavro::common::detail {

template <typename T, typename E>
T release_value(std::expected<T, E>&& result) {
  return std::move(*result);
}

template <typename E>
void release_value(std::expected<void, E>&&) {}

}  // namespace kavro::common::detail

#define KAVRO_TRY(...)                                                               \
  ({                                                                                 \
    auto kavro_try_result_ = (__VA_ARGS__);                                          \
    if (!kavro_try_result_) return std::unexpected(std::move(kavro_try_result_).error()); \
    ::kavro::common::detail::release_value(std::move(kavro_try_result_));            \
  })
