// The migration of earlier state, through the storage open as start-up runs it: handmade legacy
// folders in a temporary profile.
#include "private_storage/migration.hpp"

#include "common/digest.hpp"
#include "private_storage/private_storage.hpp"
#include "support/temp_dir.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <string>

namespace kavro::private_storage {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using kavro::testing::permission_bits;
using kavro::testing::read_file;
using kavro::testing::TempDir;
using kavro::testing::write_file;

// What a folder tree holds, to tell whether anything was written: every entry with its kind,
// inode, size, modification time and bytes.
using TreeSnapshot = std::map<std::string, std::string>;

// Keyed by path relative to root; root itself is no entry, so a change to its own times goes
// unseen. A missing root gives an empty map. Inode and modification time are included so that
// rewriting a file with the same bytes shows up too.
TreeSnapshot snapshot(const fs::path& root) {
  TreeSnapshot tree;
  if (!fs::exists(fs::symlink_status(root))) return tree;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    // lstat describes a link itself, not what it points to.
    struct stat info {};
    ::lstat(entry.path().c_str(), &info);
    std::string state = std::to_string(info.st_mode) + "/" + std::to_string(info.st_ino) + "/" +
                        std::to_string(info.st_size) + "/" + std::to_string(info.st_mtim.tv_sec) +
                        "." + std::to_string(info.st_mtim.tv_nsec);
    // Bytes are read for regular files alone, so a link or folder is never opened here.
    if (S_ISREG(info.st_mode)) state += "/" + read_file(entry.path());
    tree[fs::relative(entry.path(), root).native()] = state;
  }
  return tree;
}

// Every message gets the same role, so one list is a prefix of another exactly when its texts are.
// ConversationsMergeByTheirMessages relies on this.
std::string conversation(const std::string& id, const std::vector<std::string>& messages,
                         const std::string& name = "chat") {
  json record = {{"id", id}, {"name", name}, {"messages", json::array()}};
  for (const auto& text : messages) record["messages"].push_back({{"role", "user"}, {"content", text}});
  return record.dump();
}

// Takes conversations already in JSON form. extra is spliced in before "conversations", so it must
// end with a comma. The version, principal and project are fixed, which lets two stores made here
// pass the identity check against each other.
std::string store(const std::vector<std::string>& conversations, const std::string& extra = "") {
  std::string text = R"({"version": 7, "principal": "ana@example.org", "project": "p1", )";
  text += extra;
  text += R"("conversations": [)";
  for (std::size_t i = 0; i < conversations.size(); ++i) {
    text += (i ? ", " : "") + conversations[i];
  }
  return text + "]}";
}

// Gives each test a fresh profile with two possible legacy sources, app_local_ and packaged_, and
// the storage itself under .kavro. A test lays out files with legacy() and current(), runs the
// migration with start(), then reads the result through stored() or snapshot().
class Migration : public ::testing::Test {
 protected:
  void SetUp() override {
    // Resolves any links in the temporary path first, so the links in the profile are those a test
    // makes.
    base_ = fs::canonical(dir_.path());
    home_ = base_ / "home";
    app_local_ = home_ / ".local/share/com.tarnosk.kavro.desktop.r41/private-r8";
    // Left uncreated: a test that wants this second source makes it through legacy().
    packaged_ = home_ / "AppData/Local/Packages" / kLegacyHostPackageFolder /
                "LocalCache/Local/com.tarnosk.kavro.desktop.r41/private-r8";
    fs::create_directories(app_local_);  // set-up creates it before every open
  }

  // Goes through the same call as start-up, with home pointing into the temporary profile. The
  // result must stay alive for as long as the storage is to be held.
  std::expected<PrivateStorage, std::string> open() {
    common::ProfileEnvironment env;
    env.home = home_.native();
    return private_root_from_user_profile(app_local_, env);
  }
  // Opens, and closes again at once; the error text, or "" on success.
  std::string start() {
    // The storage is closed on return, so a test can call start() again and get a true second
    // start.
    auto storage = open();
    return storage ? std::string() : storage.error();
  }

