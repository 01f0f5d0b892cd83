#pragma once
// Bodies that return their command's declared answer type: the table names the type
// (AnswerSpec), the body returns a value of it and the answer is written from that value in the
// form the table gives. Include in the .cpp files that register such bodies (it brings in the
// record templates).
#include "app/commands/command_bodies.hpp"
#include "common/try.hpp"
#include "records/record_table.hpp"
#include "records/written.hpp"

#include <fmt/format.h>

#include <expected>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

namespace kavro::app {

// `value` as the answer the table declares: a JSON value (Sorted) or its written text (Written).
template <class T>
CommandResult declared_answer(AnswerForm form, const T& value) {
  if (form == AnswerForm::Written) {
    std::string text;
    KAVRO_TRY(records::write_json_as(value, text));
    return CommandAnswer::written(std::move(text));
  }
  return CommandAnswer(KAVRO_TRY(records::to_json_value_as(value)));
}

// A record's text as its writer wrote it, answered as it is (its table declares it Written).
template <class T>
CommandResult declared_answer(AnswerForm, records::Written<T> value) {
  return CommandAnswer::written(std::move(value).text());
}

namespace detail {
// The declared type a body's value stands for, and whether it comes written already.
template <class V>
struct AnswerValue {
  using Type = V;
  static constexpr bool kWritten = false;
};
template <class T>
struct AnswerValue<records::Written<T>> {
  using Type = T;
  static constexpr bool kWritten = true;
};
}  // namespace detail

// Registers a body that returns `T`, the answer type the table declares for `name` (or, for a
// Written answer, records::Written<T>); refused when the table declares another type or none.
template <class T, class Body>
std::expected<void, std::string> set_answering(CommandBodies& bodies, std::string_view name, Body body,
                                               bool needs_context_states = true) {
  const auto index = match_command(name);
  if (!index) return std::unexpected(fmt::format("unknown command {}", name));
  const AnswerSpec answer = command_table()[*index].answer;
  using Returned = typename std::invoke_result_t<Body&, CommandContext&, const CommandArgs&>::value_type;
  static_assert(std::is_same_v<typename detail::AnswerValue<Returned>::Type, T>, "the body returns the declared type");
  const bool declared = answer.form == AnswerForm::Written ||
                        (answer.form == AnswerForm::Sorted && !detail::AnswerValue<Returned>::kWritten);
  if (!declared || answer.type != &records::codec_of<T>) {
    return std::unexpected(fmt::format("command {} does not answer the type its body returns", name));
  }
  return bodies.set(
      name,
      [form = answer.form, body = std::move(body)](CommandContext& context, const CommandArgs& args) -> CommandResult {
        std::expected<Returned, std::string> value = body(context, args);
        if (!value) return std::unexpected(std::move(value.error()));
        return declared_answer(form, std::move(*value));
      },
      needs_context_states);
}

}  // namespace kavro::app
