#pragma once
// The command table: every command the interface may call, with where it runs, what it takes
// from the application and which arguments it reads, in reading order.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace kavro::records {
struct Codec;
}

namespace kavro::app {

enum class RunsOn : std::uint8_t { Main, Task };

// How a command's answer reaches the page on success.
enum class AnswerForm : std::uint8_t {
  Null,        // null, always
  Sorted,      // the declared type as a JSON value: every object's keys in ascending byte order
  Written,     // the declared type as its writer writes it: every record's keys in declared order
};

// A command's answer: its form and, for Sorted and Written, the codec of the type its body
// returns (records/record_table.hpp), from which the answer is written and the page's type is
// declared.
struct AnswerSpec {
  AnswerForm form = AnswerForm::Null;
  const records::Codec& (*type)() = nullptr;
};

// Items a wrapper takes from the application rather than from the call's arguments.
enum class ContextItem : std::uint8_t {
  App,
  CallingWindow,
  AgentRuntime,
  LocalState,
  IntakeState,
  BrowserState,
  GatewayState,
  VoiceState,
  VertexState,
  PrivateStorage,
};

// The name under which a managed state is registered ("AgentRuntime", …); empty for App and
// CallingWindow.
std::string_view context_state_name(ContextItem item);

enum class ArgKind : std::uint8_t {
  Text,
  TextOrNull,
  Bool,
  BoolOrNull,
  Integer,          // integer ≥ 0 within 64 bits
  IntegerOrNull,
  ByteOrNull,       // integer 0–255 or null
  AnyJson,          // any value, null included; refused only when absent
  Channel,
  Record,           // a named record: object, or array of its fields in declaration order
  RecordOrNull,
  RecordList,
  RecordListOrNull,
  TextListOrNull,
  Provider,
  Mode,
};

enum class RecordKind : std::uint8_t { None, Bounds, Policy, GatewayRequest, Proposal, MissionStep, FlowControl };

struct ArgSpec {
  std::string_view key;
  ArgKind kind = ArgKind::Text;
  RecordKind record = RecordKind::None;
};

inline constexpr std::size_t kMaxContextItems = 4;
inline constexpr std::size_t kMaxArgs = 9;

struct CommandSpec {
  std::string_view name;
  RunsOn runs_on = RunsOn::Main;
  AnswerSpec answer;
  std::array<ContextItem, kMaxContextItems> context_items{};
  std::size_t context_count = 0;
  std::array<ArgSpec, kMaxArgs> arg_items{};
  std::size_t arg_count = 0;

  std::span<const ContextItem> context() const { return {context_items.data(), context_count}; }
  std::span<const ArgSpec> args() const { return {arg_items.data(), arg_count}; }
};

inline constexpr std::size_t kCommandCount = 77;

// The whole table, in byte order of the names.
std::span<const CommandSpec> command_table();

// The index of the command called exactly `name` (byte for byte), or none. Allocates nothing:
// a length test, then the fixed names of that length.
std::optional<std::size_t> match_command(std::string_view name);

}  // namespace kavro::app
