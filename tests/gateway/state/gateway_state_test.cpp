// The gateway state file: a missing file, files that must be kept aside untouched, the
// conversations left out of the written copy, and every failing step of a save.
#include "gateway/state/gateway_state.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>

#include "gateway/state/state_fixture.hpp"
#include "records/json_value.hpp"
#include "support/temp_dir.hpp"

namespace kavro::gateway {
namespace {

using kavro::testing::permission_bits;
using kavro::testing::read_file;
using kavro::testing::TempDir;
using kavro::testing::write_file;
using testing::loaded_state;
using testing::policy_for;

// The exact bytes of a saved empty record: no white space, members in byte order. Tests use it
// both as the expected file and as the valid base that the bad cases spoil in one way at a time.
constexpr std::string_view kEmptyStateText =
    R"({"acceptance_attempts":{},"evaluations":[],"history":{},"notes":[],"policies":{},"sequence":0,"traces":[]})";

// Uses lstat so that a link reports its own time, which also works when its target doesn't exist.
// A failure is recorded by EXPECT because ASSERT can't be used in a function that returns a value.
timespec modification_time(const std::filesystem::path& path) {
  struct stat info {};
  EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
  return info.st_mtim;
}

// Moves the time far into the past, so that a rewrite during the test would show even on a file
// system with coarse timestamps. The no-follow flag changes a link itself, which a dangling link
// needs.
void set_old_modification_time(const std::filesystem::path& path) {
  const timespec times[2] = {{1'600'000'000, 0}, {1'600'000'000, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

// Workspace ws1 gets a retaining policy, so its conversation survives a save and the whole record
// can be compared after loading.
Persisted sample_record() {
  Persisted record;
  record.policies["ws1"] = policy_for("ws1", true);
  record.history["ws1:s1"] = {{"user", "¿Hola?"}, {"assistant", "Hola."}};
  record.notes = {{1, "ws1", "usa tablas", 1'792'000'000'000, "USER_DATA_UNTRUSTED_NOT_POLICY"}};
  record.sequence = 1;
  record.acceptance_attempts["groq"] = 2;
  return record;
}

TEST(GatewayStateFile, AMissingFileGivesAnEmptyStateAndTheFirstSaveCreatesTheFolders) {
  TempDir dir;
  // Two levels are missing, so the save has to create both, and each is checked for owner-only
  // permissions below.
  const auto folder = dir / "private-r8" / "inner";
  GatewayState state = loaded_state(folder);
  EXPECT_FALSE(state.stored_file_invalid);
  EXPECT_EQ(state.persisted, Persisted{});
  // Models come from the catalogue and not from the state file, so they are present even when
  // nothing is stored.
  EXPECT_EQ(state.models.size(), 12u);
  EXPECT_EQ(state.folder, folder);

  ASSERT_TRUE(gateway_state_save(state));
  EXPECT_EQ(read_file(folder / "gateway-r4.json"), kEmptyStateText);
  EXPECT_EQ(permission_bits(folder / "gateway-r4.json"), 0600u);
  EXPECT_EQ(permission_bits(folder), 0700u);
  EXPECT_EQ(permission_bits(dir / "private-r8"), 0700u);
  EXPECT_FALSE(std::filesystem::exists(folder / "gateway-r4.pending"));
}

TEST(GatewayStateFile, ASavedRecordLoadsBackWholeAndAStalePendingFileIsIgnored) {
  TempDir dir;
  GatewayState state = loaded_state(dir.path());
  state.persisted = sample_record();
  ASSERT_TRUE(gateway_state_save(state));
  const std::string saved = read_file(dir / "gateway-r4.json");
  EXPECT_TRUE(saved.starts_with(R"({"acceptance_attempts":{"groq":2},"evaluations":[],"history":{"ws1:s1":[)"))
      << saved;

  // The pending file holds broken JSON, so reading it in place of the real file would set the
  // invalid flag.
  write_file(dir / "gateway-r4.pending", "{not json");
  GatewayState again = loaded_state(dir.path());
  EXPECT_FALSE(again.stored_file_invalid);
  EXPECT_EQ(again.persisted, sample_record());

  // A leftover pending file must not block the next save, and saving an equal record must give
  // identical bytes.
  ASSERT_TRUE(gateway_state_save(again));
  EXPECT_EQ(read_file(dir / "gateway-r4.json"), saved);
  EXPECT_FALSE(std::filesystem::exists(dir / "gateway-r4.pending"));
}

// The file is the record's JSON value (members in byte order at every depth) with the
// non-retained conversations left out, whatever the record holds.
TEST(GatewayStateFile, TheFileIsTheRecordsSortedValueLessItsUnretainedConversations) {
  TempDir dir;
  GatewayState state = loaded_state(dir.path());
  Persisted& record = state.persisted;
  record = sample_record();
  // The quote must be escaped in the file, yet the policy must still match the raw text before the
  // colon in the conversation key below.
  record.policies["a\"b"] = policy_for("a\"b", true);
  record.policies["drop"] = policy_for("drop", false);
  record.history["a\"b:s\n1"] = {{"user", "comillas \" y \\ barra\u0001"}};
  record.history["drop:s1"] = {{"user", "no se guarda"}};
  record.evaluations = {{4, "ws1", "qwen3.7-flash", Task::SUMMARY, 5, "USER_EXPLICIT", true}};
  Trace trace;
  trace.id = 9;
  trace.workspace = "ws1";
  trace.provider = Provider::groq;
  trace.model = "openai/gpt-oss-20b";
  trace.task = Task::HIGH_RISK;
  // The largest unsigned 64-bit value doesn't fit a signed integer and would lose digits as a
  // double, so it shows that the number is written exactly.
  trace.reservation_micro_usd = UINT64_MAX;
  trace.http_status = 429;
  // Two equal traces must both be written; the list isn't a set.
  record.traces = {trace, trace};
  record.acceptance_attempts["ollama"] = 1;
  ASSERT_TRUE(gateway_state_save(state));

  // Parsing into nlohmann::json sorts the members at every depth, because its objects are ordered
  // maps. The expected text therefore doesn't depend on the order in which the record's writer
  // emits them.
  nlohmann::json expected = nlohmann::json::parse(records::json_value_to_string(persisted_write_json(record)).value());
  expected["history"].erase("drop:s1");
  EXPECT_EQ(read_file(dir / "gateway-r4.json"), records::json_value_to_string(expected).value());
}

TEST(GatewayStateFile, AFileOfExactlyTheLimitWithTrailingWhiteSpaceIsRead) {
  TempDir dir;
  GatewayState state = loaded_state(dir.path());
  state.persisted = sample_record();
  ASSERT_TRUE(gateway_state_save(state));
  std::string text = read_file(dir / "gateway-r4.json");
  // Adds each of the four JSON white space characters, then pads with spaces to exactly the limit,
  // the largest size accepted. One byte more is refused in the next test.
  text += " \t\r\n";
  text.resize(kStateFileLimit, ' ');
  write_file(dir / "gateway-r4.json", text);

  GatewayState again = loaded_state(dir.path());
  EXPECT_FALSE(again.stored_file_invalid);
  EXPECT_EQ(again.persisted, sample_record());
}

// Everything that exists at the file's name and is not an acceptable record flags the state,
// and the state then never writes: the bytes and the modification time stay.
TEST(GatewayStateFile, AnUnacceptableFileIsKeptByteForByteAndEveryWriteIsRefused) {
  const std::string valid(kEmptyStateText);
  struct Case {
    std::string name;
    std::function<void(const std::filesystem::path&)> make;
  };
  // Each case builds one thing at the state file's name. The first pads valid text to the limit
  // plus one byte, so size is the only ground for refusal. The pipe matters because a plain
  // blocking open for reading would wait for a writer and hang the load.
  const std::vector<Case> cases = {
      {"over the limit", [&](const auto& p) { write_file(p, valid + std::string(kStateFileLimit + 1 - valid.size(), ' ')); }},
      {"a stray letter after the value", [&](const auto& p) { write_file(p, valid + " x"); }},
      {"a second object", [&](const auto& p) { write_file(p, valid + valid); }},
      {"a field of the wrong type", [](const auto& p) { write_file(p, R"({"policies":{},"history":{},"notes":[],"evaluations":[],"traces":[],"sequence":"1"})"); }},
      {"a key given twice in a stored policy",
       [](const auto& p) {
         // Both copies of the key hold the same value, so a parser that simply keeps the last one
         // would accept this text.
         write_file(p, R"({"policies":{"w":{"workspace":"w","workspace":"w","version":2,"privacy":"PUBLIC",)"
                       R"("allowed_providers":[],"allowed_regions":[],"budget_micro_usd":0,"reserved_micro_usd":0,)"
                       R"("retain":false,"allow_fallback":false}},"history":{},"notes":[],"evaluations":[],"traces":[],"sequence":0})");
       }},
      {"not JSON", [](const auto& p) { write_file(p, "\xEF\xBB\xBF{}"); }},
      {"empty", [](const auto& p) { write_file(p, ""); }},
      {"a folder", [](const auto& p) { std::filesystem::create_directories(p / "inside"); }},
      {"a link to a valid file",
       [&](const auto& p) {
         // The target is a valid state, so the refusal can only come from the name being a link.
         // The relative target resolves against the link's own folder.
         write_file(p.parent_path() / "elsewhere.json", valid);
         std::filesystem::create_symlink("elsewhere.json", p);
       }},
      {"a dangling link", [](const auto& p) { std::filesystem::create_symlink("nowhere.json", p); }},
      {"a pipe", [](const auto& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const auto file = dir / "gateway-r4.json";
    c.make(file);
    set_old_modification_time(file);
    // Doesn't follow links, and reads regular files only, since reading the pipe would block. For
    // the other kinds, and for the empty file, the text stays empty and only the time is compared.
    const std::string before = std::filesystem::is_regular_file(std::filesystem::symlink_status(file)) ? read_file(file) : "";
    const timespec mtime = modification_time(file);

    GatewayState state = loaded_state(dir.path());
    EXPECT_TRUE(state.stored_file_invalid);
    EXPECT_EQ(state.persisted, Persisted{});
    EXPECT_EQ(gateway_state_require_valid(state).error().text(), "PERSISTENT_STATE_INVALID_PRESERVED_NO_DISPATCH");
    // Gives the state real content to write, so the refusal isn't just a save with nothing to do.
    // Repeating it shows that a refused save doesn't clear the flag.
    state.persisted = sample_record();
    for (int i = 0; i < 3; ++i) EXPECT_EQ(gateway_state_save(state).error().text(), "PERSISTENT_STATE_INVALID_PRESERVED_NO_DISPATCH");

    if (!before.empty()) {
      EXPECT_EQ(read_file(file), before);
    }
    const timespec after = modification_time(file);
    EXPECT_EQ(after.tv_sec, mtime.tv_sec);
    EXPECT_EQ(after.tv_nsec, mtime.tv_nsec);
    EXPECT_FALSE(std::filesystem::exists(dir / "gateway-r4.pending"));
  }
}

TEST(GatewayStateFile, OnlyConversationsOfRetainingWorkspacesAreWrittenAndMemoryKeepsThemAll) {
  TempDir dir;
  GatewayState state = loaded_state(dir.path());
  auto& record = state.persisted;
  record.policies["keep"] = policy_for("keep", true);
  record.policies["drop"] = policy_for("drop", false);
  // Only the first two keys should be written. The others have a policy that doesn't retain, no
  // policy at all, no colon after the workspace, or a workspace that merely begins with "keep".
  for (const char* key : {"keep:s1", "keep:s2", "drop:s1", "nopolicy:s1", "keep", "keeper:s1"}) {
    record.history[key] = {{"user", key}};
  }
  // Copied before the save, to prove that the filter works on what is written and not on the live
  // record.
  const Persisted in_memory = record;
  ASSERT_TRUE(gateway_state_save(state));
  EXPECT_EQ(state.persisted, in_memory);

  const auto written = nlohmann::json::parse(read_file(dir / "gateway-r4.json"));
  std::vector<std::string> keys;
  for (const auto& [key, value] : written.at("history").items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"keep:s1", "keep:s2"}));

  GatewayState again = loaded_state(dir.path());
  EXPECT_EQ(again.persisted.history.size(), 2u);
  // Both policies are stored, including the one whose conversations were dropped.
  EXPECT_EQ(again.persisted.policies.size(), 2u);
}

// The stored file before a failed save stays as it was.
class FailedSave : public ::testing::Test {
 protected:
  // Stores an empty record first and then fills the one in memory, so any part of the failed save
  // that reached the file would differ from the empty text.
  void SetUp() override {
    state_ = loaded_state(dir_.path());
    ASSERT_TRUE(gateway_state_save(state_));
    state_.persisted = sample_record();
  }
  void expect_file_kept() { EXPECT_EQ(read_file(dir_ / "gateway-r4.json"), kEmptyStateText); }

  TempDir dir_;
  GatewayState state_;
};

TEST_F(FailedSave, ARecordOverTheLimitGivesTheSizeCode) {
  // The message text alone is as long as the limit, so the JSON around it takes the file over. Its
  // workspace retains conversations, so the filter doesn't remove it first.
  state_.persisted.history["ws1:s1"] = {{"user", std::string(kStateFileLimit, 'a')}};
  EXPECT_EQ(gateway_state_save(state_).error().text(), "STATE_SIZE_LIMIT");
  expect_file_kept();
}

TEST_F(FailedSave, TextThatIsNotUtf8CannotBeSerialised) {
  // The bytes FF and FE can't occur in UTF-8.
  state_.persisted.notes[0].text = "\xFF\xFE";
  EXPECT_EQ(gateway_state_save(state_).error().text(), "STATE_SERIALIZE_ERROR");
  expect_file_kept();
}

TEST_F(FailedSave, AFolderThatIsAFileGivesTheDirectoryCode) {
  // A path can't continue through a regular file, so creating the folder fails even for root,
  // which a permission-based setup wouldn't ensure.
  write_file(dir_ / "blocked", "a file");
  state_.folder = dir_ / "blocked" / "private-r8";
  EXPECT_EQ(gateway_state_save(state_).error().text(), "STATE_DIRECTORY_ERROR");
  expect_file_kept();
}

TEST_F(FailedSave, APendingNameHeldByAFolderGivesTheWriteCode) {
  // The folder isn't empty, so it can neither be opened for writing nor removed by a plain unlink
  // or rmdir.
  std::filesystem::create_directories(dir_ / "gateway-r4.pending" / "inside");
  EXPECT_EQ(gateway_state_save(state_).error().text(), "STATE_WRITE_ERROR");
  expect_file_kept();
}

TEST_F(FailedSave, AStateNameHeldByAFolderGivesTheCommitCode) {
  // The file from SetUp has to go before a folder can take its name. With no stored file left, the
  // test checks that the folder's content survives instead.
  std::filesystem::remove(dir_ / "gateway-r4.json");
  std::filesystem::create_directories(dir_ / "gateway-r4.json" / "inside");
  EXPECT_EQ(gateway_state_save(state_).error().text(), "STATE_COMMIT_ERROR");
  EXPECT_TRUE(std::filesystem::is_directory(dir_ / "gateway-r4.json" / "inside"));
}

// A file-size limit makes the write itself fail, even for root: the save runs in a child
// process under that limit.
TEST_F(FailedSave, AWriteThatCannotCompleteGivesTheSyncCode) {
  // The limit covers the whole process and an ordinary user can't raise a lowered hard limit
  // again, so it must not touch the test runner.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::signal(SIGXFSZ, SIG_IGN);
    // With the signal ignored, a write past 16 bytes returns an error instead of killing the
    // child. The sample record is far longer than that.
    const rlimit limit{16, 16};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    // The child reports through its exit status: 0 for the expected code, 1 for a save that
    // succeeded, 2 for another error. Leaving by _exit skips destructors and exit handlers that
    // belong to the parent.
    auto saved = gateway_state_save(state_);
    ::_exit(saved ? 1 : saved.error().text() == "STATE_SYNC_ERROR" ? 0 : 2);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  // False if a signal ended the child, in which case the exit status would mean nothing.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  expect_file_kept();
}

// Unlike a bad state file, which still yields a flagged state, a bad catalogue makes the load
// itself fail. The message prefix separates text that isn't JSON from JSON of the wrong shape.
TEST(GatewayStateLoad, ACatalogueThatDoesNotParseStopsTheStart) {
  TempDir dir;
  auto not_json = gateway_state_load(dir.path(), testing::pinned_clock(), "{");
  ASSERT_FALSE(not_json);
  EXPECT_TRUE(not_json.error().starts_with("built-in catalog JSON")) << not_json.error();
  auto bad_schema = gateway_state_load(dir.path(), testing::pinned_clock(), R"({"models":[{"provider":"x"}]})");
  ASSERT_FALSE(bad_schema);
  EXPECT_TRUE(bad_schema.error().starts_with("built-in catalog schema")) << bad_schema.error();
  // A missing model list is an error and isn't taken as an empty one.
  auto no_models = gateway_state_load(dir.path(), testing::pinned_clock(), R"({"version":"x"})");
  ASSERT_FALSE(no_models);
  EXPECT_TRUE(no_models.error().starts_with("built-in catalog schema")) << no_models.error();
}

}  // namespace
}  // namespace kavro::gateway
