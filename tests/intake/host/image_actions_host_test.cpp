// The actions on a chat's image and the confirmed analysis of a stored reference, through the
// real command host (build/kavro-host) with scripted save dialogs and a stand-in for the
// desktop's "open": the source proven unchanged before it is handed over, saves written as new
// files only, every refusal with its text and nothing written.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "common/base64.hpp"
#include "common/digest.hpp"
#include "host/host_client.hpp"
#include "image_fixtures.hpp"
#include "support/desktop_open_stand_in.hpp"
#include "support/temp_dir.hpp"

namespace kavro::intake {
namespace {

namespace fs = std::filesystem;
using kavro::testing::host_request;
using kavro::testing::HostOptions;
using kavro::testing::HostSession;
using kavro::testing::read_file;
using kavro::testing::TempDir;
using kavro::testing::write_file;
using nlohmann::json;

// Collects the relative path of each entry below root, subfolders included. Directory iteration
// has no fixed order, so the sort is what lets a test compare the result with a literal list. An
// entry left behind by a refused save would show up as an extra element.
std::vector<std::string> tree(const fs::path& root) {
  std::vector<std::string> paths;
  for (const auto& entry : fs::recursive_directory_iterator(root)) paths.push_back(fs::relative(entry.path(), root).string());
  std::sort(paths.begin(), paths.end());
  return paths;
}

class ImageActionsHost : public ::testing::Test {
 protected:
  // Both paths are resolved once here because the tests compare them as text with what the host
  // reports, and a temp folder reached through a link would not match. The TempDir members are
  // declared before folder_ and out_, so they already exist when these initialisers run.
  ImageActionsHost() : folder_(fs::canonical(work_.path())), out_(fs::canonical(out_dir_.path())) {}
  HostOptions options(const std::vector<std::string>& picks) const {
    HostOptions options{home_.path(), {}, std::chrono::milliseconds(60000)};
    options.environment["KAVRO_TEST_SEAMS"] = json{{"pick", picks}, {"now_ms", 1'760'000'000'000}}.dump();
    options.environment["PATH"] = desktop_.path_variable();
    return options;
  }
  // Picks `names` (written beforehand in the work folder) into chat `chat`; their ids in order.
  std::vector<std::string> pick(HostSession& host, const std::string& chat, const std::vector<std::string>& names) {
    // The answer lists the whole chat, not just the new files, so the ids match the names one to
    // one only on the first pick into a chat. A refusal is recorded as a failure and yields an
    // empty list, which callers catch through a size check or through at(0) throwing.
    std::vector<std::string> paths;
    for (const auto& name : names) paths.push_back((folder_ / name).string());
    const json picked = host.call(host_request("pick-" + chat, "intake_pick", {{"id", chat}, {"paths", paths}}));
    EXPECT_TRUE(picked.contains("ok")) << picked.dump();
    std::vector<std::string> ids;
    for (const json& entry : picked.value("ok", json::array())) ids.push_back(entry["id"]);
    return ids;
  }
  // The chat is fixed to c1, so attachments must have been picked or pasted there. Null data
  // stands for no edited image, which makes a save write the attachment's own bytes.
  static json image_action(const std::string& id, const std::string& attachment, const std::string& action,
                           const json& data = nullptr) {
    return host_request(id, "intake_image_action", {{"id", "c1"}, {"attachment", attachment}, {"action", action}, {"data", data}});
  }

