// The intake commands through the real command host (build/kavro-host): files picked and pasted
// into a chat, their previews and references, their removal, and what a restart keeps.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "common/base64.hpp"
#include "common/digest.hpp"
#include "host/host_client.hpp"
#include "image_fixtures.hpp"
#include "support/temp_dir.hpp"

namespace kavro::intake {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using kavro::testing::HostOptions;
using kavro::testing::HostSession;
using kavro::testing::TempDir;
using kavro::testing::read_file;
using kavro::testing::write_file;

// Handed to the host as its clock, so results do not depend on when the test runs.
constexpr std::uint64_t kNow = 1'760'000'000'000;

using kavro::testing::host_request;

// The home folder belongs to the fixture and not to a host, so a second HostSession in the same
// test finds what the first one stored. That is how a restart is played out.
class IntakeHost : public ::testing::Test {
 protected:
  // Resolved up front because the registry stores canonical paths and a test compares their
  // beginning with this folder. It relies on work_ being declared before folder_.
  IntakeHost() : folder_(fs::canonical(work_.path())) {}
  HostOptions options() const {
    HostOptions options{home_.path(), {}, std::chrono::milliseconds(60000)};
    options.environment["KAVRO_TEST_SEAMS"] = json{{"now_ms", kNow}}.dump();
    return options;
  }
  // Writes the file at once and returns its full path, so a list of paths can be built while the
  // files are being created.
  std::string file(const std::string& name, const std::string& bytes) {
    write_file(folder_ / name, bytes);
    return (folder_ / name).string();
  }
  fs::path registry_file() const { return home_.path() / ".kavro" / "private-r8" / "attachment-references-r8.json"; }
  // Gives the id of the first entry with that name, so it suits lists where names do not repeat. A
  // missing name is not a failure here; the caller's comparison has to notice it.
  static std::string id_named(const json& list, const std::string& name) {
    for (const json& entry : list) {
      if (entry["name"] == name) return entry["id"];
    }
    return "";
  }

