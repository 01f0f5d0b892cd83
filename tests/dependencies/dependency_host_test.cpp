// The dependency cache through the real command host (build/kavro-host), run as the sandbox user
// (UID 1000) in a fresh home, as the window drives it: locked dependencies fetched from loopback
// registries into the cache and installed offline, the cache pruned, bad lockfiles and archives
// refused, and a chat turn whose model fetches and runs.
#include "dependencies/registry_fake.hpp"
#include "execution/sandbox_host_fixture.hpp"
#include "execution/sandbox_user.hpp"
#include "host/consented_chat.hpp"
#include "host/host_client.hpp"
#include "peers/cloud_fake.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>

#include <cstdint>
#include <filesystem>
#include <set>

#include "vertex/connection/configured_identity.hpp"

namespace kavro::dependencies {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::HostOptions;
using testing::HostSession;
using testing::RegistryFake;
using testing::sandbox_host::entries;
using testing::sandbox_host::own_tree;
using testing::sandbox_host::proposal;
using testing::sandbox_host::request;

// Adds a fake registry to the sandbox host fixture. A test first serves archives and writes
// lockfiles, then opens the host and sends it fetches and runs, and at the end compares the
// replies, the cache on disk and the requests the registry received.
class RootlessDependencyTest : public testing::sandbox_host::SandboxHostTest {
 protected:
  void SetUp() override {
    SandboxHostTest::SetUp();
    // A skip in the base SetUp only returns from that function, so it must be checked here before
    // the registry is started.
    if (IsSkipped()) return;
    registry_ = std::make_unique<RegistryFake>();
  }
  // The registry's host map is handed to the host, so lockfiles can name the official registries
  // while the requests reach the fake.
  std::unique_ptr<HostSession> open_with_registries() { return open(json{{"hosts", registry_->hosts()}}); }
  // The names in the cache folder; comparing two such sets shows whether an operation added or
  // removed an entry, not whether a file inside one changed.
  std::set<std::string> cache() const { return entries(home_->cache()); }