  fs::path storage() const { return home_ / ".kavro/private-r8"; }
  // Creates missing parent folders first. It works for any folder, so the tests also use it for
  // files outside the profile.
  void legacy(const fs::path& folder, const std::string& name, const std::string& bytes) {
    fs::create_directories((folder / name).parent_path());
    write_file(folder / name, bytes);
  }
  // May run before the first open, since it creates the storage folder when that is missing.
  void current(const std::string& name, const std::string& bytes) { legacy(storage(), name, bytes); }
  // Throws when the file is not JSON, which fails the test.
  json stored(const std::string& name) { return json::parse(read_file(storage() / name)); }

  // Owns the temporary tree that the paths below point into.
  TempDir dir_;
  fs::path base_;
  fs::path home_;
  // Plays two parts: the folder handed to the open, and the first legacy source.
  fs::path app_local_;
  fs::path packaged_;
};

// Covers an empty profile first, then sources that hold other legacy files but no gateway-r7.json.
TEST_F(Migration, NothingToMigrateWritesNothing) {
  ASSERT_EQ(start(), "");
  EXPECT_EQ(snapshot(storage()).size(), 1u);  // writer.lock only

  // A legacy folder without a conversation store is ignored entirely.
  legacy(app_local_, "agent-r7.json", R"({"operations": []})");
  legacy(app_local_, "reports/a.md", "# A");
  legacy(packaged_, "checkpoints-r7/c", "c");
  // writer.lock is part of this snapshot, so the next open must reuse it without changing its
  // inode, size or times.
  const auto before = snapshot(storage());
  ASSERT_EQ(start(), "");
  EXPECT_EQ(snapshot(storage()), before);
  // A source without a store is not even locked.
  EXPECT_FALSE(fs::exists(app_local_ / "writer.lock"));
}

// Follows one full import from a single source: merged files, copied folders, backups, receipt and
// permissions. The second start then has to find its work done from what the first one left.
TEST_F(Migration, FirstImportThenASecondStartWritesNothing) {
  // Spacing, key order and 1.50 all differ from the compact form, so the stored file and the
  // unchanged backup cannot be mistaken for each other.
  const std::string gateway =
      "{\n  \"version\": 7, \"principal\": \"ana@example.org\", \"project\": \"p1\",\n"
      "  \"selected\": \"c1\", \"retain\": true, \"price\": 1.50, \"big\": -3,\n"
      "  \"conversations\": [{\"name\": \"Uno\", \"id\": \"c1\", \"messages\": []}]\n}\n";
  const std::string agent = R"({"operations": [{"id": "op-1", "status": "COMPLETED"}], "events": []})";
  const std::string references = R"([{"id": "r1", "sha256": "ab", "conversation": "c1"}])";
  legacy(app_local_, "gateway-r7.json", gateway);
  legacy(app_local_, "agent-r7.json", agent);
  legacy(app_local_, "attachment-references-r8.json", references);
  legacy(app_local_, "reports/research-x.md", "# X");
  // Four folders below reports is the deepest layout accepted; RefusalsChangeNothing has the case
  // with five.
  legacy(app_local_, "reports/deep/er/still/ok/file.md", "depth 4");
  legacy(app_local_, "checkpoints-r7/op-1/before.txt", "old");
  const auto legacy_before = snapshot(app_local_);

  // Under this mask ordinary creation would give files 0644 and folders 0755, so the 0600 and 0700
  // checks below cannot pass by luck of the caller's mask.
  const mode_t old_mask = ::umask(022);
  ASSERT_EQ(start(), "");
  ::umask(old_mask);

  // Re-serialised compactly with keys in byte order; numbers in the reader's own form.
  EXPECT_EQ(read_file(storage() / "gateway-r7.json"),
            R"({"big":-3,"conversations":[{"id":"c1","messages":[],"name":"Uno"}],)"
            R"("price":1.5,"principal":"ana@example.org","project":"p1","retain":true,)"
            R"("selected":"c1","version":7})");
  EXPECT_EQ(read_file(storage() / "agent-r7.json"),
            R"({"events":[],"operations":[{"id":"op-1","status":"COMPLETED"}]})");
  EXPECT_EQ(read_file(storage() / "attachment-references-r8.json"),
            R"([{"conversation":"c1","id":"r1","sha256":"ab"}])");
  EXPECT_EQ(read_file(storage() / "reports/research-x.md"), "# X");
  EXPECT_EQ(read_file(storage() / "reports/deep/er/still/ok/file.md"), "depth 4");
  EXPECT_EQ(read_file(storage() / "checkpoints-r7/op-1/before.txt"), "old");

  // Unchanged backups, and the receipt in import order.
  const std::string g = common::sha256_hex(gateway);
  // The digests are taken over the source bytes as they lay in the legacy folder, not over the
  // re-serialised text.
  const std::string a = common::sha256_hex(agent);
  const std::string r = common::sha256_hex(references);
  // A backup's name holds the file name and the digest of its content, so a later version of the
  // same file gets a backup of its own.
  EXPECT_EQ(read_file(storage() / "migration-backups" / ("gateway-r7.json-" + g + ".json")), gateway);
  EXPECT_EQ(read_file(storage() / "migration-backups" / ("agent-r7.json-" + a + ".json")), agent);
  EXPECT_EQ(read_file(storage() / "migration-backups" /
                      ("attachment-references-r8.json-" + r + ".json")),
            references);
  // The receipt lists the three JSON files; the copied reports and checkpoints have no entry.
  EXPECT_EQ(read_file(storage() / "migration-r35.json"),
            R"({"execution_grants_restored":false,"imports":[)"
            R"({"file":"gateway-r7.json","source_sha256":")" + g + R"("},)"
            R"({"file":"agent-r7.json","source_sha256":")" + a + R"("},)"
            R"({"file":"attachment-references-r8.json","source_sha256":")" + r + R"("}],)"
            R"("status":"LOCAL_HISTORY_MERGED_SOURCES_PRESERVED"})");
  EXPECT_EQ(permission_bits(storage() / "gateway-r7.json"), 0600u);
  EXPECT_EQ(permission_bits(storage() / "migration-backups"), 0700u);
  EXPECT_EQ(permission_bits(storage() / "reports/deep"), 0700u);

  // The legacy folder only gained its lock file; no temporary file was left anywhere.
  auto legacy_after = snapshot(app_local_);
  // erase returns the number of entries removed, so this also demands that the lock file was made.
  EXPECT_TRUE(legacy_after.erase("writer.lock"));
  EXPECT_EQ(legacy_after, legacy_before);
  for (const auto& [name, state] : snapshot(storage())) {
    EXPECT_EQ(name.find(".migration-"), std::string::npos) << name;
  }

  // Taken after the import, so a rewrite of any stored file, the receipt included, would show as a
  // new inode or time.
  const auto after_first = snapshot(storage());
  ASSERT_EQ(start(), "");
  EXPECT_EQ(snapshot(storage()), after_first);
}

