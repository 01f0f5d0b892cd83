// The runtime folder is checked before every run: the manifest on disk is the compiled-in one,
// every listed file has its size and digest, and nothing else lies in the folder.
#include "pdf_processing/pdf_runtime.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <functional>

#include "pdf_test_support.hpp"

namespace kavro::pdf_processing {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::RuntimeFolder;
using testing::write_file;

// Runs a scripted worker from a temporary runtime folder and checks which faults stop it before it
// starts. One group of cases changes the files after a correct manifest was written; another keeps
// the files and gives a faulty manifest both on disk and as the compiled-in copy, so that its
// content is what gets judged. All of them go through the run helpers to pdf_runtime_run and
// compare the exact error code. The last test leaves the scripted folders and uses the runtime
// from the build with the installed Python.
const std::string kEchoWorker = testing::scripted_worker("reply({\"request\": REQUEST})");

// One file at the top, one in a nested folder and one of zero bytes, so the check has to walk down
// the folders and accept an empty file.
std::map<std::string, std::string> runtime_files() {
  return {{"worker.py", kEchoWorker}, {"deps/pkg/__init__.py", "VERSION = 1\n"}, {"deps/pkg/data.bin", ""}};
}

std::expected<json, std::string> run(const PdfRuntime& runtime, const std::atomic<bool>& cancel) {
  return pdf_runtime_run(runtime, json{{"operation", "extract"}}, cancel);
}

// For the cases without cancelling: the flag stays false and outlives the call, which returns only
// once the run is over.
std::expected<json, std::string> run(const PdfRuntime& runtime) {
  std::atomic<bool> clear{false};
  return run(runtime, clear);
}

TEST(RuntimeCheckTest, AnIntactRuntimeRunsAndAnEmptyExtraFolderIsAllowed) {
  RuntimeFolder folder(runtime_files());
  // The manifest lists files and not folders, so a folder with nothing in it breaks no entry.
  fs::create_directories(folder.root() / "deps" / "empty");
  auto result = run(folder.runtime());
  ASSERT_TRUE(result.has_value()) << result.error();
  EXPECT_EQ((*result)["request"], (json{{"operation", "extract"}}));
  // The worker replies with the request alone, so this digest was added to its result by
  // pdf_runtime_run.
  EXPECT_EQ((*result)["runtime_manifest_sha256"], common::sha256_hex(folder.manifest()));
}

TEST(RuntimeCheckTest, ATamperedRuntimeIsRefusedWithTheCodeOfItsFault) {
  struct Case {
    std::string name;
    std::function<void(const fs::path& root)> tamper;
    std::string error;
  };
  // Several cases break more than one rule, and the code they expect fixes which check speaks
  // first. A listed file that is missing gives the code of a link, as it does when a source is
  // opened.
  const Case cases[] = {
      {"manifest one byte off",
       [](const fs::path& root) {
         std::string text = testing::read_file(root / "manifest.json");
         // Flips the lowest bit of the middle byte, so the length stays the same.
         text[text.size() / 2] ^= 1;
         write_file(root / "manifest.json", text);
       },
       "PDF_RUNTIME_MANIFEST_MISMATCH"},
      {"manifest with LF line ends",
       [](const fs::path& root) {
         std::string text = testing::read_file(root / "manifest.json");
         // The JSON means the same without the carriage returns, but the manifest is compared byte
         // by byte.
         std::erase(text, '\r');
         write_file(root / "manifest.json", text);
       },
       "PDF_RUNTIME_MANIFEST_MISMATCH"},
      {"file one byte shorter",
       [](const fs::path& root) { write_file(root / "worker.py", kEchoWorker.substr(1)); },
       "PDF_RUNTIME_FILE_SIZE_MISMATCH"},
      {"file with one byte changed",
       [](const fs::path& root) {
         std::string text = kEchoWorker;
         // The first letter of "import" becomes "#", which leaves the size as listed and makes the
         // digest wrong.
         text[0] = '#';
         write_file(root / "worker.py", text);
       },
       "PDF_RUNTIME_FILE_HASH_MISMATCH"},
      {"listed file missing", [](const fs::path& root) { fs::remove(root / "deps" / "pkg" / "data.bin"); },
       "PDF_LINK_DENIED"},
      {"listed file replaced by a link",
       [](const fs::path& root) {
         // The moved file lands above the runtime folder and keeps its bytes, so nothing but the
         // link is at fault.
         fs::rename(root / "worker.py", root.parent_path() / "worker.py");
         fs::create_symlink(root.parent_path() / "worker.py", root / "worker.py");
       },
       "PDF_LINK_DENIED"},
      {"listed folder replaced by a link",
       [](const fs::path& root) {
         // Here the listed files are still regular files with the right content; the link is a
         // folder in the middle of their path, and that is refused too.
         fs::rename(root / "deps", root.parent_path() / "deps");
         fs::create_directory_symlink(root.parent_path() / "deps", root / "deps");
       },
       "PDF_LINK_DENIED"},
      {"listed file with a second hard link",
       [](const fs::path& root) { fs::create_hard_link(root / "worker.py", root.parent_path() / "copy.py"); },
       "Archivo con enlaces múltiples bloqueado"},
      {"extra cache file",
       [](const fs::path& root) {
         fs::create_directories(root / "deps" / "pkg" / "__pycache__");
         write_file(root / "deps" / "pkg" / "__pycache__" / "x.pyc", "cache");
       },
       "PDF_RUNTIME_UNMANIFESTED_FILES_DENIED"},
      {"extra link", [](const fs::path& root) { fs::create_symlink("/etc/hostname", root / "deps" / "extra"); },
       "PDF_RUNTIME_FILE_TYPE_DENIED"},
      {"more than 2,000 files",
       [](const fs::path& root) {
         fs::create_directories(root / "deps" / "many");
         // These 2,001 files are also unlisted, but the count limit is reported, not the
         // unmanifested files.
         for (int i = 0; i < 2001; ++i) write_file(root / "deps" / "many" / std::to_string(i), "");
       },
       "PDF_RUNTIME_FILE_COUNT_LIMIT"},
      {"no runtime folder", [](const fs::path& root) { fs::remove_all(root); }, "PDF_PRIVATE_RUNTIME_NOT_INSTALLED"},
  };
  for (const Case& c : cases) {
    // Each case gets a new folder whose manifest is written before the change, so the manifest
    // always describes the intact files.
    RuntimeFolder folder(runtime_files());
    c.tamper(folder.root());
    auto result = run(folder.runtime());
    ASSERT_FALSE(result.has_value()) << c.name;
    EXPECT_EQ(result.error(), c.error) << c.name;
  }
}

TEST(RuntimeCheckTest, AManifestThatListsTheWrongThingsIsRefused) {
  const std::string worker = kEchoWorker;
  // Builds only the four fields the cases need, with plain line feeds. The line ends don't matter
  // here, because the same text is used on disk and as the compiled-in copy.
  auto with_files = [&](json files) {
    json manifest{{"dependencies", testing::scripted_dependencies()},
                  {"files", std::move(files)},
                  {"python", testing::kScriptedPython},
                  {"status", "PRIVATE_RUNTIME_INSTALLED"}};
    return manifest.dump(2);
  };
  // A correct entry for the worker; the cases alter one thing in it or in the list around it.
  const json good{{"bytes", worker.size()}, {"path", "worker.py"}, {"sha256", common::sha256_hex(worker)}};
  auto entry = [&](json path) {
    json e = good;
    e["path"] = std::move(path);
    return e;
  };
  json upper = good;
  // The upper-case digest stands for the same number but is refused: the digest is compared as
  // text, in lower case.
  for (auto& c : upper["sha256"].get_ref<std::string&>()) c = static_cast<char>(std::toupper(c));
  json negative = good;
  negative["bytes"] = -1;
  json many = json::array();
  // The same entry 2,001 times also breaks the rule against duplicates, yet the count is what is
  // reported, so it is checked before the paths.
  for (int i = 0; i < 2001; ++i) many.push_back(good);
  json wrong_status = json::parse(with_files(json::array({good})));
  wrong_status["status"] = "INSTALLED";
  json unnamed_python = json::parse(with_files(json::array({good})));
  // A JSON number instead of a text, which fails the identity check and not the parsing.
  unnamed_python["python"] = 3.11;
  json no_files = json::parse(with_files(json::array({good})));
  no_files.erase("files");

  struct Case {
    std::string name;
    std::string manifest;
    std::string error;
  };
  // The list must hold at least one entry and no more than 2,000. Paths must be relative, use
  // forward slashes, contain no "." or ".." step and no colon, and appear once; the manifest may
  // not list itself. The last two cases have an acceptable path and fail only when the worker is
  // compared with its entry.
  const Case cases[] = {
      {"not JSON", "{\"files\": [", "PDF_MANIFEST_INVALID"},
      {"other status", wrong_status.dump(), "PDF_RUNTIME_IDENTITY_MISMATCH"},
      {"python not a text", unnamed_python.dump(), "PDF_RUNTIME_IDENTITY_MISMATCH"},
      {"no files", no_files.dump(), "PDF_MANIFEST_FILES_REQUIRED"},
      {"files not a list", with_files(json::object()), "PDF_MANIFEST_FILES_REQUIRED"},
      {"empty files", with_files(json::array()), "PDF_MANIFEST_FILE_COUNT_INVALID"},
      {"2001 files", with_files(many), "PDF_MANIFEST_FILE_COUNT_INVALID"},
      {"path not a text", with_files(json::array({entry(7)})), "PDF_MANIFEST_PATH_INVALID"},
      {"parent", with_files(json::array({entry("../worker.py")})), "PDF_MANIFEST_PATH_DENIED"},
      {"absolute", with_files(json::array({entry("/worker.py")})), "PDF_MANIFEST_PATH_DENIED"},
      {"backslash", with_files(json::array({entry("deps\\worker.py")})), "PDF_MANIFEST_PATH_DENIED"},
      {"colon", with_files(json::array({entry("c:worker.py")})), "PDF_MANIFEST_PATH_DENIED"},
      {"current folder", with_files(json::array({entry("./worker.py")})), "PDF_MANIFEST_PATH_DENIED"},
      {"empty", with_files(json::array({entry("")})), "PDF_MANIFEST_PATH_DENIED"},
      {"the manifest itself", with_files(json::array({good, entry("manifest.json")})), "PDF_MANIFEST_PATH_DENIED"},
      {"twice", with_files(json::array({good, good})), "PDF_MANIFEST_PATH_DENIED"},
      {"upper-case digest", with_files(json::array({upper})), "PDF_RUNTIME_FILE_HASH_MISMATCH"},
      {"negative size", with_files(json::array({negative})), "PDF_RUNTIME_FILE_SIZE_MISMATCH"},
  };
  for (const Case& c : cases) {
    // With the faulty text in both places, the byte comparison passes and the check goes on to the
    // manifest's content.
    RuntimeFolder folder({{"worker.py", worker}}, RuntimeFolder::Manifest{c.manifest});
    auto result = run(folder.runtime());
    ASSERT_FALSE(result.has_value()) << c.name;
    EXPECT_EQ(result.error(), c.error) << c.name;
  }
}

TEST(RuntimeCheckTest, TheExecutableFolderAndTheCancelFlagEndTheCheck) {
  RuntimeFolder folder(runtime_files());
  PdfRuntime unknown = folder.runtime();
  // The executable folder is either a path or an error code, and an error set here comes back
  // unchanged as the result of the run.
  unknown.executable_folder = std::unexpected(std::string("PDF_EXECUTABLE_PATH_UNAVAILABLE"));
  EXPECT_EQ(run(unknown).error(), "PDF_EXECUTABLE_PATH_UNAVAILABLE");

  std::atomic<bool> cancelled{true};
  // The runtime is intact, so the flag alone ends the run, with the same code that hashing a
  // source gives.
  EXPECT_EQ(run(folder.runtime(), cancelled).error(), "PDF_CANCELLED_BEFORE_DISPATCH");

  // Each runtime file has its own thirty seconds to hash.
  testing::TickingClock slow(std::chrono::seconds(31));
  // The clock gives 31 seconds at its first reading and 62 at its second, so 31 seconds have
  // passed by then, one more than the limit.
  EXPECT_EQ(run(folder.runtime(&slow)).error(), "PDF_SOURCE_HASH_TIMEOUT");
}

TEST(RuntimeCheckTest, TheRuntimeTheBuildWroteIsIntactAndItsManifestNamesTheInstalledVersions) {
  const PdfRuntime runtime = testing::built_runtime();
  const json manifest = json::parse(std::string(runtime.manifest_text));
  EXPECT_EQ(manifest["status"], "PRIVATE_RUNTIME_INSTALLED");
  // Asks the installed packages for their versions, so the manifest is compared with what Python
  // really imports. The Pillow package is imported as PIL but stands in the manifest as "pillow".
  const std::string versions = testing::run_python(
      "import platform, pypdf, reportlab, PIL\n"
      "print(platform.python_version(), pypdf.__version__, reportlab.Version, PIL.__version__)");
  const json& dependencies = manifest["dependencies"];
  // Python's print puts one space between values and a line feed at the end, and the expected text
  // is put together the same way.
  EXPECT_EQ(versions, manifest["python"].get<std::string>() + " " + dependencies["pypdf"].get<std::string>() + " " +
                          dependencies["reportlab"].get<std::string>() + " " + dependencies["pillow"].get<std::string>() +
                          "\n");
  // The three libraries are recorded by version under dependencies, while the file list holds a
  // single entry.
  EXPECT_EQ(dependencies.size(), 3u);
  EXPECT_EQ(manifest["files"].size(), 1u);
  std::atomic<bool> clear{false};
  // An operation the worker does not know is enough here: its refusal can come back only after the
  // runtime has passed the check and the worker has started. The worker's own code follows the
  // prefix.
  EXPECT_TRUE(pdf_processing::pdf_runtime_run(runtime, json{{"operation", "none"}}, clear).error() ==
              "PDF_WORKER_REJECTED: REQUEST_INVALID");
}

}  // namespace
}  // namespace kavro::pdf_processing
