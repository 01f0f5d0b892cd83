// The state files read at start, each replaced by something that is not a regular file of its
// own: a named pipe, a link to a valid file, a dangling link, a link to a pipe. Driven through
// the real command host: the start never waits on a pipe, each store reports the state it
// reports for a file it cannot accept, and whatever stood under the name is left as it was
// after a command that would save.
#include "agent/journal.hpp"
#include "host/host_client.hpp"
#include "vertex/connection/configured_identity.hpp"
#include "vertex/store/store_data.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace kavro::app {
namespace {

using nlohmann::json;
using testing::HostOptions;
using testing::HostRun;
using testing::TempDir;

using kavro::testing::host_request;

std::string read_bytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void write_bytes(const std::filesystem::path& path, std::string_view bytes) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

// A conversation store with one chat of one user message, for the memory map to count.
std::string store_with_one_chat() {
  vertex::Data data = vertex::default_data(vertex::configured_identity());
  records::Conversation chat;
  chat.id = "c1";
  chat.name = "Viajes";
  chat.model = "gemini-3.7-flash";
  chat.thinking = "LOW";
  chat.messages.emplace_back(json{{"content", "Viajo a Roma en mayo"}, {"role", "user"}, {"time", 7}});
  data.conversations.push_back(std::move(chat));
  return vertex::store_to_json_text(data).value();
}

struct Store {
  std::string name;
  std::filesystem::path file;     // below HOME
  std::string valid;              // a content the store accepts as a regular file
  json read;                      // a request whose answer shows the store's state
  json refused;                   // that answer (without its id) when the file is not accepted
  json save;                      // a request that would write the file
  std::optional<std::pair<std::filesystem::path, std::string>> beside;  // another state it reads
};

void PrintTo(const Store& store, std::ostream* out) { *out << store.name; }

std::vector<Store> stores() {
  const std::filesystem::path folder = std::filesystem::path(".kavro") / "private-r8";
  const json agent_refused{{"error", "Registro R7 ilegible; original preservado"}};
  const json history_refused{{"error", "Historial ilegible: se preservó el archivo original; envío deshabilitado."}};
  const std::string journal = agent::journal_save_text(agent::Journal{}).value();
  const std::string history = vertex::store_to_json_text(vertex::default_data(vertex::configured_identity())).value();
  return {
      {"Agent", folder / "agent-r7.json", journal, host_request("r", "agent_snapshot", {{"id", "c1"}}), agent_refused,
       host_request("s", "agent_revoke", {{"id", "c1"}}), std::nullopt},
      {"AgentEarlier", ".kavro/agent-r7.json", journal, host_request("r", "agent_snapshot", {{"id", "c1"}}), agent_refused,
       host_request("s", "agent_revoke", {{"id", "c1"}}), std::nullopt},
      {"Conversations", folder / "gateway-r7.json", history, host_request("r", "vertex_snapshot", json::object()),
       history_refused, host_request("s", "vertex_manage", {{"action", "new"}, {"id", "c2"}, {"value", ""}}), std::nullopt},
      {"ConversationsEarlier", ".kavro/gateway-r7.json", history, host_request("r", "vertex_snapshot", json::object()),
       history_refused, host_request("s", "vertex_manage", {{"action", "new"}, {"id", "c2"}, {"value", ""}}), std::nullopt},
      {"Governance", folder / "gateway-r4.json",
       R"({"policies":{},"history":{},"notes":[],"evaluations":[],"traces":[],"sequence":0})",
       host_request("r", "gateway_memory", {{"workspace", "w1"}, {"action", "export"}}),
       json{{"error", "PERSISTENT_STATE_INVALID_PRESERVED_NO_DISPATCH"}},
       host_request("s", "gateway_memory", {{"workspace", "w1"}, {"action", "note"}, {"text", "x"}}), std::nullopt},
      // Accepted, the map has read the one chat; refused, it is an empty map with the chat pending.
      {"Memory", folder / "memory-r8.json", R"({"chats":{"c1":{"memories":[],"signature":"1:7"}},"version":3})",
       host_request("r", "vertex_memory_map", {{"refresh", false}}),
       json{{"ok", {{"chats", 1}, {"exchanges", 1}, {"failed", 0}, {"memories", json::array()}, {"pending", 1},
                    {"read", 0}, {"tokens", 0}}}},
       host_request("s", "vertex_memory_map", {{"refresh", true}}),
       std::make_pair(folder / "gateway-r7.json", store_with_one_chat())},
  };
}

enum class Stand { pipe, link, dangling_link, link_to_pipe };

std::string stand_name(Stand stand);
void PrintTo(Stand stand, std::ostream* out) { *out << stand_name(stand); }

std::string stand_name(Stand stand) {
  switch (stand) {
    case Stand::pipe: return "Pipe";
    case Stand::link: return "Link";
    case Stand::dangling_link: return "DanglingLink";
    case Stand::link_to_pipe: return "LinkToPipe";
  }
  return "";
}

// What stands under a name, looked at without following it.
struct Standing {
  mode_t type = 0;
  std::string link_target;
  friend bool operator==(const Standing&, const Standing&) = default;
};

void PrintTo(const Standing& standing, std::ostream* out) {
  *out << "type " << standing.type << " link " << standing.link_target;
}

Standing standing(const std::filesystem::path& path) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) return {};
  Standing out{static_cast<mode_t>(info.st_mode & S_IFMT), {}};
  if (S_ISLNK(info.st_mode)) out.link_target = std::filesystem::read_symlink(path).string();
  return out;
}