  TempDir home_;
  TempDir work_;
  fs::path folder_;
};

// One long session whose steps build on each other: the counts after the paste, the second pick
// and the removal assume that each earlier step took effect. A second host on the same home then
// shows what was kept.
TEST_F(IntakeHost, PickedAndPastedFilesJoinTheChatWithPreviewsAndReferences) {
  const std::string png = intake::testing::png_image(64, 48);
  // The three files cover the kinds that are treated differently: a short text, a text of
  // 8,500,000 bytes and an image. Later checks use their positions 0, 1 and 2.
  const std::vector<std::string> paths{file("notas.txt", "hola desde el archivo"), file("grande.txt", std::string(8'500'000, 'g')),
                                       file("foto.png", png)};
  HostSession host(options());

  // The limit counts paths, not distinct files, as seven copies of one path are refused. Nothing
  // of that request is attached, or the next pick would return more than three entries.
  std::vector<std::string> seven(7, paths[0]);
  EXPECT_EQ(host.call(host_request("seven", "intake_pick", {{"id", "c1"}, {"paths", seven}}))["error"], "Máximo seis archivos");
  // The summaries keep their declared order and carry no preview.
  const auto picked_text = nlohmann::ordered_json::parse(host.call_text(host_request("pick", "intake_pick", {{"id", "c1"}, {"paths", paths}})));
  ASSERT_TRUE(picked_text.contains("ok")) << picked_text.dump();
  for (const auto& entry : picked_text["ok"]) {
    std::vector<std::string> keys;
    for (const auto& [key, value] : entry.items()) keys.push_back(key);
    // The image is checked here too, so even its summary must come without a preview.
    EXPECT_EQ(keys, (std::vector<std::string>{"id", "name", "mime", "bytes", "sha256", "status"})) << entry.dump();
  }
  // Parsed again into the sorted kind of json, since key order no longer matters and the expected
  // objects below are of that type.
  const json picked = json::parse(picked_text.dump());
  ASSERT_EQ(picked["ok"].size(), 3u);
  EXPECT_EQ(picked["ok"][0]["status"], "READY_NOT_ANALYZED");
  // Same file type as the first entry, so its size of 8,500,000 bytes is what sets this status
  // apart.
  EXPECT_EQ(picked["ok"][1]["status"], "LOCAL_ONLY_NOT_ANALYZED");
  EXPECT_EQ(picked["ok"][2]["mime"], "image/png");
  EXPECT_EQ(host.call(host_request("progress", "intake_progress", {{"id", "c1"}}))["ok"], (json{{"files", 3}, {"status", "READY"}}));

  const std::string image = picked["ok"][2]["id"];
  const json preview = host.call(host_request("preview", "intake_image_preview", {{"id", "c1"}, {"attachment", image}}));
  // The preview is the source's own bytes in base64, neither scaled nor encoded anew, so size and
  // digest describe the preview as well as the file.
  EXPECT_EQ(preview["ok"], (json{{"bytes", png.size()}, {"has_source", true}, {"id", image}, {"mime", "image/png"},
                                 {"name", "foto.png"}, {"preview", "data:image/png;base64," + common::base64_encode(png)},
                                 {"sha256", common::sha256_hex(png)}}));

  const json pasted = host.call(host_request("paste", "intake_paste", {{"id", "c1"}, {"name", "captura.png"}, {"data", common::base64_encode(png)}}));
  ASSERT_TRUE(pasted.contains("ok")) << pasted.dump();
  // The pasted bytes equal those of foto.png, yet the count goes from three to four: attachments
  // are not merged by content.
  ASSERT_EQ(pasted["ok"].size(), 4u);
  EXPECT_TRUE(pasted["ok"][3]["preview"].get<std::string>().starts_with("data:image/png;base64,"));
  const std::string pasted_id = pasted["ok"][3]["id"];
  EXPECT_EQ(host.call(host_request("pasted", "intake_image_preview", {{"id", "c1"}, {"attachment", pasted_id}}))["ok"]["has_source"], false);
  EXPECT_EQ(host.call(host_request("bad", "intake_paste", {{"id", "c1"}, {"name", "x.png"}, {"data", "data:image/png;base64,AAAA"}}))["error"],
            "Imagen inválida");
  const json snapshot = host.call(host_request("snapshot", "intake_snapshot", {{"id", "c1"}}));
  // Still four, so the refused paste just before left nothing in the chat.
  ASSERT_EQ(snapshot["ok"].size(), 4u);
  EXPECT_TRUE(snapshot["ok"][2].contains("preview"));
  EXPECT_FALSE(snapshot["ok"][0].contains("preview"));

  // The registry: the three picked files, compact, sorted by chat and id, paths canonical.
  const auto stored = nlohmann::ordered_json::parse(read_file(registry_file()));
  // Parsing and dumping through ordered_json keeps the key order and adds no spaces, so equality
  // with the file proves that it is stored compactly.
  EXPECT_EQ(read_file(registry_file()), stored.dump());
  // The chat holds four attachments at this point; the pasted one has no path and so gets no
  // entry.
  ASSERT_EQ(stored.size(), 3u);
  // The strict comparison rules out repeated ids as well as a wrong order.
  for (std::size_t i = 1; i < stored.size(); ++i) EXPECT_LT(stored[i - 1]["id"], stored[i]["id"]);
  EXPECT_EQ(stored[0]["conversation"], "c1");
  // Using rfind from position 0 tests for a prefix. The added slash keeps a sibling folder whose
  // name merely starts the same from passing.
  EXPECT_EQ(stored[0]["path"].get<std::string>().rfind(folder_.string() + "/", 0), 0u);
  std::vector<std::string> stored_keys;
  for (const auto& [key, value] : stored[0].items()) stored_keys.push_back(key);
  EXPECT_EQ(stored_keys, (std::vector<std::string>{"id", "conversation", "name", "mime", "bytes", "sha256", "path", "selected_at_ms"}));

  // The same file picked again keeps its reference id.
  const std::string large = id_named(picked["ok"], "grande.txt");
  const json again = host.call(host_request("again", "intake_pick", {{"id", "c1"}, {"paths", {paths[1]}}}));
  ASSERT_TRUE(again.contains("ok")) << again.dump();
  EXPECT_EQ(id_named(again["ok"], "grande.txt"), large);
  // The count stays at four, so picking a file again reuses its attachment and does not add a
  // second one.
  EXPECT_EQ(again["ok"].size(), 4u);

  const json references = host.call(host_request("refs", "intake_references", {{"id", "c1"}}));
  ASSERT_EQ(references["ok"].size(), 3u);
  for (const json& entry : references["ok"]) EXPECT_EQ(entry["status"], "LOCAL_REFERENCE_READY") << entry.dump();

  // Removing an attachment takes it off the chat and withdraws its file's grant.
  const std::string notes = id_named(picked["ok"], "notas.txt");
  const json removed = host.call(host_request("remove", "intake_remove", {{"id", "c1"}, {"attachment", notes}}));
  ASSERT_EQ(removed["ok"].size(), 3u);
  EXPECT_EQ(id_named(removed["ok"], "notas.txt"), "");
  const json listed_now = host.call(host_request("refs2", "intake_references", {{"id", "c1"}}));
  for (const json& entry : listed_now["ok"]) {
    // Only the removed file loses its access; the other two stay ready, which shows that the grant
    // is held per file and not per chat.
    EXPECT_EQ(entry["status"], entry["id"] == notes ? "RESELECT_REQUIRED" : "LOCAL_REFERENCE_READY") << entry.dump();
  }
  // The first host must have ended before the next starts on the same home, so that the second can
  // only know what is on disk.
  EXPECT_EQ(host.finish(), 0);

  // After a restart the references are listed, none usable; pending attachments and views are gone.
  HostSession restarted(options());
  const json listed = restarted.call(host_request("refs", "intake_references", {{"id", "c1"}}));
  // The removed notas.txt is still among the three: removal withdraws access but does not delete
  // the registry entry.
  ASSERT_EQ(listed["ok"].size(), 3u);
  for (const json& entry : listed["ok"]) EXPECT_EQ(entry["status"], "RESELECT_REQUIRED") << entry.dump();
  EXPECT_EQ(restarted.call(host_request("snapshot", "intake_snapshot", {{"id", "c1"}}))["ok"], json::array());
  // The image's reference survived the restart, but its view lived only in the first host, so the
  // answer asks for a new selection.
  EXPECT_EQ(restarted.call(host_request("preview", "intake_image_preview", {{"id", "c1"}, {"attachment", image}}))["error"],
            "Vuelve a seleccionar esta imagen; la vista temporal no restaura acceso");
  EXPECT_EQ(restarted.call(host_request("progress", "intake_progress", {{"id", "c1"}}))["ok"], (json{{"status", "IDLE"}}));
  EXPECT_EQ(restarted.finish(), 0);
}

TEST_F(IntakeHost, ARefusedFileOrACorruptRegistryAttachesNothing) {
  // A link may be created before its target exists; the next line writes the file it points to.
  fs::create_symlink(folder_ / "notas.txt", folder_ / "enlace.txt");
  file("notas.txt", "hola");
  // A named pipe is no file to attach, and the pick says so (no writer ever comes to it).
  ASSERT_EQ(::mkfifo((folder_ / "tubo.txt").c_str(), 0600), 0);
  // The first row puts a good file ahead of the link, which shows that one refused path rejects
  // the whole pick, including files that came before it.
  const struct {
    std::vector<std::string> paths;
    std::string error;
  } refusals[] = {
      {{(folder_ / "notas.txt").string(), (folder_ / "enlace.txt").string()}, "Archivo protegido o enlace bloqueado"},
      {{(folder_ / "tubo.txt").string()}, "Selecciona un archivo regular"},
  };
  for (const auto& refusal : refusals) {
    SCOPED_TRACE(refusal.error);
    // A new host for each case keeps the STOPPED state of one refusal from passing as the result
    // of the next.
    HostSession host(options());
    const json refused = host.call(host_request("pick", "intake_pick", {{"id", "c1"}, {"paths", refusal.paths}}));
    EXPECT_EQ(refused["error"], refusal.error);
    EXPECT_EQ(host.call(host_request("progress", "intake_progress", {{"id", "c1"}}))["ok"],
              (json{{"reason", refusal.error}, {"status", "STOPPED"}}));
    EXPECT_EQ(host.call(host_request("snapshot", "intake_snapshot", {{"id", "c1"}}))["ok"], json::array());
    // The refusal comes before the registry is even created. This check holds only while no
    // earlier step has written the file, so the corrupt registry is set up after the loop.
    EXPECT_FALSE(fs::exists(registry_file()));
    EXPECT_EQ(host.finish(), 0);
  }
  // A registry that cannot be read stays untouched and refuses every attachment of the run.
  write_file(registry_file(), "[{\"id\":1}]");
  // Started after the bad registry was written. The content is well-formed JSON, but its entry has
  // a number as id and none of the other fields, so it is the shape that gets refused.
  HostSession host(options());
  // This is the regular file, free of the faults tested above, so the registry alone causes the
  // refusal.
  EXPECT_EQ(host.call(host_request("pick", "intake_pick", {{"id", "c1"}, {"paths", {(folder_ / "notas.txt").string()}}}))["error"],
            "Registro de referencias inválido; no se concede acceso");
  EXPECT_EQ(host.call(host_request("refs", "intake_references", {{"id", "c1"}}))["error"],
            "Registro de referencias inválido; acceso bloqueado");
  EXPECT_EQ(host.finish(), 0);
  // Comparing the bytes shows that the host did not replace the unreadable registry with a new or
  // empty one.
  EXPECT_EQ(read_file(registry_file()), "[{\"id\":1}]");
}

}  // namespace
}  // namespace kavro::intake