// Puts every outcome for a conversation into one merge: extended by legacy, ahead of legacy,
// equal, current alone and legacy alone.
TEST_F(Migration, ConversationsMergeByTheirMessages) {
  current("gateway-r7.json",
          store({conversation("extended", {"a"}), conversation("prefix", {"a", "b"}, "current"),
                 conversation("equal", {"a", "b"}, "renamed since"), conversation("only-current", {})},
                R"("chat_metadata": {"extended": {"archived": true}}, )"));
  // The legacy order differs from the current one on purpose: the result must keep the current
  // order and append "new" at the end.
  legacy(app_local_, "gateway-r7.json",
         store({conversation("prefix", {"a"}, "legacy"), conversation("extended", {"a", "b", "c"}, "legacy"),
                conversation("equal", {"a", "b"}, "old name"), conversation("new", {"x"})},
               R"("chat_metadata": {"extended": {"archived": false}, "new": {"pinned": 1}}, )"));
  ASSERT_EQ(start(), "");

  const json merged = stored("gateway-r7.json");
  const json& conversations = merged["conversations"];
  // Four current conversations plus the one that legacy alone has.
  ASSERT_EQ(conversations.size(), 5u);
  // The legacy record replaces one whose messages it extends, at the same place.
  EXPECT_EQ(conversations[0], json::parse(conversation("extended", {"a", "b", "c"}, "legacy")));
  // A legacy strict prefix leaves the current record; so do equal message lists, keeping what
  // changed since (here the name).
  EXPECT_EQ(conversations[1], json::parse(conversation("prefix", {"a", "b"}, "current")));
  EXPECT_EQ(conversations[2], json::parse(conversation("equal", {"a", "b"}, "renamed since")));
  EXPECT_EQ(conversations[3]["id"], "only-current");
  EXPECT_EQ(conversations[4], json::parse(conversation("new", {"x"})));
  // Metadata merges by key and the current value wins. For "extended" this holds even though its
  // conversation came from legacy, so archived stays true.
  EXPECT_EQ(merged["chat_metadata"],
            json::parse(R"({"extended": {"archived": true}, "new": {"pinned": 1}})"));
}