  TempDir home_;
  TempDir work_;
  TempDir out_dir_;
  fs::path folder_;
  fs::path out_;
  kavro::testing::DesktopOpenStandIn desktop_;
};

TEST_F(ImageActionsHost, OpenAndRevealHandOverOnlyTheUnchangedSource) {
  const std::string png = intake::testing::png_image(64, 48);
  write_file(folder_ / "foto.png", png);
  write_file(folder_ / "otra.png", intake::testing::png_image(60, 40));
  HostSession host(options({}));
  const auto ids = pick(host, "c1", {"foto.png", "otra.png"});
  ASSERT_EQ(ids.size(), 2u);
  // Pasting the same bytes as foto.png still creates a separate attachment, and one with no file
  // behind it. It is last in the returned list, hence back() below.
  const json pasted = host.call(host_request("paste", "intake_paste", {{"id", "c1"}, {"name", "captura.png"},
                                                                       {"data", common::base64_encode(png)}}));
  const std::string pasted_id = pasted["ok"].back()["id"];

  const json opened{{"original_modified", false}, {"status", "OPENED"}};
  EXPECT_EQ(host.call(image_action("open", ids[0], "open"))["ok"], opened);
  EXPECT_EQ(host.call(image_action("reveal", ids[0], "reveal"))["ok"], opened);
  // Opening passes the image file itself, while revealing passes the folder that holds it. The
  // exact list also proves that each action launched the program once.
  EXPECT_EQ(desktop_.calls(), (std::vector<std::string>{"1|" + (folder_ / "foto.png").string(), "1|" + folder_.string()}));

  // The source replaced by other bytes, or by a link to the same bytes, is not handed over.
  write_file(folder_ / "foto.png", intake::testing::png_image(65, 48));
  // The old file has to go first, because create_symlink fails when the name is already taken.
  fs::remove(folder_ / "otra.png");
  fs::create_symlink(folder_ / "foto.png", folder_ / "otra.png");
  struct Case {
    std::string attachment;
    std::string action;
    std::string error;
  };
  // The first row is caught by content: 65 × 48 now stands where 64 × 48 was picked. The "Open"
  // row uses that same changed image yet gets the action's error, so the action name is matched by
  // exact letter case and judged before the source is.
  const std::vector<Case> cases{
      {ids[0], "open", "La imagen original cambió; no se abrirá"},
      {ids[1], "reveal", "Imagen enlazada rechazada"},
      {pasted_id, "open", "Imagen pegada: guárdala primero para abrirla en otra aplicación"},
      {ids[0], "Open", "Acción de imagen no permitida"},
      {"att-ninguna", "open", "Imagen no disponible en este chat"},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    EXPECT_EQ(host.call(image_action("bad" + std::to_string(i), cases[i].attachment, cases[i].action))["error"], cases[i].error)
        << cases[i].attachment << " " << cases[i].action;
  }
  desktop_.exit_with(4);
  write_file(folder_ / "foto.png", png);
  EXPECT_EQ(host.call(image_action("no-app", ids[0], "open"))["error"], "No hay una aplicación compatible");
  // Two calls came from the successes above and one from the failed launch, so none of the five
  // refusals started the program.
  EXPECT_EQ(desktop_.calls().size(), 3u);
  EXPECT_EQ(host.finish(), 0);
}

TEST_F(ImageActionsHost, SavesWriteNewFilesOfThePreviewOrTheEditedPng) {
  const std::string png = intake::testing::png_image(64, 48);
  const std::string edited = intake::testing::png_image(32, 24);
  write_file(folder_ / "foto.final.png", png);
  // This file is there before the host starts, so that the third dialog answer names something
  // that exists.
  write_file(out_ / "existe.png", "previo");
  // Five answers are queued. The two good saves take copia.png and editada.png, three refusals
  // take the rest, and the last case finds the queue empty, which counts as a cancelled dialog.
  HostSession host(options({(out_ / "copia.png").string(), (out_ / "editada.png").string(), (out_ / "existe.png").string(),
                            (out_ / "otra.jpg").string(), (out_ / "secret.png").string()}));
  const std::string image = pick(host, "c1", {"foto.final.png"}).at(0);

  const json saved = host.call(image_action("save", image, "save"));
  EXPECT_EQ(saved["ok"], (json{{"bytes", png.size()}, {"original_modified", false}, {"path", (out_ / "copia.png").string()},
                               {"sha256", common::sha256_hex(png)}, {"status", "SAVED"}}));
  EXPECT_EQ(read_file(out_ / "copia.png"), png);
  // With data given, the decoded PNG is written in place of the source. Its 32 × 24 image differs
  // from the 64 × 48 original, so the digest shows which of the two was saved.
  const json edit = host.call(image_action("edit", image, "save", common::base64_encode(edited)));
  EXPECT_EQ(edit["ok"]["sha256"], common::sha256_hex(edited));
  EXPECT_EQ(read_file(out_ / "editada.png"), edited);

  // Refusals before the dialog use no answer of it; the later ones each take one, in order.
  const std::string jpeg = common::base64_encode(intake::testing::jpeg_image(10, 10));
  struct Case {
    json data;
    std::string error;
  };
  // The first four rows fail on the data alone. A single space breaks the base64, and 11,000,001
  // characters is no valid base64 length (4 × 2,750,000 + 1) yet gets the size error, so length is
  // judged before decoding. The null rows then meet existe.png, otra.jpg and secret.png. The last
  // of these is refused for its name, since copia.png was accepted in the same folder.
  const std::vector<Case> cases{
      {common::base64_encode(edited).insert(8, " "), "PNG editado inválido"},
      {std::string(11'000'001, 'A'), "Imagen editada superior a 8 MB"},
      {jpeg, "Se requiere un PNG válido hasta 8 MB"},
      {common::base64_encode(intake::testing::png_signature() + intake::testing::png_ihdr(4, 4, true)), "PNG con CRC inválido"},
      {nullptr, "Elige un nombre nuevo; no se sobrescriben imágenes"},
      {nullptr, "Conserva la extensión de la imagen"},
      {nullptr, "DOCX_PATH_DENIED"},
      {nullptr, "Guardado cancelado"},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    EXPECT_EQ(host.call(image_action("bad" + std::to_string(i), image, "save", cases[i].data))["error"], cases[i].error) << i;
  }
  EXPECT_EQ(host.finish(), 0);
  // Read after the host has ended, this listing shows that neither the refused names nor any
  // temporary file remained.
  EXPECT_EQ(tree(out_), (std::vector<std::string>{"copia.png", "editada.png", "existe.png"}));
  EXPECT_EQ(read_file(out_ / "existe.png"), "previo");
  EXPECT_EQ(read_file(folder_ / "foto.final.png"), png);
}

TEST_F(ImageActionsHost, AnAnalysisRunsOnlyConfirmedAndLeavesItsEndAsProgress) {
  // At 8,500,000 bytes the text is attached as a local reference that has not been analysed, which
  // gives the command something to work on.
  write_file(folder_ / "grande.txt", std::string(8'500'000, 'g'));
  HostSession host(options({}));
  const std::string reference = pick(host, "c2", {"grande.txt"}).at(0);
  // Taken after the pick, this is the baseline that the unconfirmed attempts must leave unchanged.
  const json before = host.call(host_request("p0", "intake_progress", {{"id", "c2"}}));
  // The attachment stays the same in each call; only the chat, the profile and the confirmation
  // vary, so a changed answer can only come from those.
  const auto analyse = [&](const std::string& id, const std::string& chat, const std::string& profile, bool confirmed) {
    return host.call(host_request(id, "intake_analyze_reference",
                                  {{"id", chat}, {"attachment", reference}, {"profile", profile}, {"confirmed", confirmed}}));
  };

  // Unconfirmed: refused first, whatever else is wrong, and nothing changes.
  EXPECT_EQ(analyse("no", "c2", "text", false)["error"], "Confirma el análisis local del archivo seleccionado");
  EXPECT_EQ(analyse("no-chat", "", "nada", false)["error"], "Confirma el análisis local del archivo seleccionado");
  EXPECT_EQ(host.call(host_request("p1", "intake_progress", {{"id", "c2"}}))["ok"], before["ok"]);

  // A refused profile stops the analysis and frees the chat for the next one.
  EXPECT_EQ(analyse("profile", "c2", "nada", true)["error"], "Perfil local no autorizado");
  EXPECT_EQ(host.call(host_request("p2", "intake_progress", {{"id", "c2"}}))["ok"],
            (json{{"reason", "Perfil local no autorizado"}, {"status", "STOPPED"}}));

  const json analysed = analyse("text", "c2", "text", true);
  // This has to stop the test on failure, because the lines below index a const json, where a
  // missing key is undefined behaviour and not an error.
  ASSERT_TRUE(analysed.contains("ok")) << analysed.dump();
  EXPECT_EQ(analysed["ok"]["status"], "LOCAL_ANALYZED");
  EXPECT_EQ(analysed["ok"]["attachment_id"], reference);
  // The processor is copied from the answer and not spelled out, so the test demands that both
  // agree without fixing its value.
  EXPECT_EQ(host.call(host_request("p3", "intake_progress", {{"id", "c2"}}))["ok"],
            (json{{"attachment_id", reference}, {"processor", analysed["ok"]["processor"]}, {"status", "LOCAL_ANALYZED"}}));
  // The receipt is in the chat's agent record.
  const json agent = host.call(host_request("agent", "agent_snapshot", {{"id", "c2"}}));
  // Searching the dumped text leaves the receipt's place in the record open, and the cut to 400
  // characters keeps a failure message readable.
  EXPECT_NE(agent.dump().find("attachment_processing"), std::string::npos) << agent.dump().substr(0, 400);
  EXPECT_EQ(host.finish(), 0);
}

}  // namespace
}  // namespace kavro::intake