  std::unique_ptr<RegistryFake> registry_;
};

// Follows one package through the whole cycle: a run before any fetch fails, the fetch downloads
// it, a second fetch with the same lock only verifies the cache, and a run then installs from it.
// The registry's request count shows when the network was used.
TEST_F(RootlessDependencyTest, NpmPackagesAreFetchedOnceAndInstalledOffline) {
  // The link member is there to be left out: the archive is still installed, and the run reports
  // it as 1 under skipped_non_regular_members.
  const auto tarball = testing::make_archive(
      "tgz", json::array({{{"name", "package/package.json"}, {"text", R"({"name":"left-pad","main":"index.js"})"}},
                          {{"name", "package/index.js"},
                           {"text", "module.exports = (s, n, c) => String(s).padStart(n, c);\n"}},
                          {{"name", "package/link"}, {"link", "/etc/passwd"}}}));
  registry_->serve("/left-pad/-/left-pad-1.3.0.tgz", tarball.bytes);
  // The entry with the empty name is the project itself; it is not fetched, so the receipt counts
  // 1 package.
  const json lock = {{"name", "app"},
                     {"lockfileVersion", 3},
                     {"packages",
                      {{"", {{"name", "app"}}},
                       {"node_modules/left-pad",
                        {{"version", "1.3.0"},
                         {"resolved", "https://registry.npmjs.org/left-pad/-/left-pad-1.3.0.tgz"},
                         {"integrity", tarball.integrity}}}}}};
  write("package-lock.json", lock.dump(2));
  // The same bytes as the lockfile above, so the fetch for this folder can find the cache made for
  // the first.
  write("sub/package-lock.json", lock.dump(2));
  write("main.js", "const pad = require('left-pad');\nconsole.log(pad('7', 3, '0'));\n");
  auto host = open_with_registries();

  // Running does not fetch by itself: the missing cache ends the run with a message that names the
  // operation to call and the lockfile.
  const std::string unfetched = error_of(run(*host, "node_script", "main.js"));
  EXPECT_TRUE(unfetched.starts_with("ROOTLESS_EXECUTION_FAILED exit=1: ")) << unfetched;
  EXPECT_NE(unfetched.find("DEPENDENCIES_NOT_FETCHED: run dependency_fetch for package-lock.json"), std::string::npos)
      << unfetched;

  const json first = fetch(*host, "npm", "");
  ASSERT_EQ(first["status"], "COMPLETED") << first.dump();
  const json& receipt = first["result"];
  EXPECT_EQ(receipt["status"], "FETCHED_AND_VERIFIED");
  EXPECT_EQ(receipt["lockfile"], "package-lock.json");
  EXPECT_EQ(receipt["packages"], 1);
  EXPECT_EQ(receipt["hosts"], json::array({"registry.npmjs.org"}));
  EXPECT_EQ(receipt["install_scripts_executed"], false);
  EXPECT_EQ(receipt["network_for_tests"], "NONE");
  // The lock carried an integrity value, so the expected hash came from there; the pip test shows
  // the other case, REGISTRY_METADATA.
  EXPECT_EQ(receipt["files"][0]["hash_source"], "LOCK");
  EXPECT_EQ(receipt["files"][0]["target"], "node_modules/left-pad");
  EXPECT_EQ(receipt["files"][0]["bytes"], tarball.bytes.size());
  EXPECT_EQ(receipt["acceptance"], "REAL_OFFICIAL_REGISTRY_FETCH_HASH_VERIFIED_NOT_FORMAL_CERTIFICATION");
  // The receipt gives the folder relative to the cache, and the archive's name relative to that
  // folder. The same receipt is stored beside the archive, whose bytes must be unchanged.
  const fs::path folder = home_->cache() / receipt["cache"].get<std::string>();
  EXPECT_EQ(json::parse(testing::read_file(folder / "receipt.json"))["status"], "FETCHED_AND_VERIFIED");
  EXPECT_EQ(testing::read_file(folder / receipt["files"][0]["file"].get<std::string>()), tarball.bytes);
  auto requests = registry_->peer().received();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].header("user-agent"), "KAVRO-dependency-fetch/1.0");

  // The same lock in a folder: found, reverified, nothing downloaded.
  const json again = fetch(*host, "npm", "sub");
  EXPECT_EQ(again["result"]["status"], "CACHE_REVERIFIED_NO_DOWNLOAD") << again.dump();
  EXPECT_EQ(again["result"]["lockfile"], "sub/package-lock.json");
  // Still the one request of the first fetch.
  EXPECT_EQ(registry_->peer().received().size(), 1u);

  const json ran = run(*host, "node_script", "main.js");
  ASSERT_EQ(ran["status"], "COMPLETED") << ran.dump();
  // "7" padded to three places with "0", which only works if the package's code was really loaded.
  EXPECT_NE(ran["result"]["stdout"].get<std::string>().find("007"), std::string::npos);
  // Compared as a whole object, so a field added to or removed from this report makes the test
  // fail. The lock's hash must be the one in the fetch receipt, which ties the run to that cache.
  EXPECT_EQ(ran["result"]["dependencies"],
            (json{{"ecosystem", "npm"}, {"installed", 1}, {"lock_sha256", receipt["lock_sha256"]},
                  {"reverified_against_lock", true}, {"skipped_non_regular_members", 1}}));
  EXPECT_EQ(ran["result"]["toolchain"]["dependency_cache"], (json{{"cache", receipt["cache"]}, {"read_only", true}}));
  EXPECT_EQ(host->finish(), 0);
}