// Operations are matched by id and events by event_id; on a match the current record stays as it
// is. A list the current journal lacks, here missions, is taken over, and mode survives because
// legacy has no say in it.
TEST_F(Migration, JournalsAndReferencesMergeById) {
  current("agent-r7.json",
          R"({"mode": "Manual", "operations": [{"id": "op-1", "status": "PENDING"}],)"
          R"( "events": [{"event_id": "e1", "n": 1}]})");
  // An empty store is enough to make the folder count as a source; without it the journal would be
  // ignored.
  legacy(app_local_, "gateway-r7.json", store({}));
  legacy(app_local_, "agent-r7.json",
         R"({"operations": [{"id": "op-1", "status": "COMPLETED"}, {"id": "op-2"}],)"
         R"( "missions": [{"id": "m1"}], "events": [{"event_id": "e1", "n": 2}, {"event_id": "e2"}]})");
  // r1 has the same digest on both sides, so the differing n is no conflict and the current 1
  // stays. A differing digest is refused, as RefusalsChangeNothing shows.
  current("attachment-references-r8.json", R"([{"id": "r1", "sha256": "aa", "conversation": "c", "n": 1}])");
  legacy(app_local_, "attachment-references-r8.json",
         R"([{"id": "r1", "sha256": "aa", "conversation": "c", "n": 2}, {"id": "r2", "sha256": "bb"}])");
  ASSERT_EQ(start(), "");

  EXPECT_EQ(stored("agent-r7.json"),
            json::parse(R"({"mode": "Manual", "operations": [{"id": "op-1", "status": "PENDING"},)"
                        R"( {"id": "op-2"}], "missions": [{"id": "m1"}],)"
                        R"( "events": [{"event_id": "e1", "n": 1}, {"event_id": "e2"}]})"));
  EXPECT_EQ(stored("attachment-references-r8.json"),
            json::parse(R"([{"id": "r1", "sha256": "aa", "conversation": "c", "n": 1},)"
                        R"( {"id": "r2", "sha256": "bb"}])"));
}

// An import is recognised by its file name and content, not by its folder, so the same bytes in
// the second source add no entry and no backup.
TEST_F(Migration, BothSourcesWithOneStoreImportItOnce) {
  const std::string gateway = store({conversation("c1", {"hola"})});
  legacy(app_local_, "gateway-r7.json", gateway);
  legacy(packaged_, "gateway-r7.json", gateway);
  legacy(packaged_, "reports/only-here.md", "skipped: nothing of this source was imported");
  ASSERT_EQ(start(), "");
  const json receipt = stored("migration-r35.json");
  ASSERT_EQ(receipt["imports"].size(), 1u);
  EXPECT_EQ(std::distance(fs::directory_iterator(storage() / "migration-backups"), {}), 1);
  // A source that imported nothing does not get its folders copied either.
  EXPECT_FALSE(fs::exists(storage() / "reports"));
  EXPECT_TRUE(fs::exists(packaged_ / "writer.lock"));  // visited and locked, then skipped
}

// The receipt remembers digests, so new bytes under the same name count as a new import.
TEST_F(Migration, AChangedLegacyFileIsImportedAgain) {
  legacy(app_local_, "gateway-r7.json", store({conversation("c1", {"a"})}));
  ASSERT_EQ(start(), "");
  // The list ["a", "b"] extends the stored ["a"], so the merge takes the legacy record and ends
  // with two messages.
  const std::string changed = store({conversation("c1", {"a", "b"})});
  legacy(app_local_, "gateway-r7.json", changed);
  ASSERT_EQ(start(), "");
  EXPECT_EQ(stored("gateway-r7.json")["conversations"][0]["messages"].size(), 2u);
  const json receipt = stored("migration-r35.json");
  ASSERT_EQ(receipt["imports"].size(), 2u);
  // The new entry goes after the earlier one, which stays in the receipt.
  EXPECT_EQ(receipt["imports"][1]["source_sha256"], common::sha256_hex(changed));
  EXPECT_EQ(std::distance(fs::directory_iterator(storage() / "migration-backups"), {}), 2);
}

