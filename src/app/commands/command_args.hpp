#pragma once
// The arguments of one call, read by the kinds of the command table, and the readers that
// produce them with the shell's three refusal texts.
#include "app/commands/call.hpp"
#include "app/commands/command_table.hpp"

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kavro::app {

// The values a body receives, looked up by key. Optional kinds read as absent when the key was
// absent or null. Asking for a key the command does not read, or with another kind's accessor,
// is a programming error and yields an empty value.
class CommandArgs {
 public:
  CommandArgs();
  ~CommandArgs();
  CommandArgs(CommandArgs&&) noexcept;
  CommandArgs& operator=(CommandArgs&&) noexcept;

  const std::string& text(std::string_view key) const;
  std::optional<std::string> optional_text(std::string_view key) const;
  bool boolean(std::string_view key) const;
  std::optional<bool> optional_boolean(std::string_view key) const;
  std::uint64_t integer(std::string_view key) const;
  std::optional<std::uint64_t> optional_integer(std::string_view key) const;
  // Any JSON, records (object or field-array form), lists, Provider and Mode names; JSON null
  // for an absent optional value.
  const nlohmann::json& json(std::string_view key) const;
  std::optional<ChannelSink> channel(std::string_view key) const;

  struct Impl;  // the values read, in the reader's own file

 private:
  friend std::expected<CommandArgs, std::string> read_command_args(const CommandSpec&, const Call&);
  std::unique_ptr<Impl> impl_;
};

// Reads every argument of `spec` from the call, in table order; the first failure gives its
// text and nothing further is read. Arguments that are present but not a JSON object are refused
// whole, for every command.
std::expected<CommandArgs, std::string> read_command_args(const CommandSpec& spec, const Call& call);

// The three refusal texts of the argument readers.
std::string missing_key_text(std::string_view command, std::string_view key);
std::string invalid_args_text(std::string_view key, std::string_view command, std::string_view description);
std::string bytes_payload_text(std::string_view command, std::string_view key);

// The refusal of a call whose arguments are not one JSON object, before any command reads them:
// "invalid IPC message: args " and what was found. The shell refuses arguments that it cannot
// read at all in the same words.
std::string invalid_message_args_text(std::string_view description);

// The JSON reader's description of a value that does not fit ("invalid type: integer `7`,
// expected a string").
std::string invalid_type_description(const nlohmann::json& found, std::string_view expected);

}  // namespace kavro::app
