/*
 * Turns the JSON object of a call into typed values, guided by the argument list of the command's
 * table row. read_command_args walks that list, hands each present value to read_value and stores
 * the result as an entry; the accessors later fetch an entry by key and expected type. A failure
 * is built in two layers: read_value says what is wrong with the value, then the key and command
 * names are added. References given out by the accessors hold until the object is destroyed or
 * assigned over.
 */
#include "app/commands/command_args.hpp"

#include "app/commands/record_arguments.hpp"
#include "common/try.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <limits>
#include <variant>

namespace kavro::app {

// Defined here to keep the variant and the full JSON type out of the header. A key is a view of
// the table row's text, so the row must outlive the arguments; std::monostate marks an optional
// argument that was absent or null.
struct CommandArgs::Impl {
  struct Entry {
    std::string_view key;
    std::variant<std::monostate, std::string, bool, std::uint64_t, nlohmann::json, ChannelSink> value;
  };
  std::vector<Entry> entries;

  const Entry* find(std::string_view key) const {
    for (const auto& entry : entries) {
      if (entry.key == key) return &entry;
    }
    return nullptr;
  }
};

// These are defined here because unique_ptr needs the complete Impl to destroy it. A moved-from
// object has no Impl, so it may only be destroyed or assigned to before it is read again.
CommandArgs::CommandArgs() : impl_(std::make_unique<Impl>()) {}
CommandArgs::~CommandArgs() = default;
CommandArgs::CommandArgs(CommandArgs&&) noexcept = default;
CommandArgs& CommandArgs::operator=(CommandArgs&&) noexcept = default;

namespace {

// Gives null alike for an unknown key, an absent optional and a value of another type, which is
// why each accessor has one fallback for all three.
template <typename T>
const T* value_of(const CommandArgs::Impl& impl, std::string_view key) {
  const auto* entry = impl.find(key);
  return entry ? std::get_if<T>(&entry->value) : nullptr;
}

// Static because json() returns a reference; a temporary null would be gone before the caller read
// it.
const nlohmann::json& null_json() {
  static const nlohmann::json kNull;
  return kNull;
}

const std::string& empty_text() {
  static const std::string kEmpty;
  return kEmpty;
}

// Strings and floats go through dump(), so a string appears quoted and escaped and 1.0 keeps its
// decimal point. Arrays and objects are named without their contents.
std::string found_description(const nlohmann::json& value) {
  switch (value.type()) {
    case nlohmann::json::value_t::null: return "null";
    case nlohmann::json::value_t::boolean: return fmt::format("boolean `{}`", value.get<bool>());
    case nlohmann::json::value_t::number_integer: return fmt::format("integer `{}`", value.get<std::int64_t>());
    case nlohmann::json::value_t::number_unsigned: return fmt::format("integer `{}`", value.get<std::uint64_t>());
    case nlohmann::json::value_t::number_float: return fmt::format("floating point `{}`", value.dump());
    case nlohmann::json::value_t::string: return fmt::format("string {}", value.dump());
    case nlohmann::json::value_t::array: return "sequence";
    case nlohmann::json::value_t::object: return "map";
    case nlohmann::json::value_t::binary: return "byte array";
    case nlohmann::json::value_t::discarded: break;
  }
  return "value";
}

// A non-negative integer within 64 bits: unsigned numbers, or signed ones that are ≥ 0.
std::optional<std::uint64_t> as_unsigned(const nlohmann::json& value) {
  // Unsigned first, because is_number_integer() is true for signed and unsigned numbers alike.
  // Floats are refused even when whole: 3.0 gives no value.
  if (value.is_number_unsigned()) return value.get<std::uint64_t>();
  if (value.is_number_integer() && value.get<std::int64_t>() >= 0) {
    return static_cast<std::uint64_t>(value.get<std::int64_t>());
  }
  return std::nullopt;
}

// A kind left out of this list counts as required. AnyJson is one: its key must be present, though
// null is then an accepted value.
bool is_optional(ArgKind kind) {
  switch (kind) {
    case ArgKind::TextOrNull:
    case ArgKind::BoolOrNull:
    case ArgKind::IntegerOrNull:
    case ArgKind::ByteOrNull:
    case ArgKind::RecordOrNull:
    case ArgKind::RecordListOrNull:
    case ArgKind::TextListOrNull: return true;
    default: return false;
  }
}

using Value = decltype(CommandArgs::Impl::Entry::value);

// Reads one present, non-null-or-required value. The error is the JSON reader's description.
std::expected<Value, std::string> read_value(const ArgSpec& spec, const nlohmann::json& value, const Call& call) {
  switch (spec.kind) {
    case ArgKind::Text:
    case ArgKind::TextOrNull:
      if (!value.is_string()) return std::unexpected(invalid_type_description(value, "a string"));
      return Value{value.get<std::string>()};
    case ArgKind::Bool:
    case ArgKind::BoolOrNull:
      if (!value.is_boolean()) return std::unexpected(invalid_type_description(value, "a boolean"));
      return Value{value.get<bool>()};
    case ArgKind::Integer:
    case ArgKind::IntegerOrNull: {
      auto number = as_unsigned(value);
      if (!number) return std::unexpected(invalid_type_description(value, "u64"));
      return Value{*number};
    }
    case ArgKind::ByteOrNull: {
      auto number = as_unsigned(value);
      if (!number) return std::unexpected(invalid_type_description(value, "u8"));
      // Range is checked apart from type: -1 has already failed above as an invalid type, while
      // 300 is an integer and fails here as an invalid value.
      if (*number > 255) return std::unexpected(fmt::format("invalid value: integer `{}`, expected u8", *number));
      return Value{*number};
    }
    case ArgKind::AnyJson: return Value{value};
    case ArgKind::Channel: {
      std::optional<ChannelSink::Deliver> deliver;
      // contains() must precede the lookup, since operator[] on a const object requires the key to
      // exist. A channel that cannot be opened is refused in the same words as a malformed
      // reference.
      if (value.is_object() && value.size() == 1 && value.contains(kChannelKey) && value[kChannelKey].is_string() &&
          call.open_channel) {
        deliver = call.open_channel(value);
      }
      if (!deliver) return std::unexpected(invalid_type_description(value, "a channel reference"));
      return Value{ChannelSink(std::move(*deliver), call.reply)};
    }
    case ArgKind::Record:
    case ArgKind::RecordOrNull: {
      KAVRO_TRY(check_record_argument(spec.record, value));
      return Value{value};
    }
    case ArgKind::RecordList:
    case ArgKind::RecordListOrNull: {
      if (!value.is_array()) return std::unexpected(invalid_type_description(value, "a sequence"));
      // One bad item refuses the whole list; an empty list passes. The array is stored as it came,
      // not rebuilt from the checks.
      for (const auto& item : value) {
        KAVRO_TRY(check_record_argument(spec.record, item));
      }
      return Value{value};
    }
    case ArgKind::TextListOrNull: {
      if (!value.is_array()) return std::unexpected(invalid_type_description(value, "a sequence"));
      for (const auto& item : value) {
        if (!item.is_string()) return std::unexpected(invalid_type_description(item, "a string"));
      }
      return Value{value};
    }
    case ArgKind::Provider:
    case ArgKind::Mode: {
      // The body reads the variant's name, whichever form the call used.
      auto name = KAVRO_TRY(read_enumeration_argument(spec.kind, value));
      // The JSON wrapper selects the variant's JSON alternative; a plain std::string would be
      // visible to text(), and json() would answer null.
      return Value{nlohmann::json(std::string(name))};
    }
  }
  return std::unexpected(std::string("unsupported argument kind"));
}

}  // namespace

const std::string& CommandArgs::text(std::string_view key) const {
  const auto* value = value_of<std::string>(*impl_, key);
  return value ? *value : empty_text();
}

std::optional<std::string> CommandArgs::optional_text(std::string_view key) const {
  const auto* value = value_of<std::string>(*impl_, key);
  return value ? std::optional<std::string>(*value) : std::nullopt;
}

bool CommandArgs::boolean(std::string_view key) const {
  const auto* value = value_of<bool>(*impl_, key);
  return value && *value;
}

std::optional<bool> CommandArgs::optional_boolean(std::string_view key) const {
  const auto* value = value_of<bool>(*impl_, key);
  return value ? std::optional<bool>(*value) : std::nullopt;
}

std::uint64_t CommandArgs::integer(std::string_view key) const {
  const auto* value = value_of<std::uint64_t>(*impl_, key);
  return value ? *value : 0;
}

std::optional<std::uint64_t> CommandArgs::optional_integer(std::string_view key) const {
  const auto* value = value_of<std::uint64_t>(*impl_, key);
  return value ? std::optional<std::uint64_t>(*value) : std::nullopt;
}

const nlohmann::json& CommandArgs::json(std::string_view key) const {
  const auto* value = value_of<nlohmann::json>(*impl_, key);
  return value ? *value : null_json();
}

std::optional<ChannelSink> CommandArgs::channel(std::string_view key) const {
  const auto* value = value_of<ChannelSink>(*impl_, key);
  return value ? std::optional<ChannelSink>(*value) : std::nullopt;
}

std::string missing_key_text(std::string_view command, std::string_view key) {
  return fmt::format("command {} missing required key {}", command, key);
}

// The key comes before the command here, the reverse of the missing-key and bytes-payload texts;
// all parameters are string views, so a swap would still compile.
std::string invalid_args_text(std::string_view key, std::string_view command, std::string_view description) {
  return fmt::format("invalid args `{}` for command `{}`: {}", key, command, description);
}

std::string bytes_payload_text(std::string_view command, std::string_view key) {
  return fmt::format("command {} expected a value for key {} but the IPC call used a bytes payload", command, key);
}

std::string invalid_message_args_text(std::string_view description) {
  return fmt::format("invalid IPC message: args {}", description);
}

std::string invalid_type_description(const nlohmann::json& found, std::string_view expected) {
  return fmt::format("invalid type: {}, expected {}", found_description(found), expected);
}

std::expected<CommandArgs, std::string> read_command_args(const CommandSpec& spec, const Call& call) {
  // Arguments that came as JSON come as one object, whatever the command takes: read as if every
  // key were absent, a bare value would reach a body as "no chat named", which for some commands
  // means every chat.
  if (call.args && !call.args->is_object()) {
    return std::unexpected(invalid_message_args_text(invalid_type_description(*call.args, "a map")));
  }
  CommandArgs args;
  args.impl_->entries.reserve(spec.arg_count);
  for (const ArgSpec& arg : spec.args()) {
    // With no JSON arguments at all, the first listed argument is the one named, and a command
    // that takes none succeeds.
    if (!call.args) return std::unexpected(bytes_payload_text(spec.name, arg.key));
    const nlohmann::json& object = *call.args;
    const nlohmann::json* value = nullptr;
    if (auto found = object.find(std::string(arg.key)); found != object.end()) value = &*found;
    // Absent and null part ways for required kinds: a Text argument that is missing gives the
    // missing-key text, while one set to null goes on to read_value and gives "invalid type: null,
    // expected a string". Optional kinds store an empty entry for both.
    if (value == nullptr || (value->is_null() && is_optional(arg.kind))) {
      if (!is_optional(arg.kind)) return std::unexpected(missing_key_text(spec.name, arg.key));
      args.impl_->entries.push_back({arg.key, std::monostate{}});
      continue;
    }
    auto read = read_value(arg, *value, call);
    if (!read) return std::unexpected(invalid_args_text(arg.key, spec.name, read.error()));
    args.impl_->entries.push_back({arg.key, std::move(*read)});
  }
  return args;
}

}  // namespace kavro::app