// Covers two ecosystems with one host: a Python wheel whose hash is known only from the index, and
// a crate whose checksum stands in Cargo.lock. Each is fetched first and then used by a program
// that fails without it.
TEST_F(RootlessDependencyTest, PipWheelsAndCratesAreInstalledFromTheCache) {
  // A wheel chosen from the index's metadata (no hash in the lock): the source archive and the
  // wheel for another platform are passed over.
  const auto wheel = testing::make_archive(
      "zip", json::array({{{"name", "kavrodemo/__init__.py"}, {"text", "GREETING = 'hola desde la rueda'\n"}},
                          {{"name", "kavrodemo-1.0.dist-info/METADATA"}, {"text", "Name: kavrodemo\n"}}}));
  // The usable wheel comes last, so taking the first entry would fail. The two before it carry
  // made-up digests and their files are not served, so choosing either could not end in a
  // completed fetch.
  const json metadata = {
      {"urls",
       json::array({{{"packagetype", "sdist"}, {"filename", "kavrodemo-1.0.tar.gz"},
                     {"url", "https://files.pythonhosted.org/packages/kavrodemo-1.0.tar.gz"},
                     {"digests", {{"sha256", std::string(64, 'a')}}}},
                    {{"packagetype", "bdist_wheel"}, {"filename", "kavrodemo-1.0-cp39-cp39-win_amd64.whl"},
                     {"url", "https://files.pythonhosted.org/packages/kavrodemo-1.0-cp39-cp39-win_amd64.whl"},
                     {"digests", {{"sha256", std::string(64, 'b')}}}},
                    {{"packagetype", "bdist_wheel"}, {"filename", "kavrodemo-1.0-py3-none-any.whl"},
                     {"url", "https://files.pythonhosted.org/packages/kavrodemo-1.0-py3-none-any.whl"},
                     {"digests", {{"sha256", wheel.sha256}}}}})}};
  registry_->serve("/pypi/kavrodemo/1.0/json", metadata.dump());
  registry_->serve("/packages/kavrodemo-1.0-py3-none-any.whl", wheel.bytes);
  // Holds a comment line and a comment after the pin, both of which the parser has to ignore. No
  // hash is given, so it must come from the metadata.
  write("requirements.txt", "# pinned\nkavrodemo==1.0  # the demo\n");
  write("main.py", "import kavrodemo\nprint(kavrodemo.GREETING)\n");

  // A crate with a link among its members, vendored for an offline cargo build.
  const auto crate = testing::make_archive(
      "tgz", json::array({{{"name", "kavro-sum-0.1.0/Cargo.toml"},
                           {"text", "[package]\nname = \"kavro-sum\"\nversion = \"0.1.0\"\nedition = \"2021\"\n"}},
                          {{"name", "kavro-sum-0.1.0/src/lib.rs"},
                           {"text", "pub fn sum(a: u32, b: u32) -> u32 { a + b }\n"}},
                          {{"name", "kavro-sum-0.1.0/escape"}, {"link", "../../../../etc/passwd"}}}));
  registry_->serve("/crates/kavro-sum/kavro-sum-0.1.0.crate", crate.bytes);
  write("rust/Cargo.toml",
        "[package]\nname = \"app\"\nversion = \"0.1.0\"\nedition = \"2021\"\n\n[dependencies]\nkavro-sum = \"0.1.0\"\n");
  // The checksum is that of the crate just built. The app's own entry has no source, so although
  // it stands first, the first file of the receipt is kavro-sum.
  write("rust/Cargo.lock",
        "version = 3\n\n[[package]]\nname = \"app\"\nversion = \"0.1.0\"\ndependencies = [\n \"kavro-sum\",\n]\n\n"
        "[[package]]\nname = \"kavro-sum\"\nversion = \"0.1.0\"\n"
        "source = \"registry+https://github.com/rust-lang/crates.io-index\"\nchecksum = \"" + crate.sha256 + "\"\n");
  write("rust/src/lib.rs", "#[cfg(test)]\nmod tests {\n    #[test]\n    fn sums() { assert_eq!(kavro_sum::sum(2, 3), 5); }\n}\n");
  auto host = open_with_registries();

  const json pip = fetch(*host, "pip", "");
  ASSERT_EQ(pip["status"], "COMPLETED") << pip.dump();
  EXPECT_EQ(pip["result"]["files"][0]["hash_source"], "REGISTRY_METADATA");
  EXPECT_EQ(pip["result"]["files"][0]["filename"], "kavrodemo-1.0-py3-none-any.whl");
  EXPECT_EQ(pip["result"]["files"][0]["digest"], wheel.sha256);
  // Both hosts count: pypi.org for the metadata and files.pythonhosted.org for the wheel.
  EXPECT_EQ(pip["result"]["hosts"], json::array({"files.pythonhosted.org", "pypi.org"}));
  const json script = run(*host, "python_script", "main.py");
  ASSERT_EQ(script["status"], "COMPLETED") << script.dump();
  EXPECT_NE(script["result"]["stdout"].get<std::string>().find("hola desde la rueda"), std::string::npos);
  EXPECT_EQ(script["result"]["dependencies"]["installed"], 1);

  const json cargo = fetch(*host, "cargo", "rust");
  ASSERT_EQ(cargo["status"], "COMPLETED") << cargo.dump();
  EXPECT_EQ(cargo["result"]["files"][0]["target"], "kavro-sum-0.1.0");
  const json tests = run(*host, "cargo_test", "rust");
  ASSERT_EQ(tests["status"], "COMPLETED") << tests.dump();
  // The single test calls the crate's sum function, so one observed test shows that the crate was
  // compiled and linked offline.
  EXPECT_EQ(tests["result"]["test_count_observed"], 1);
  // The link that points out of the crate is dropped at install, and the remaining files are
  // enough to build.
  EXPECT_EQ(tests["result"]["dependencies"]["skipped_non_regular_members"], 1);
  EXPECT_EQ(host->finish(), 0);
}

