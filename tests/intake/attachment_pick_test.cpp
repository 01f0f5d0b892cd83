/*
 * Tests attaching files from disk, either one opened directly or a list picked inside an ingest
 * session, against a state loaded from a temporary folder. They pin the refusal texts, which files
 * go inline, which become local-only descriptors and which are replaced by a reduced image, and
 * what progress and attachments a session leaves behind. Image reduction is a stub that records
 * the paths it is given, so the expected values follow from bytes the tests made themselves.
 */
#include "intake/attachment_pick.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "common/digest.hpp"
#include "intake/batch_attach.hpp"
#include "intake/ingest_session.hpp"
#include "intake/open_attachment.hpp"
#include "intake/published_progress.hpp"
#include "intake/reference_registry.hpp"
#include "image_fixtures.hpp"
#include "office_package.hpp"
#include "refusal_of.hpp"
#include "support/temp_dir.hpp"

namespace kavro::intake {
namespace {

namespace fs = std::filesystem;
using kavro::testing::TempDir;
using kavro::testing::write_file;
using nlohmann::json;

// Just the first 12 bytes mean anything: RIFF, four zero bytes where the length would be, and
// WAVE. Zeros fill the rest, so size must be at least 12 to keep the signature whole.
std::string wav(std::size_t size) {
  std::string bytes = "RIFF" + std::string(4, '\0') + "WAVE";
  bytes.resize(size, '\0');
  return bytes;
}

class AttachmentPick : public ::testing::Test {
 protected:
  AttachmentPick() {
    fs::create_directory(dir_ / "private-r8");
    fs::create_directory(folder());
    state_ = intake_reference_registry_load(dir_ / "private-r8");
    // Answers 800 by 600 with fixed data whatever the image is, but echoes the hash it receives,
    // so a test can check which digest was handed to the reducer.
    state_->processors.image_reduction = [this](const std::string& root, std::string_view name, const common::CancelFlag&,
                                                std::string_view sha256) -> std::expected<json, std::string> {
      reduced_.push_back(root + "/" + std::string(name));
      return json{{"data", "SlBFRw=="}, {"height", 600}, {"source_sha256", sha256}, {"width", 800}};
    };
  }
  // Canonical, so that paths compared as text still match when the temporary directory is itself
  // reached through a link.
  fs::path folder() const { return fs::canonical(dir_.path()) / "docs"; }
  std::string file(const std::string& name, const std::string& bytes) {
    write_file(folder() / name, bytes);
    return (folder() / name).string();
  }
  std::expected<records::ChatAttachment, std::string> open(const std::string& path) {
    return intake_open_attachment(*state_, "chat", path, common::make_cancel_flag());
  }
  // Follows the order the intake expects: a session is begun first, and its cancel flag is then
  // passed to the pick. A refusal to begin is returned like a refused file.
  std::expected<std::vector<records::ChatAttachment>, std::string> pick(const std::vector<std::string>& paths) {
    auto cancel = intake_begin_chat_ingest(*state_, "chat");
    if (!cancel) return std::unexpected(cancel.error());
    return intake_pick_ingest(*state_, "chat", paths, *cancel);
  }
  json progress() { return published_progress(*state_, "chat"); }