// A copied file that is already there is compared by content: the same bytes pass, different bytes
// stop the open and the stored file stays.
TEST_F(Migration, CopiedFilesKeepWhatTheStorageHolds) {
  legacy(app_local_, "gateway-r7.json", store({}));
  legacy(app_local_, "reports/same.md", "same");
  current("reports/same.md", "same");
  const auto before = snapshot(storage() / "reports");
  ASSERT_EQ(start(), "");
  EXPECT_EQ(snapshot(storage() / "reports"), before);  // identical: accepted, not rewritten

  // The store must change as well: with the old digest the source would count as imported and its
  // reports would be skipped.
  legacy(app_local_, "gateway-r7.json", store({conversation("c", {})}));
  legacy(app_local_, "reports/other.md", "legacy text");
  current("reports/other.md", "current text");
  EXPECT_EQ(start(), "KAVRO_MIGRATION_FILE_CONFLICT_PRESERVED");
  EXPECT_EQ(read_file(storage() / "reports/other.md"), "current text");
}

// The legacy name leads back to the storage's own store, so there is nothing to import. This
// differs from a link to elsewhere, which is refused.
TEST_F(Migration, ALinkIntoTheStorageItselfIsSkipped) {
  // The first start makes writer.lock, so the snapshots before and after can be compared whole.
  ASSERT_EQ(start(), "");
  current("gateway-r7.json", store({}));
  fs::create_symlink(storage() / "gateway-r7.json", app_local_ / "gateway-r7.json");
  const auto before = snapshot(storage());
  ASSERT_EQ(start(), "");
  EXPECT_EQ(snapshot(storage()), before);
}

