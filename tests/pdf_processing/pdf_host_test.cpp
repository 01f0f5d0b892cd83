// PDF reading through the real command host (build/kavro-host): the model's PDF analysis in a
// chat turn against the fake cloud service, and a host copied beside a runtime that was
// tampered with.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>

#include "common/digest.hpp"
#include "host/consented_chat.hpp"
#include "host/host_client.hpp"
#include "pdf_processing/compiled_manifest.hpp"
#include "pdf_test_support.hpp"
#include "peers/cloud_fake.hpp"
#include "vertex/connection/configured_identity.hpp"
#include "vertex/store/store_data.hpp"

namespace kavro::pdf_processing {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::HostOptions;
using testing::HostSession;
using testing::TempDir;

// Runs the host binary as a separate process and has it read real PDF files, first through a
// model's tool call and then through a direct run request. The first test queues two answers in
// the fake cloud service, a tool call and a closing text, and then looks in the requests the fake
// received for the tool result the host sent back. The second needs no cloud service: for each
// case it builds a folder with the host and a copy of the runtime, changes that copy, starts a new
// host session and compares the outcome. Both fix the host's picked folder and its time through
// one environment variable, set before the session starts.
constexpr std::uint64_t kNow = 1'760'000'000'000;

using kavro::testing::host_request;

// The same arguments serve as the model's function call in the first test and as the proposal of
// agent_run in the second. The path is given relative to the picked folder, and text and query are
// sent empty.
json pdf_analysis(const std::string& path) {
  return json{{"capability", "pdf_analysis"}, {"path", path}, {"text", ""}, {"query", ""}};
}

TEST(PdfHostTest, TheModelsPdfAnalysisInAChatTurnReturnsTheDocumentsText) {
  TempDir home;
  TempDir work;
  // The canonical path has no links in it, so the folder handed to the host is named by its real
  // location.
  const fs::path folder = fs::canonical(work.path());
  testing::make_pdf(folder / "informe.pdf", {"Ventas del año: 1.234 unidades", "Conclusión: crecer en Perú"});
  // Keeps the bytes as they were before the host started; the size and digest in the result are
  // compared with these further down.
  const std::string pdf_bytes = testing::read_file(folder / "informe.pdf");

  ::kavro::testing::write_consented_chat(home.path());

  peers::CloudFake fake(vertex::configured_identity().principal);
  // The first answer makes the model ask for the PDF analysis, so the host has to run it before
  // the turn can go on.
  fake.peer().enqueue("generate", peers::model_stream({peers::model_chunk(
                                      {peers::call_part("kavro_operation", pdf_analysis("informe.pdf"))}, "STOP", 40)}));
  // The closing text is tied to a request that carries a functionResponse, so the turn ends with
  // it only once the host has sent the tool's result back.
  fake.peer().enqueue_matching("generate", peers::body_contains("functionResponse"),
                               peers::model_stream({peers::model_chunk({peers::text_part("Leído.")}, "STOP", 60)}));
  HostOptions options{home.path(), {}, std::chrono::milliseconds(60000)};
  ::kavro::testing::use_test_credentials(options);
  // The variable carries JSON: the fake's host map, the folder the host takes as picked, and a
  // fixed time in place of the present one.
  options.environment["KAVRO_TEST_SEAMS"] =
      json{{"hosts", fake.host_map_entries()}, {"pick", {folder.string()}}, {"now_ms", kNow}}.dump();
  HostSession host(options);
  ASSERT_TRUE(host.call(host_request("scope", "agent_scope", {{"id", "c1"}})).contains("ok"));
  const json answer = host.call(host_request("send", "vertex_send",
                                     {{"id", "c1"},
                                      {"message", "Resume el informe.pdf de la carpeta"},
                                      {"onEvent", {{"$channel", "ev"}}},
                                      {"locale", "es"}}));
  ASSERT_TRUE(answer.contains("ok")) << answer.dump();
  EXPECT_EQ(answer["ok"]["content"], "Leído.");
  EXPECT_EQ(host.finish(), 0);

  json response;
  // Requests without a functionResponse are skipped, the opening one among them. In the others
  // only the last entry of contents is searched, because earlier entries repeat the conversation
  // so far. If nothing is found, response stays null and the is_object assertion stops the test
  // before the fields are read.
  for (const auto& request : fake.peer().received("generate")) {
    if (request.body.find("functionResponse") == std::string::npos) continue;
    const json body = json::parse(request.body);
    for (const json& part : body["contents"].back()["parts"]) {
      if (part.contains("functionResponse")) response = part["functionResponse"];
    }
  }
  ASSERT_TRUE(response.is_object());
  EXPECT_EQ(response["name"], "kavro_operation");
  EXPECT_EQ(response["response"]["status"], "COMPLETED") << response.dump();
  const json& result = response["response"]["result"];
  const std::string text = result.value("text", "");
  EXPECT_NE(text.find("Ventas del año: 1.234 unidades"), std::string::npos) << result.dump();
  EXPECT_NE(text.find("Conclusión: crecer en Perú"), std::string::npos) << result.dump();
  EXPECT_EQ(result["coverage"], "COMPLETE");
  // One page for each of the two texts given to make_pdf.
  EXPECT_EQ(result["pages"], 2);
  EXPECT_EQ(result["source_path"], "informe.pdf");
  EXPECT_EQ(result["source_sha256"], common::sha256_hex(pdf_bytes));
  EXPECT_EQ(result["source_bytes"], pdf_bytes.size());
  // The result names the runtime that produced it by the digest of the compiled-in manifest, not
  // of a file on disk.
  EXPECT_EQ(result["runtime_manifest_sha256"], common::sha256_hex(compiled_runtime_manifest()));
  EXPECT_EQ(result["resource_limits"]["mechanism"], "LINUX_PROCESS_GROUP_RLIMIT_SECCOMP");
}

// The host, reached by a hard link (a copy across file systems) in a folder of its own, with a
// copy of the runtime the build wrote beside it.
fs::path host_beside_runtime(const fs::path& folder) {
  // The error_code form of create_hard_link reports failure instead of throwing, which lets the
  // copy take over when the temporary folder is on another file system.
  const fs::path host = folder / "kavro-host";
  std::error_code linked;
  fs::create_hard_link(testing::host_binary(), host, linked);
  if (linked) fs::copy_file(testing::host_binary(), host);
  fs::create_directories(folder / "runtime");
  // The runtime is copied, not linked, since the cases write into it and a link would change the
  // build's own files. The parent folder has to exist first, as fs::copy creates only the last
  // folder of its target.
  fs::copy(fs::path(KAVRO_BUILD_FOLDER) / "runtime" / "pdf", folder / "runtime" / "pdf", fs::copy_options::recursive);
  return host;
}

// The runtime is changed after it is copied and before the host starts, and each case has its own
// home and binary folder, so no fault reaches the next case. The intact copy comes first as the
// control: it shows that the moved host works and that later failures come from the change.
TEST(PdfHostTest, AHostBesideATamperedRuntimeFailsTheOperationWithTheCodeOfTheFault) {
  TempDir work;
  const fs::path folder = fs::canonical(work.path());
  testing::make_pdf(folder / "doc.pdf", {"Contenido"});
  struct Case {
    std::string name;
    std::function<void(const fs::path& runtime)> tamper;
    std::string error;  // empty: the operation completes
  };
  const Case cases[] = {
      {"intact copy", [](const fs::path&) {}, ""},
      {"worker changed",
       [](const fs::path& runtime) {
         // The text searched for has 21 characters, so replacing 22 also swaps the first digit of
         // the value for a 9. The file keeps its length, and the fault shows in the digest and not
         // in the size.
         std::string worker = testing::read_file(runtime / "worker.py");
         worker.replace(worker.find("WORK_LIMIT_SECONDS = "), 22, "WORK_LIMIT_SECONDS = 9");
         testing::write_file(runtime / "worker.py", worker);
       },
       "PDF_RUNTIME_FILE_HASH_MISMATCH"},
      {"worker shortened",
       [](const fs::path& runtime) {
         const std::string worker = testing::read_file(runtime / "worker.py");
         // Dropping the last byte makes both size and digest wrong; the expected code shows that
         // the size is compared first.
         testing::write_file(runtime / "worker.py", worker.substr(0, worker.size() - 1));
       },
       "PDF_RUNTIME_FILE_SIZE_MISMATCH"},
      {"manifest changed",
       [](const fs::path& runtime) {
         std::string manifest = testing::read_file(runtime / "manifest.json");
         // PRIVATE and PUBLIC_ both have seven characters, so the manifest keeps its length and
         // only its content differs from the compiled-in copy.
         manifest.replace(manifest.find("PRIVATE_RUNTIME_INSTALLED"), 7, "PUBLIC_");
         testing::write_file(runtime / "manifest.json", manifest);
       },
       "PDF_RUNTIME_MANIFEST_MISMATCH"},
      {"bytecode left beside the worker",
       [](const fs::path& runtime) {
         fs::create_directories(runtime / "__pycache__");
         testing::write_file(runtime / "__pycache__" / "worker.cpython-311.pyc", "cache");
       },
       "PDF_RUNTIME_UNMANIFESTED_FILES_DENIED"},
      {"worker replaced by a link",
       [](const fs::path& runtime) {
         // The link leads to the very same bytes, so size and digest would still match; it is the
         // link itself that is refused.
         fs::rename(runtime / "worker.py", runtime.parent_path() / "worker.py");
         fs::create_symlink(runtime.parent_path() / "worker.py", runtime / "worker.py");
       },
       "PDF_LINK_DENIED"},
      {"no runtime", [](const fs::path& runtime) { fs::remove_all(runtime); }, "PDF_PRIVATE_RUNTIME_NOT_INSTALLED"},
  };
  for (const Case& c : cases) {
    TempDir home;
    TempDir bin;
    HostOptions options{home.path(), {}, std::chrono::milliseconds(60000)};
    options.program = host_beside_runtime(bin.path());
    c.tamper(bin.path() / "runtime" / "pdf");
    options.environment["KAVRO_TEST_SEAMS"] = json{{"pick", {folder.string()}}, {"now_ms", kNow}}.dump();
    HostSession host(options);
    // The home folder starts empty here, so the chat is created before a folder is attached to it.
    ASSERT_TRUE(host.call(host_request("new", "vertex_manage", {{"action", "new"}, {"id", "chat-1"}, {"value", ""}})).contains("ok"))
        << c.name;
    ASSERT_TRUE(host.call(host_request("scope", "agent_scope", {{"id", "chat-1"}})).contains("ok")) << c.name;
    const json ran = host.call(host_request("run", "agent_run",
                                    {{"id", "chat-1"}, {"proposal", pdf_analysis("doc.pdf")}, {"onEvent", {{"$channel", "ev"}}}}));
    EXPECT_EQ(host.finish(), 0) << c.name;
    // A failed operation is still an answered call: the reply holds "ok", and the failure is in
    // the status and the error inside it.
    ASSERT_TRUE(ran.contains("ok")) << c.name << ": " << ran.dump();
    if (c.error.empty()) {
      EXPECT_EQ(ran["ok"]["status"], "COMPLETED") << c.name << ": " << ran.dump();
      EXPECT_NE(ran["ok"]["result"]["text"].get<std::string>().find("Contenido"), std::string::npos) << c.name;
    } else {
      EXPECT_EQ(ran["ok"]["status"], "FAILED") << c.name << ": " << ran.dump();
      EXPECT_EQ(ran["ok"]["result"]["error"], c.error) << c.name;
    }
  }
}

}  // namespace
}  // namespace kavro::pdf_processing