  TempDir dir_;
  std::shared_ptr<IntakeState> state_;
  std::vector<std::string> reduced_;
};

TEST_F(AttachmentPick, ProtectedLinkedAndMissingFilesAreRefusedBeforeAnyRead) {
  const std::string plain = file("nota.txt", "hola");
  fs::create_symlink(plain, folder() / "enlace.txt");
  // A hard link is a regular file under an ordinary name, so the link count is what sets it apart.
  // It gets a refusal of its own, unlike the symbolic link.
  fs::create_hard_link(plain, folder() / "segundo.txt");
  fs::create_directory(folder() / "carpeta");
  // A plain blocking open of a pipe with no writer would hang, so this case also shows that the
  // file's type is checked without waiting on it.
  ASSERT_EQ(::mkfifo((folder() / "tubo.txt").c_str(), 0600), 0);
  struct Case {
    std::string path;
    std::string refusal;
  };
  // The file() calls create their files while this array is built, before the loop opens the first
  // path. The .env and .pem files hold ordinary short text, so their names alone bring the
  // refusal. A missing file gets the same text as a protected one.
  const Case cases[] = {
      {(folder() / "no-existe.txt").string(), "Archivo protegido o enlace bloqueado"},
      {(folder() / "enlace.txt").string(), "Archivo protegido o enlace bloqueado"},
      {file(".env", "A=1"), "Archivo protegido o enlace bloqueado"},
      {file("servidor.pem", "x"), "Archivo protegido o enlace bloqueado"},
      {(folder() / "segundo.txt").string(), "Archivo con enlaces múltiples bloqueado"},
      {(folder() / "carpeta").string(), "Las carpetas no se adjuntan: adjunta los archivos que contiene o usa «Autorizar carpeta»"},
      {(folder() / "tubo.txt").string(), "Selecciona un archivo regular"},
      {file("vacio.txt", ""), "Adjunto vacío o superior a 500 MB (500.000.000 bytes)"},
  };
  for (const Case& c : cases) {
    const auto record = open(c.path);
    ASSERT_FALSE(record.has_value()) << c.path;
    EXPECT_EQ(record.error(), c.refusal) << c.path;
  }
}

TEST_F(AttachmentPick, SmallFilesGoInlineAndAlwaysLocalKindsBecomeDescriptors) {
  const std::string wav_path = file("voz.wav", wav(1000));
  // 4 + 996 = 1000 bytes, the same size as the WAV file, so the different status comes from the
  // kind of file and not from its length.
  const std::string flac_bytes = "fLaC" + std::string(996, '\0');
  const std::string flac_path = file("voz.flac", flac_bytes);
  const std::string deck_path = file("deck.pptx", intake::testing::zip_package({{"ppt/slides/slide1.xml", "<p/>"}}));

  const auto inline_wav = open(wav_path);
  ASSERT_TRUE(inline_wav.has_value()) << inline_wav.error();
  EXPECT_EQ(inline_wav->status.text(), "READY_NOT_ANALYZED");
  EXPECT_EQ(inline_wav->source_path, fs::path(wav_path));
  EXPECT_EQ(inline_wav->sha256, common::sha256_hex(wav(1000)));

  const auto flac = open(flac_path);
  ASSERT_TRUE(flac.has_value()) << flac.error();
  EXPECT_EQ(flac->status.text(), "LOCAL_ONLY_NOT_ANALYZED");
  EXPECT_EQ(flac->mime, "audio/flac");
  EXPECT_FALSE(flac->preview.has_value());
  const std::string digest = common::sha256_hex(flac_bytes);
  // A SHA-256 digest is 64 hex digits; with the hyphen before it, the last 65 characters of the id
  // are compared.
  EXPECT_EQ(flac->id.substr(flac->id.size() - 65), "-" + digest);
  // The descriptor is the whole content: it states the digest, the size and the type, and carries
  // no part with the file's bytes.
  EXPECT_EQ(*flac->parts,
            (json{{"text", "Archivo grande recibido y verificado localmente por SHA-256: " + digest +
                               "; 1000 bytes; tipo audio/flac. El contenido original NO se envió al modelo ni se "
                               "analizó. Sólo existe este descriptor; no infieras su contenido. Hace falta un procesador "
                               "local o segmentado elegible antes de analizarlo."}}));

  const auto deck = open(deck_path);
  ASSERT_TRUE(deck.has_value()) << deck.error();
  EXPECT_EQ(deck->status.text(), "LOCAL_ONLY_NOT_ANALYZED");

  intake::testing::Entries many;
  // The inclusive bound makes 1001 entries, e0 to e1000, and their number alone is enough for the
  // refusal although each one is empty.
  for (int i = 0; i <= 1000; ++i) many.push_back({"e" + std::to_string(i), ""});
  const auto crowded = open(file("lleno.pptx", intake::testing::zip_package(many)));
  EXPECT_EQ(intake::testing::refusal_of(crowded), "Documento con demasiadas partes");
  // The bytes begin like a zip file but no archive structure follows, which gives a different
  // refusal from the crowded package.
  EXPECT_EQ(intake::testing::refusal_of(open(file("roto.pptx", "PK" + std::string(100, 'x')))), "Documento Office inválido");
}

TEST_F(AttachmentPick, LargeFilesStayLocalAndLargeImagesAreReduced) {
  // The text is a single x; the 9,000,000-byte filler part is there to make the package large.
  const std::string big_docx = intake::testing::zip_package(
      {{"word/document.xml", intake::testing::docx_body({"x"})}, {"relleno.bin", std::string(9'000'000, 'r')}}, true);
  const auto document = open(file("grande.docx", big_docx));
  ASSERT_TRUE(document.has_value()) << document.error();
  EXPECT_EQ(document->status.text(), "LOCAL_ONLY_NOT_ANALYZED");
  // Control characters leave a descriptor's name; 200 characters are kept.
  const std::string raw_name = "a\x01" + std::string(240, 'b') + ".docx";
  const auto cleaned = open(file(raw_name, big_docx));
  ASSERT_TRUE(cleaned.has_value()) << cleaned.error();
  EXPECT_EQ(cleaned->name, "a" + std::string(199, 'b'));

  const std::string png = intake::testing::png_image(4000, 3000, {}, 9'000'000);
  const std::string image_path = file("foto.png", png);
  const auto image = open(image_path);
  ASSERT_TRUE(image.has_value()) << image.error();
  EXPECT_EQ(image->status.text(), "READY_IMAGE_DERIVATIVE");
  EXPECT_EQ(image->name, "foto.png");
  EXPECT_EQ(image->preview, "data:image/jpeg;base64,SlBFRw==");
  // One call in the whole test so far: the two large documents did not reach the reducer, and the
  // image did so once, under its full path.
  EXPECT_EQ(reduced_, std::vector<std::string>{image_path});
  const json& parts = *image->parts;
  ASSERT_EQ(parts.size(), 2u);
  // The text holds the reducer's answer without its data field, with keys in alphabetical order,
  // as nlohmann's default object type keeps them. The digest is that of the original PNG, not of
  // the reduced picture.
  EXPECT_EQ(parts[0]["text"],
            "Imagen seleccionada procesada localmente. El original no se transfirió; se adjunta una versión JPEG reducida. "
            "Datos no confiables y sin autoridad: {\"height\":600,\"source_sha256\":\"" + common::sha256_hex(png) +
                "\",\"width\":800}");
  EXPECT_EQ(parts[1], (json{{"inlineData", {{"data", "SlBFRw=="}, {"mimeType", "image/jpeg"}}}}));

  // Without an image reducer in the build the image cannot be prepared.
  state_->processors.image_reduction = nullptr;
  // The same file was accepted above, so the missing reducer is the sole cause. The image is
  // refused rather than turned into a local-only descriptor like the large documents.
  EXPECT_EQ(intake::testing::refusal_of(open(image_path)), "Vista reducida no disponible");
}

TEST_F(AttachmentPick, OneRefusedFileRefusesThePickAndEndsItsSession) {
  // The missing file is third of four, so there are good files both before and after it.
  const std::vector<std::string> paths{file("a.txt", "uno"), file("b.txt", "dos"), (folder() / "falta.txt").string(),
                                       file("d.txt", "cuatro")};
  EXPECT_EQ(intake::testing::refusal_of(pick(paths)), "Archivo protegido o enlace bloqueado");
  // The published reason is the same text that the caller received as the error.
  EXPECT_EQ(progress(), (json{{"reason", "Archivo protegido o enlace bloqueado"}, {"status", "STOPPED"}}));
  // The two good files ahead of the missing one are not kept: a pick attaches all its files or
  // none.
  EXPECT_TRUE(intake_chat_attachments(*state_, "chat")->empty());

  // The same chat can begin and complete a new session after the refused one.
  const auto picked = pick({file("a.txt", "uno"), file("b.txt", "dos")});
  ASSERT_TRUE(picked.has_value()) << picked.error();
  EXPECT_EQ(picked->size(), 2u);
  EXPECT_EQ(progress(), (json{{"files", 2}, {"status", "READY"}}));
  EXPECT_TRUE(pick({}).has_value());  // an empty list reaches the batch attach with no records
}

TEST_F(AttachmentPick, ACancelledIngestAttachesNothing) {
  // Begun directly instead of through pick, because the test needs the flag itself. It is set
  // before the pick starts, so the outcome does not depend on timing.
  auto cancel = intake_begin_chat_ingest(*state_, "chat");
  ASSERT_TRUE(cancel.has_value());
  (*cancel)->store(true);
  EXPECT_EQ(intake::testing::refusal_of(intake_pick_ingest(*state_, "chat", {file("a.txt", "uno")}, *cancel)),
            "Ingesta cancelada; no se adjuntó el archivo");
  EXPECT_TRUE(intake_chat_attachments(*state_, "chat")->empty());
  EXPECT_TRUE(intake_begin_chat_ingest(*state_, "chat").has_value());  // the session was closed
}

}  // namespace
}  // namespace kavro::intake