// Tries a table of refused inputs, each in a folder of its own, and compares the cache's names
// after each one. It then fetches a valid package, alters its archive in the cache, and expects
// both a new fetch and a run to refuse it.
TEST_F(RootlessDependencyTest, BadLockfilesAndArchivesAreRefusedAndTheCacheIsUntouched) {
  const auto good = testing::make_archive(
      "tgz", json::array({{{"name", "package/index.js"}, {"text", "module.exports = 1;\n"}}}));
  const auto other = testing::make_archive(
      "tgz", json::array({{{"name", "package/index.js"}, {"text", "module.exports = 2;\n"}}}));
  registry_->serve("/good/-/good-1.0.0.tgz", good.bytes);
  // A valid archive with the wrong content: the lock for "swapped" carries the integrity of good,
  // so only the digest comparison can reject it.
  registry_->serve("/swapped/-/swapped-1.0.0.tgz", other.bytes);
  registry_->serve("/pypi/onlysource/1.0/json",
                   json{{"urls", json::array({{{"packagetype", "sdist"}, {"filename", "onlysource-1.0.tar.gz"},
                                               {"url", "https://files.pythonhosted.org/packages/o.tar.gz"},
                                               {"digests", {{"sha256", std::string(64, 'c')}}}}})}}
                       .dump());
  registry_->serve("/pypi/elsewhere/1.0/json",
                   json{{"urls", json::array({{{"packagetype", "bdist_wheel"},
                                               {"filename", "elsewhere-1.0-py3-none-any.whl"},
                                               {"url", "https://evil.example/elsewhere-1.0-py3-none-any.whl"},
                                               {"digests", {{"sha256", std::string(64, 'd')}}}}})}}
                       .dump());
  // Builds a lock with one package whose address follows from its name. The integrity is passed
  // separately so that it can disagree with the served archive, and the version can be lowered to
  // 1, which is refused.
  const auto npm_lock = [](const std::string& name, const std::string& integrity, json version = 3) {
    return json{{"lockfileVersion", version},
                {"packages",
                 {{"", json::object()},
                  {"node_modules/" + name,
                   {{"version", "1.0.0"},
                    {"resolved", "https://registry.npmjs.org/" + name + "/-/" + name + "-1.0.0.tgz"},
                    {"integrity", integrity}}}}}}
        .dump();
  };
  std::string pins;
  // One pin more than the limit of 300. None of these packages is served, so the count has to be
  // refused before the index is asked.
  for (int i = 0; i < 301; ++i) pins += "pkg" + std::to_string(i) + "==1.0\n";
  struct Case {
    std::string ecosystem;
    std::string file;
    std::string text;
    std::string error;  // the start of the failure, or the text it holds after "DEPENDENCY_FETCH_FAILED: "
  };
  const Case cases[] = {
      {"yarn", "", "", "DEPENDENCY_ECOSYSTEM_DENIED: usa cargo, npm o pip"},
      {"cargo", "Cargo.lock",
       "version = 3\n\n[[package]]\nname = \"gitdep\"\nversion = \"0.1.0\"\n"
       "source = \"git+https://example.org/gitdep#0123\"\n",
       "DEPENDENCY_SOURCE_NOT_ALLOWED: gitdep"},
      {"npm", "package-lock.json", npm_lock("good", good.integrity, 1), "NPM_LOCKFILE_VERSION_2_OR_3_REQUIRED"},
      {"pip", "requirements.txt", "requests>=2.0\n", "PIP_EXACT_PIN_REQUIRED: requests>=2.0"},
      {"pip", "requirements.txt", pins, "DEPENDENCY_COUNT_LIMIT_300"},
      {"pip", "requirements.txt", "onlysource==1.0\n", "PIP_NO_COMPATIBLE_WHEEL_FOR_LOCK (no source builds): onlysource"},
      {"pip", "requirements.txt", "elsewhere==1.0\n", "DEPENDENCY_HOST_DENIED: evil.example"},
      {"npm", "package-lock.json", npm_lock("swapped", good.integrity), "DEPENDENCY_DIGEST_MISMATCH: swapped"},
      {"npm", "package-lock.json", npm_lock("moved", good.integrity), "DEPENDENCY_REDIRECT_DENIED"},
  };
  auto redirect = peers::ScriptedAnswer::text(301, "text/plain", "");
  // The target is a file this registry serves, on the allowed host and with the hash the lock
  // expects. The fetch must still fail, so the redirect itself is what is refused.
  redirect.headers = {{"Location", "https://registry.npmjs.org/good/-/good-1.0.0.tgz"}};
  registry_->peer().enqueue_matching(
      "npm", [](const peers::ReceivedRequest& received) { return received.path == "/moved/-/moved-1.0.0.tgz"; },
      redirect);
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    // Folder number i belongs to case i. The yarn case gets an empty folder, since its ecosystem
    // is refused whatever the folder holds.
    fs::create_directories(project_ / ("bad" + std::to_string(i)));
    if (!cases[i].file.empty()) write("bad" + std::to_string(i) + "/" + cases[i].file, cases[i].text);
  }
  fs::create_directories(project_ / "empty");
  auto host = open_with_registries();
  const std::set<std::string> before = cache();
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const json done = fetch(*host, cases[i].ecosystem, "bad" + std::to_string(i));
    EXPECT_EQ(done["status"], "FAILED") << cases[i].error;
    const std::string error = error_of(done);
    // An unknown ecosystem is turned down with its own full message, while the other cases fail
    // during the fetch and carry the DEPENDENCY_FETCH_FAILED prefix.
    if (cases[i].ecosystem == "yarn") {
      EXPECT_EQ(error, cases[i].error);
    } else {
      EXPECT_TRUE(error.starts_with("DEPENDENCY_FETCH_FAILED: ")) << error;
      EXPECT_NE(error.find(cases[i].error), std::string::npos) << error;
    }
    // Checked after each case, so a leftover partial folder is blamed on the input that caused it.
    EXPECT_EQ(cache(), before) << cases[i].error;
  }
  const std::string missing = error_of(fetch(*host, "npm", "empty"));
  // Only the start and the end are compared; the reason inside the parentheses is left open.
  EXPECT_TRUE(missing.starts_with("LOCKFILE_REQUIRED: empty/package-lock.json no está disponible (")) << missing;
  EXPECT_TRUE(missing.ends_with("); no se resuelven dependencias sin archivo de bloqueo")) << missing;

  // A cached archive changed afterwards: the reuse refuses, and so does the install.
  write("package-lock.json", npm_lock("good", good.integrity));
  write("main.js", "console.log(require('good'));\n");
  // Here the project files are written after the host has been opened, unlike in the other tests
  // that use open_with_registries, so own_tree is called explicitly.
  own_tree(project_);
  const json fetched = fetch(*host, "npm", "");
  ASSERT_EQ(fetched["status"], "COMPLETED") << fetched.dump();
  const fs::path archive = home_->cache() / fetched["result"]["cache"].get<std::string>() /
                           fetched["result"]["files"][0]["file"].get<std::string>();
  // The replacement is itself a well-formed archive, so unpacking it would succeed; the refusals
  // below must come from comparing its hash.
  home_->file(archive, other.bytes);
  const std::set<std::string> cached = cache();
  EXPECT_NE(error_of(fetch(*host, "npm", "")).find("CACHED_DEPENDENCY_CHANGED: good"), std::string::npos);
  const std::string install = error_of(run(*host, "node_script", "main.js"));
  // The failure arises while the project is being prepared, hence ROOTLESS_PROJECT_FAILED, where a
  // run with nothing fetched gives ROOTLESS_EXECUTION_FAILED.
  EXPECT_TRUE(install.starts_with("ROOTLESS_PROJECT_FAILED exit=1: ")) << install;
  EXPECT_NE(install.find("DEPENDENCY_ARCHIVE_CHANGED: good"), std::string::npos) << install;
  // Neither refusal may remove the altered folder or add a new one beside it.
  EXPECT_EQ(cache(), cached);
  EXPECT_EQ(host->finish(), 0);
}