class StoredStateFileHostTest : public ::testing::TestWithParam<std::tuple<Store, Stand>> {
 protected:
  TempDir home_;
};

TEST_P(StoredStateFileHostTest, IsRefusedWithoutWaitingAndKeptAsItIs) {
  const auto& [store, stand] = GetParam();
  const auto file = home_.path() / store.file;
  const auto target = home_.path() / "elsewhere" / "target.json";
  const auto pipe = home_.path() / "elsewhere" / "pipe";
  std::filesystem::create_directories(file.parent_path());
  std::filesystem::create_directories(target.parent_path());
  write_bytes(target, store.valid);
  if (store.beside) write_bytes(home_.path() / store.beside->first, store.beside->second);
  switch (stand) {
    case Stand::pipe: ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0); break;
    case Stand::link: std::filesystem::create_symlink(target, file); break;
    case Stand::dangling_link: std::filesystem::create_symlink(home_.path() / "elsewhere" / "gone.json", file); break;
    case Stand::link_to_pipe:
      ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
      std::filesystem::create_symlink(pipe, file);
      break;
  }
  const Standing before = standing(file);

  HostOptions options{home_.path(), {}, std::chrono::milliseconds(60000)};
  options.environment["KAVRO_TEST_SEAMS"] = json{{"dialogs", {"yes", "yes"}}, {"now_ms", 1'760'000'000'000ull}}.dump();
  options.environment["GOOGLE_APPLICATION_CREDENTIALS"] = (home_.path() / "adc.json").string();
  const HostRun run = testing::run_host({store.read, store.save}, options);

  ASSERT_FALSE(run.timed_out);
  EXPECT_EQ(run.exit_code, 0);
  auto answer = run.answer("r");
  ASSERT_TRUE(answer);
  answer->erase("id");
  EXPECT_EQ(*answer, store.refused);
  ASSERT_TRUE(run.answer("s"));
  EXPECT_EQ(standing(file), before);
  EXPECT_EQ(read_bytes(target), store.valid);
  EXPECT_FALSE(std::filesystem::exists(home_.path() / "elsewhere" / "gone.json"));
  EXPECT_EQ(standing(pipe).type, stand == Stand::link_to_pipe ? S_IFIFO : 0);
}

INSTANTIATE_TEST_SUITE_P(
    EveryStateFile, StoredStateFileHostTest,
    ::testing::Combine(::testing::ValuesIn(stores()),
                       ::testing::Values(Stand::pipe, Stand::link, Stand::dangling_link, Stand::link_to_pipe)),
    [](const auto& info) { return std::get<0>(info.param).name + stand_name(std::get<1>(info.param)); });

}  // namespace
}  // namespace kavro::app