// A lock on a legacy folder's writer.lock means a build that still uses the folder, and the open
// must not read its files meanwhile.
TEST_F(Migration, AnEarlierBuildStillRunningFailsTheOpen) {
  legacy(packaged_, "gateway-r7.json", store({}));
  legacy(packaged_, "writer.lock", "");
  const int held = ::open((packaged_ / "writer.lock").c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(held, 0);
  // flock belongs to the open file description, so this one conflicts with the migration's own
  // even inside a single process.
  ASSERT_EQ(::flock(held, LOCK_EX | LOCK_NB), 0);
  EXPECT_EQ(start(), "PRIVATE_STORAGE_WRITER_ALREADY_ACTIVE_OR_UNAVAILABLE");
  ::close(held);
  // Closing the descriptor released the lock, so the same profile now opens and is imported.
  EXPECT_EQ(start(), "");
  EXPECT_TRUE(fs::exists(storage() / "gateway-r7.json"));
}

// Every refusal fails the open and, because merges and plans come before any write, leaves the
// storage folder exactly as it was.
TEST_F(Migration, RefusalsChangeNothing) {
  // Lies beside home, so a link to it leaves the profile.
  const fs::path outside = base_ / "outside";
  const std::string good = store({conversation("c1", {"a"})});
  // The lambdas hold references to the fixture's paths and run inside the loop below, after the
  // profile has been emptied for their case.
  const struct {
    const char* name;
    std::function<void()> arrange;
    std::string expected;
  } cases[] = {
      {"receipt imports an object",
       [&] { current("migration-r35.json", R"({"imports": {}})"); legacy(app_local_, "gateway-r7.json", good); },
       "KAVRO_MIGRATION_RECEIPT_INVALID"},
      {"receipt not JSON", [&] { current("migration-r35.json", "imports"); },
       "KAVRO_MIGRATION_RECEIPT_INVALID"},
      {"receipt over 1 MiB",
       [&] { current("migration-r35.json", R"({"imports": [], "pad": ")" + std::string(1 << 20, 'x') + "\"}"); },
       "KAVRO_MIGRATION_LIMIT"},
      {"legacy store not JSON", [&] { legacy(app_local_, "gateway-r7.json", "{\"version\": "); },
       "KAVRO_LEGACY_JSON_INVALID"},
      {"legacy store nested too deep",
       [&] { legacy(app_local_, "gateway-r7.json", std::string(200, '[') + std::string(200, ']')); },
       "KAVRO_LEGACY_JSON_INVALID"},
      {"legacy store with a byte-order mark",
       [&] { legacy(app_local_, "gateway-r7.json", "\xEF\xBB\xBF" + good); }, "KAVRO_LEGACY_JSON_INVALID"},
      {"current store not JSON",
       [&] { current("gateway-r7.json", "{]"); legacy(app_local_, "gateway-r7.json", good); },
       "KAVRO_CURRENT_JSON_INVALID"},
      {"current journal not an object",
       [&] {
         // Valid JSON, but an array: a journal has to be an object, and the error is the same as
         // for broken text.
         current("agent-r7.json", "[1]");
         legacy(app_local_, "gateway-r7.json", good);
         legacy(app_local_, "agent-r7.json", "{}");
       },
       "KAVRO_CURRENT_JSON_INVALID"},
      {"another principal",
       [&] {
         current("gateway-r7.json", good);
         std::string other = good;
         // Swaps four bytes, so the principal is the one thing in which the stores differ.
         other.replace(other.find("ana@"), 4, "eva@");
         legacy(app_local_, "gateway-r7.json", other);
       },
       "KAVRO_HISTORY_IDENTITY_MISMATCH"},
      {"a version only one side has",
       [&] {
         // The current store lacks version, principal and project. A field missing on one side
         // counts as a mismatch, not as a blank to fill in.
         current("gateway-r7.json", R"({"conversations": []})");
         legacy(app_local_, "gateway-r7.json", good);
       },
       "KAVRO_HISTORY_IDENTITY_MISMATCH"},
      {"a version of another number kind",
       [&] {
         // 7.0 equals 7 for nlohmann's ==, so the identity check must look at the number's kind as
         // well.
         current("gateway-r7.json", R"({"version": 7.0, "principal": "ana@example.org", "project": "p1"})");
         legacy(app_local_, "gateway-r7.json", good);
       },
       "KAVRO_HISTORY_IDENTITY_MISMATCH"},
      {"legacy conversation without a text id",
       [&] { legacy(app_local_, "gateway-r7.json", store({R"({"id": 5, "messages": []})"})); current("gateway-r7.json", good); },
       "KAVRO_MIGRATION_RECORD_ID_REQUIRED"},
      {"legacy operation without an id",
       [&] {
         legacy(app_local_, "gateway-r7.json", good);
         legacy(app_local_, "agent-r7.json", R"({"operations": [{"status": "PENDING"}]})");
         current("agent-r7.json", "{}");
       },
       "KAVRO_MIGRATION_RECORD_ID_REQUIRED"},
      {"differing conversation without messages",
       [&] {
         // Both sides have c1 but the current one has no message list, so there is nothing to
         // decide the winner by.
         current("gateway-r7.json", store({R"({"id": "c1", "name": "x"})"}));
         legacy(app_local_, "gateway-r7.json", good);
       },
       "KAVRO_HISTORY_INVALID"},
      {"diverging message lists",
       [&] {
         // The lists share "a" and then part, so neither is a prefix of the other and picking one
         // would lose a message.
         current("gateway-r7.json", store({conversation("c1", {"a", "b"})}));
         legacy(app_local_, "gateway-r7.json", store({conversation("c1", {"a", "c"})}));
       },
       "KAVRO_HISTORY_CONFLICT_SOURCE_PRESERVED"},
      {"reference without a text id",
       [&] {
         // The record has a digest but no id, and references are matched by id.
         legacy(app_local_, "gateway-r7.json", good);
         current("attachment-references-r8.json", "[]");
         legacy(app_local_, "attachment-references-r8.json", R"([{"sha256": "aa"}])");
       },
       "KAVRO_REFERENCE_ID_REQUIRED"},
      {"reference with another digest",
       [&] {
         // One id with two digests would stand for two different contents, so neither side is
         // chosen.
         legacy(app_local_, "gateway-r7.json", good);
         current("attachment-references-r8.json", R"([{"id": "r", "sha256": "aa"}])");
         legacy(app_local_, "attachment-references-r8.json", R"([{"id": "r", "sha256": "bb"}])");
       },
       "KAVRO_REFERENCE_MIGRATION_CONFLICT_SOURCES_PRESERVED"},
      {"reference registry not an array",
       [&] {
         legacy(app_local_, "gateway-r7.json", good);
         current("attachment-references-r8.json", "[]");
         legacy(app_local_, "attachment-references-r8.json", "{}");
       },
       "KAVRO_REFERENCE_MIGRATION_CONFLICT_SOURCES_PRESERVED"},
      {"legacy store is a folder",
       [&] { fs::create_directories(app_local_ / "gateway-r7.json"); }, "KAVRO_MIGRATION_READ_FAILED"},
      {"legacy journal is a link",
       [&] {
         // The link's target is a valid journal; it is refused for being a link.
         legacy(app_local_, "gateway-r7.json", good);
         legacy(outside, "agent-r7.json", "{}");
         fs::create_symlink(outside / "agent-r7.json", app_local_ / "agent-r7.json");
       },
       "KAVRO_MIGRATION_LINK_DENIED"},
      {"legacy journal with a second hard link",
       [&] {
         // The extra name raises the file's link count to 2, which is enough for a refusal
         // although the journal itself is fine.
         legacy(app_local_, "gateway-r7.json", good);
         legacy(app_local_, "agent-r7.json", "{}");
         fs::create_directories(outside);
         fs::create_hard_link(app_local_ / "agent-r7.json", outside / "second");
       },
       "Archivo con enlaces múltiples bloqueado"},
      {"a link inside the legacy reports",
       [&] {
         // One link among the reports stops the whole run: a.md, an ordinary file, must not be
         // copied either.
         legacy(app_local_, "gateway-r7.json", good);
         legacy(outside, "secret.txt", "s");
         legacy(app_local_, "reports/a.md", "a");
         fs::create_symlink(outside / "secret.txt", app_local_ / "reports/b.md");
       },
       "KAVRO_MIGRATION_LINK_DENIED"},
      {"legacy reports is a link",
       [&] {
         // Here the top folder is the link, which gives the directory error instead of the one for
         // a link inside it.
         legacy(app_local_, "gateway-r7.json", good);
         legacy(outside, "r/a.md", "a");
         fs::create_directory_symlink(outside / "r", app_local_ / "reports");
       },
       "KAVRO_MIGRATION_DIRECTORY_DENIED"},
      {"the storage's reports is a link",
       [&] {
         // This link is on the target side: following it would write the reports outside the
         // storage.
         legacy(app_local_, "gateway-r7.json", good);
         legacy(app_local_, "reports/a.md", "a");
         fs::create_directories(outside);
         fs::create_directory_symlink(outside, storage() / "reports");
       },
       "KAVRO_MIGRATION_DIRECTORY_DENIED"},
      {"legacy folders five levels deep",
       [&] {
         // Five folders below checkpoints-r7, one more than the first import test gets through.
         legacy(app_local_, "gateway-r7.json", good);
         legacy(app_local_, "checkpoints-r7/1/2/3/4/5/f", "too deep");
       },
       "KAVRO_MIGRATION_DIRECTORY_DENIED"},
      {"more than 3,001 legacy files",
       [&] {
         // The loop makes files 0 to 3001, which is 3,002 in number and so one over the limit.
         legacy(app_local_, "gateway-r7.json", good);
         fs::create_directories(app_local_ / "reports");
         for (int i = 0; i < 3'002; ++i) write_file(app_local_ / "reports" / std::to_string(i), "");
       },
       "KAVRO_MIGRATION_FILE_LIMIT"},
      {"two legacy files for one target",
       [&] {
         legacy(app_local_, "gateway-r7.json", good);
         legacy(app_local_, "reports/a.md", "first");
         // A store with another conversation gives this source a digest of its own. With the same
         // store it would be skipped and its a.md never compared.
         legacy(packaged_, "gateway-r7.json", store({conversation("c2", {})}));
         legacy(packaged_, "reports/a.md", "second");
       },
       "KAVRO_MIGRATION_SOURCE_CONFLICT_PRESERVED"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Every case starts from a bare profile, so nothing carries over from the one before.
    fs::remove_all(home_);
    fs::remove_all(outside);
    fs::create_directories(app_local_);
    // Made ahead of the arrangement because one case puts a link straight into the storage folder.
    fs::create_directories(storage());
    c.arrange();
    const auto before = snapshot(storage());
    EXPECT_EQ(start(), c.expected);
    auto after = snapshot(storage());
    // The lock file is the one difference allowed, since the open itself may create it.
    after.erase("writer.lock");
    EXPECT_EQ(after, [&] { auto b = before; b.erase("writer.lock"); return b; }());
  }
}

// Failures while writing keep what was written so far; once the cause is gone the next start
// completes the same run.
TEST_F(Migration, AFailedWriteIsCompletedByTheNextStart) {
  legacy(app_local_, "gateway-r7.json", store({conversation("c1", {"a"})}));
  legacy(app_local_, "reports/a.md", "a");
  // A plain file under the folder's name makes creating the folder fail at the writing stage,
  // after the merges and plans have passed.
  current("reports", "a file in the way");
  EXPECT_EQ(start(), "KAVRO_MIGRATION_DIRECTORY_FAILED");

  fs::remove(storage() / "reports");
  // Moves the obstacle one stage on: the copies can now go through and the backup folder cannot be
  // made.
  current("migration-backups", "a file in the way");
  EXPECT_EQ(start(), "KAVRO_BACKUP_FAILED");
  EXPECT_EQ(read_file(storage() / "reports/a.md"), "a");  // the copy came first and stays
  EXPECT_FALSE(fs::exists(storage() / "gateway-r7.json"));
  // The missing receipt is what makes the next start do the import again.
  EXPECT_FALSE(fs::exists(storage() / "migration-r35.json"));

  fs::remove(storage() / "migration-backups");
  ASSERT_EQ(start(), "");
  // The copy left by the failed run has the same bytes as its source, so it is accepted and causes
  // no conflict.
  EXPECT_EQ(read_file(storage() / "reports/a.md"), "a");
  EXPECT_EQ(stored("migration-r35.json")["imports"].size(), 1u);
}

// The files of an import are written side by side and put in place in order: when one of them
// fails, those before it stand, and neither those after it nor any temporary file are left.
TEST_F(Migration, AFailedFileLeavesThoseBeforeItAndNothingAfterIt) {
  // Already compact with its keys in order, so the stored file must equal these bytes exactly, and
  // the same string serves for its backup.
  const std::string agent = R"({"operations":[]})";
  const std::string gateway = store({conversation("c1", {"a"})});
  legacy(app_local_, "agent-r7.json", agent);
  legacy(app_local_, "gateway-r7.json", gateway);
  // In order: agent-r7.json, gateway-r7.json, then their backups; the agent's backup is refused.
  const fs::path backups = storage() / "migration-backups";
  const fs::path agent_backup = backups / ("agent-r7.json-" + common::sha256_hex(agent) + ".json");
  const fs::path gateway_backup = backups / ("gateway-r7.json-" + common::sha256_hex(gateway) + ".json");
  // An empty folder under the backup's exact name blocks that one file, while the backup folder
  // around it is usable.
  fs::create_directories(agent_backup);

  EXPECT_EQ(start(), "KAVRO_MIGRATION_READ_FAILED");
  EXPECT_EQ(read_file(storage() / "agent-r7.json"), agent);
  // Both stores are put in place before the first backup, so the gateway's store stands although
  // its own backup is missing.
  EXPECT_TRUE(fs::exists(storage() / "gateway-r7.json"));
  EXPECT_FALSE(fs::exists(gateway_backup));
  // The receipt comes last, so a run that broke off is not taken for a finished one.
  EXPECT_FALSE(fs::exists(storage() / "migration-r35.json"));
  for (const auto& [name, state] : snapshot(storage())) {
    EXPECT_EQ(name.find(".migration-"), std::string::npos) << name;
  }

  // The folder is empty, so remove is enough to clear the name.
  fs::remove(agent_backup);
  ASSERT_EQ(start(), "");
  EXPECT_EQ(read_file(agent_backup), agent);
  EXPECT_EQ(read_file(gateway_backup), gateway);
  // The retry finds both stores in place with equal content and still records both imports.
  EXPECT_EQ(stored("migration-r35.json")["imports"].size(), 2u);
}

// Compares paths as text and needs no folder on disk. The first entry is the given folder
// unchanged, and the second is built from the home folder; the order matters to callers that go
// through the sources in turn.
TEST(LegacyFolders, AppDataFolderFirstThenThePackagedHostsCopy) {
  const auto folders = legacy_state_folders("/data/app/private-r8", "/home/ana");
  ASSERT_EQ(folders.size(), 2u);
  EXPECT_EQ(folders[0], "/data/app/private-r8");
  EXPECT_EQ(folders[1].native(), std::string("/home/ana/AppData/Local/Packages/") +
                                     kLegacyHostPackageFolder +
                                     "/LocalCache/Local/com.tarnosk.kavro.desktop.r41/private-r8");
}

}  // namespace
}  // namespace kavro::private_storage