// Sets the modification time of `path` itself (a link is not followed) to `hours` ago.
void age(const fs::path& path, int hours) {
  // utimensat takes the access time first and the modification time second; both are set to the
  // same moment.
  timespec times[2];
  ::clock_gettime(CLOCK_REALTIME, &times[0]);
  times[0].tv_sec -= static_cast<time_t>(hours) * 3600;
  times[1] = times[0];
  // A failed ASSERT returns from this helper only: the calling test is marked as failed but goes
  // on.
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

// Fills the cache with folders of chosen ages and sizes, then runs one fetch that downloads and
// one that reuses, and checks after each which folders remain. Pruning is thus shown to be part of
// both kinds of fetch.
TEST_F(RootlessDependencyTest, FetchesPruneStaleAndOverBudgetCacheFoldersAndKeepTheRest) {
  // Folders left in the cache by earlier fetches, each last used (its receipt's time, else its
  // own) some hours ago; the budget ones hold sparse archives, so they count without the disk.
  constexpr int kDay = 24;
  // Two such archives make 2.4 GB, which is over the budget, and one alone is within it. So just
  // the one used longer ago, 40 days against 20, has to go.
  constexpr std::uintmax_t kLarge = 1'200'000'000;
  struct Entry {
    std::string what;
    std::string name;
    int receipt_hours;  // -1: no receipt.json
    int folder_hours;
    std::uintmax_t archive_bytes;
    bool kept;
  };
  // Cache folders are named after the ecosystem and 64 hexadecimal digits; "npm-notes" lacks the
  // digits and is kept however old it is.
  const auto hex = [](char digit) { return std::string(64, digit); };
  // The receipt's time wins over the folder's in both directions: 30 days against 46 keeps a
  // folder, 46 days against 1 hour removes one. Partial folders have a shorter limit of one day,
  // tested with 25 and 23 hours.
  const Entry entries_before[] = {
      {"unused for more than 45 days", "npm-" + hex('a'), 46 * kDay, 46 * kDay, 10, false},
      {"used within 45 days", "npm-" + hex('b'), 30 * kDay, 46 * kDay, 10, true},
      {"no receipt, an old folder", "pip-" + hex('c'), -1, 46 * kDay, 10, false},
      {"no receipt, a recent folder", "pip-" + hex('d'), -1, 2, 10, true},
      {"an old receipt in a recently changed folder", "pip-" + hex('e'), 46 * kDay, 1, 10, false},
      {"a partial folder older than a day", "npm-" + hex('f') + ".partial-7", -1, kDay + 1, 10, false},
      {"a partial folder younger than a day", "npm-" + hex('f') + ".partial-8", -1, kDay - 1, 10, true},
      {"a name that is not a cache folder's", "npm-notes", 100 * kDay, 100 * kDay, 10, true},
      {"the oldest use over the budget", "cargo-" + hex('1'), 40 * kDay, 40 * kDay, kLarge, false},
      {"a later use within the budget", "cargo-" + hex('2'), 20 * kDay, 20 * kDay, kLarge, true},
  };
  const fs::path cache_folder = home_->folder(".local/share/kavro/deps");
  for (const auto& entry : entries_before) {
    const fs::path folder = home_->folder(fs::path(".local/share/kavro/deps") / entry.name);
    home_->file(folder / "archive.tgz", "");
    fs::resize_file(folder / "archive.tgz", entry.archive_bytes);
    if (entry.receipt_hours >= 0) {
      home_->file(folder / "receipt.json", "{}");
      age(folder / "receipt.json", entry.receipt_hours);
    }
    // Must come last: creating the archive and the receipt inside the folder sets its modification
    // time to now.
    age(folder, entry.folder_hours);
  }
  // A link with a cache folder's name is passed over, and so is what it points to.
  const fs::path elsewhere = home_->folder("elsewhere");
  home_->file(elsewhere / "receipt.json", "{}");
  age(elsewhere / "receipt.json", 100 * kDay);
  fs::create_symlink(elsewhere, cache_folder / ("cargo-" + hex('3')));
  // lchown changes the owner of the link itself and leaves the folder it points to alone.
  ASSERT_EQ(::lchown((cache_folder / ("cargo-" + hex('3'))).c_str(), testing::kSandboxUid, testing::kSandboxUid), 0);

  const auto tarball = testing::make_archive(
      "tgz", json::array({{{"name", "package/index.js"}, {"text", "module.exports = 1;\n"}}}));
  registry_->serve("/one/-/one-1.0.0.tgz", tarball.bytes);
  write("package-lock.json",
        json{{"lockfileVersion", 3},
             {"packages",
              {{"", json::object()},
               {"node_modules/one",
                {{"version", "1.0.0"},
                 {"resolved", "https://registry.npmjs.org/one/-/one-1.0.0.tgz"},
                 {"integrity", tarball.integrity}}}}}}
            .dump());
  auto host = open_with_registries();
  const json fetched = fetch(*host, "npm", "");
  ASSERT_EQ(fetched["status"], "COMPLETED") << fetched.dump();
  // Name of the folder made by this fetch. It must survive the pruning that belongs to the same
  // fetch, and the reuse further down.
  const std::string fresh = fetched["result"]["cache"].get<std::string>();
  EXPECT_TRUE(fs::exists(cache_folder / fresh / "receipt.json"));
  for (const auto& entry : entries_before) {
    // symlink_status looks at the entry itself, so a link would count as present even if its
    // target were gone.
    EXPECT_EQ(fs::exists(fs::symlink_status(cache_folder / entry.name)), entry.kept) << entry.what;
  }
  EXPECT_TRUE(fs::is_symlink(cache_folder / ("cargo-" + hex('3'))));
  EXPECT_TRUE(fs::exists(elsewhere / "receipt.json"));

  // Reusing the cached folder prunes too: a folder gone stale since is removed, the reused one
  // is not.
  const fs::path stale = home_->folder(fs::path(".local/share/kavro/deps") / ("pip-" + hex('9')));
  // Created only after the first fetch, so its removal can only be the work of the second one,
  // which downloads nothing.
  home_->file(stale / "receipt.json", "{}");
  age(stale / "receipt.json", 46 * kDay);
  age(stale, 46 * kDay);
  const json reused = fetch(*host, "npm", "");
  EXPECT_EQ(reused["result"]["status"], "CACHE_REVERIFIED_NO_DOWNLOAD") << reused.dump();
  EXPECT_FALSE(fs::exists(stale));
  EXPECT_TRUE(fs::exists(cache_folder / fresh / "receipt.json"));
  // One request over both fetches confirms that the second really took the reuse path.
  EXPECT_EQ(registry_->peer().received().size(), 1u);
  EXPECT_EQ(host->finish(), 0);
}

// The archive's hash is correct, so the fetch accepts it; the member's path is examined only when
// a run installs the wheel. The refusal is therefore expected from python_script and not from
// dependency_fetch.
TEST_F(RootlessDependencyTest, AWheelMemberOutsideItsFolderIsRefusedAtInstall) {
  // "ok/.." leads back to the install folder and the second ".." leaves it, so escape.py would
  // land one level above. A check of the first path component alone would miss this.
  const auto wheel = testing::make_archive(
      "zip", json::array({{{"name", "ok/__init__.py"}, {"text", ""}}, {{"name", "ok/../../escape.py"}, {"text", ""}}}));
  registry_->serve("/packages/ok-1.0-py3-none-any.whl", wheel.bytes);
  // The hash in the pin makes the source LOCK. The index metadata is still served below, because a
  // pin does not say where the wheel can be downloaded.
  write("requirements.txt", "ok==1.0 --hash=sha256:" + wheel.sha256 + "\n");
  write("main.py", "print('never')\n");
  registry_->serve("/pypi/ok/1.0/json",
                   json{{"urls", json::array({{{"packagetype", "bdist_wheel"}, {"filename", "ok-1.0-py3-none-any.whl"},
                                               {"url", "https://files.pythonhosted.org/packages/ok-1.0-py3-none-any.whl"},
                                               {"digests", {{"sha256", wheel.sha256}}}}})}}
                       .dump());
  auto host = open_with_registries();
  const json fetched = fetch(*host, "pip", "");
  ASSERT_EQ(fetched["status"], "COMPLETED") << fetched.dump();
  EXPECT_EQ(fetched["result"]["files"][0]["hash_source"], "LOCK");
  const std::string error = error_of(run(*host, "python_script", "main.py"));
  EXPECT_TRUE(error.starts_with("ROOTLESS_PROJECT_FAILED exit=1: ")) << error;
  EXPECT_NE(error.find("DEPENDENCY_ARCHIVE_PATH_DENIED"), std::string::npos) << error;
  EXPECT_EQ(host->finish(), 0);
}

// Drives the same two operations through a chat: the scripted model asks for the fetch, then for
// the run, then answers in text. The cloud fake plays the model and the registry fake the package
// source, while the host does the real work in between.
TEST_F(RootlessDependencyTest, AChatTurnFetchesTheDependenciesAndRunsTheScript) {
  const auto tarball = testing::make_archive(
      "tgz", json::array({{{"name", "package/index.js"}, {"text", "module.exports = () => 'dependencia lista';\n"}}}));
  registry_->serve("/greet/-/greet-1.0.0.tgz", tarball.bytes);
  write("package-lock.json",
        json{{"lockfileVersion", 3},
             {"packages",
              {{"", json::object()},
               {"node_modules/greet",
                {{"version", "1.0.0"},
                 {"resolved", "https://registry.npmjs.org/greet/-/greet-1.0.0.tgz"},
                 {"integrity", tarball.integrity}}}}}}
            .dump());
  write("main.js", "console.log(require('greet')());\n");
  ::kavro::testing::write_consented_chat(home_->path(), "chat-1");
  peers::CloudFake fake(vertex::configured_identity().principal);
  // The first answer is queued without a condition, so it serves the opening request.
  fake.peer().enqueue("generate", peers::model_stream({peers::model_chunk(
                                      {peers::call_part("kavro_operation", proposal("dependency_fetch", "npm", ""))},
                                      "STOP", 40)}));
  // Given only to a request whose body contains the fetch's status, that is, once the host has
  // sent the result of the first operation back to the model.
  fake.peer().enqueue_matching(
      "generate", peers::body_contains("FETCHED_AND_VERIFIED"),
      peers::model_stream({peers::model_chunk(
          {peers::call_part("kavro_operation", proposal("isolated_command", "node_script", "main.js"))}, "STOP", 50)}));
  // In the same way the closing text needs the script's own output in the request, so the turn
  // cannot reach it unless the script ran with its dependency.
  fake.peer().enqueue_matching("generate", peers::body_contains("dependencia lista"),
                               peers::model_stream({peers::model_chunk(
                                   {peers::text_part("El script corrió con su dependencia verificada.")}, "STOP", 60)}));
  own_tree(home_->path());
  HostOptions options = testing::sandbox_host_options(*home_);
  ::kavro::testing::use_test_credentials(options);
  json hosts = registry_->hosts();
  // The registry and the cloud service must share one map, since the host takes a single "hosts"
  // entry. update would replace a registry entry if both named the same host.
  hosts.update(json(fake.host_map_entries()));
  options.environment["KAVRO_TEST_SEAMS"] = seams(json{{"hosts", hosts}}).dump();
  HostSession host(options);
  // The chat is selected first and its mode set next, so the operations the model proposes during
  // vertex_send run under FullControl.
  ASSERT_TRUE(host.call(request("s", "agent_scope", {{"id", "chat-1"}})).contains("ok"));
  const json mode = host.call(request("m", "agent_mode", {{"id", "chat-1"}, {"mode", "FullControl"}, {"confirmed", true}}));
  ASSERT_TRUE(mode.contains("ok")) << mode.dump();
  const json answer = host.call(request("send", "vertex_send",
                                        {{"id", "chat-1"},
                                         {"message", "Prepara las dependencias y ejecuta main.js"},
                                         {"onEvent", {{"$channel", "ev"}}},
                                         {"locale", "es"}}));
  ASSERT_TRUE(answer.contains("ok")) << answer.dump();
  EXPECT_EQ(host.finish(), 0);
  bool ran = false;
  for (const auto& generated : fake.peer().received("generate")) {
    // Both texts must stand in one and the same request: the name of the isolation used and the
    // script's output. Finding them in separate requests would not show that this output came from
    // the isolated run.
    ran |= generated.body.find("ROOTLESS_LINUX_USER_MOUNT_PID_NET_IPC_UTS_NAMESPACES_BUBBLEWRAP_RLIMIT") !=
               std::string::npos &&
           generated.body.find("dependencia lista") != std::string::npos;
  }
  EXPECT_TRUE(ran);
  // The package was downloaded once during the turn; the run took it from the cache.
  EXPECT_EQ(registry_->peer().received().size(), 1u);
}

}  // namespace
}  // namespace kavro::dependencies