namespace kavro::app {
namespace {

// What saves cut short, or other programs, left under the pending names of the states the start
// owns: the start clears each (a file or an empty folder removed, anything else moved aside under
// a name that says it is a leftover, nothing followed), and leaves every other name alone, so no
// leftover outlives a restart.
enum class Leftover { file, empty_folder, full_folder, link_elsewhere };

std::string leftover_name(Leftover leftover) {
  switch (leftover) {
    case Leftover::file: return "a partial file";
    case Leftover::empty_folder: return "an empty folder";
    case Leftover::full_folder: return "a folder with content";
    case Leftover::link_elsewhere: return "a link to a file elsewhere";
  }
  return "";
}

void place_leftover(Leftover leftover, const std::filesystem::path& at, const std::filesystem::path& target) {
  std::filesystem::create_directories(at.parent_path());
  switch (leftover) {
    case Leftover::file: write_bytes(at, "partial"); break;
    case Leftover::empty_folder: std::filesystem::create_directory(at); break;
    case Leftover::full_folder: write_bytes(at / "inside" / "note.txt", "kept"); break;
    case Leftover::link_elsewhere: std::filesystem::create_symlink(target, at); break;
  }
}

// The names beside the state files that start with `pending` + ".leftover-".
std::vector<std::filesystem::path> moved_aside(const std::filesystem::path& folder, const std::string& pending) {
  std::vector<std::filesystem::path> found;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    if (entry.path().filename().string().starts_with(pending + ".leftover-")) found.push_back(entry.path());
  }
  return found;
}

// The leftover moved aside is what stood there, kept whole; a file or an empty folder is gone.
void expect_cleared(Leftover leftover, const std::filesystem::path& folder, const std::string& pending,
                    const std::filesystem::path& target) {
  EXPECT_EQ(standing(folder / pending).type, 0) << pending;
  const auto aside = moved_aside(folder, pending);
  if (leftover == Leftover::file || leftover == Leftover::empty_folder) {
    EXPECT_TRUE(aside.empty()) << pending;
    return;
  }
  ASSERT_EQ(aside.size(), 1u) << pending;
  if (leftover == Leftover::full_folder) {
    EXPECT_EQ(read_bytes(aside.front() / "inside" / "note.txt"), "kept");
  } else {
    EXPECT_EQ(standing(aside.front()), (Standing{S_IFLNK, target.string()}));
  }
  EXPECT_EQ(read_bytes(target), "kept");
}

// The store's saving request, as its `n`-th call: each new chat gets an id of its own, and the
// governance state is saved by a policy the person approves (a note needs one first).
json save_call(const Store& store, int n) {
  json request = store.save;
  if (request["cmd"] == "vertex_manage") request["args"]["id"] = "c" + std::to_string(n + 2);
  if (request["cmd"] == "gateway_memory") {
    request = host_request("s", "gateway_policy",
                           {{"policy",
                             {{"workspace", "w1"}, {"version", 99}, {"privacy", "PUBLIC"},
                              {"allowed_providers", {"ollama"}}, {"allowed_regions", {"LOCAL"}},
                              {"budget_micro_usd", 1000}, {"reserved_micro_usd", 0}, {"retain", true},
                              {"allow_fallback", false}}}});
  }
  return request;
}

// What each store answers when a folder with content holds its pending name: the governance
// state its code, the others their failure and what stands in the way.
std::string save_failure(const Store& store) {
  if (store.name == "Agent") {
    return "No se pudo guardar registro: una carpeta ocupa agent-r7.pending; se apartará al reiniciar";
  }
  if (store.name == "Conversations") {
    return "No se pudo guardar historial: una carpeta ocupa gateway-r7.pending; se apartará al reiniciar";
  }
  return "STATE_WRITE_ERROR";
}

TEST(PendingLeftoversHostTest, NoLeftoverOfASaveBlocksTheNextSave) {
  const std::vector<std::string> unrelated = {"gateway-r6.pending", "other.pending", "agent-r7.pending.old"};
  // The stores whose save answers without a cloud service, each through its pending name.
  std::vector<std::pair<Store, std::string>> saving;
  for (const Store& store : stores()) {
    if (store.name == "Agent") saving.emplace_back(store, "agent-r7.pending");
    if (store.name == "Conversations") saving.emplace_back(store, "gateway-r7.pending");
    if (store.name == "Governance") saving.emplace_back(store, "gateway-r4.pending");
  }
  ASSERT_EQ(saving.size(), 3u);
  for (const Leftover leftover :
       {Leftover::file, Leftover::empty_folder, Leftover::full_folder, Leftover::link_elsewhere}) {
    SCOPED_TRACE(leftover_name(leftover));
    TempDir home;
    const auto folder = home.path() / ".kavro" / "private-r8";
    const auto target = home.path() / "elsewhere" / "kept.txt";
    write_bytes(target, "kept");
    for (const auto& [store, pending] : saving) place_leftover(leftover, folder / pending, target);
    place_leftover(leftover, folder / "memory-r8.pending", target);
    for (const auto& name : unrelated) write_bytes(folder / name, "other");
    HostOptions options{home.path(), {}, std::chrono::milliseconds(60000)};
    // Each governance policy asks for the person's approval.
    options.environment["KAVRO_TEST_SEAMS"] =
        json{{"dialogs", {"yes", "yes", "yes"}}, {"now_ms", 1'792'454'400'000ull}}.dump();

    // The start clears them all, and each save goes through.
    {
      testing::HostSession host(options);
      ASSERT_TRUE(host.call(host_request("r", "computer_running", json::object())).contains("ok"));
      for (const auto& [store, pending] : saving) {
        expect_cleared(leftover, folder, pending, target);
        const json saved = host.call(save_call(store, 0));
        EXPECT_TRUE(saved.contains("ok")) << store.name << ": " << saved.dump();
      }
      expect_cleared(leftover, folder, "memory-r8.pending", target);

      // A leftover that appears while the program runs: a save clears what can hold nothing of
      // value (a file, a link, an empty folder) and goes through; a folder with content is left
      // as it is, and the save says what stands in its way until the next start.
      for (const auto& [store, pending] : saving) {
        for (const auto& path : moved_aside(folder, pending)) std::filesystem::remove_all(path);
        place_leftover(leftover, folder / pending, target);
        const json saved = host.call(save_call(store, 1));
        if (leftover == Leftover::full_folder) {
          EXPECT_EQ(saved.value("error", ""), save_failure(store)) << store.name << ": " << saved.dump();
          EXPECT_EQ(read_bytes(folder / pending / "inside" / "note.txt"), "kept");
        } else {
          EXPECT_TRUE(saved.contains("ok")) << store.name << " during the run: " << saved.dump();
          EXPECT_EQ(standing(folder / pending).type, 0) << pending;
          EXPECT_TRUE(moved_aside(folder, pending).empty()) << pending;
        }
      }
      EXPECT_EQ(host.finish(), 0);
    }

    // After a restart every save goes through, and nothing else was touched.
    std::vector<json> restarted;
    for (const auto& [store, pending] : saving) {
      json request = save_call(store, 2);
      request["id"] = store.name;
      restarted.push_back(std::move(request));
    }
    const HostRun again = testing::run_host(restarted, options);
    ASSERT_FALSE(again.timed_out);
    EXPECT_EQ(again.exit_code, 0);
    for (const auto& [store, pending] : saving) {
      const auto answer = again.answer(store.name);
      ASSERT_TRUE(answer) << store.name;
      EXPECT_TRUE(answer->contains("ok")) << store.name << " after a restart: " << answer->dump();
      if (leftover == Leftover::full_folder) expect_cleared(leftover, folder, pending, target);
    }
    for (const auto& name : unrelated) EXPECT_EQ(read_bytes(folder / name), "other") << name;
    EXPECT_EQ(read_bytes(target), "kept");
  }
}

}  // namespace
}  // namespace kavro::app
