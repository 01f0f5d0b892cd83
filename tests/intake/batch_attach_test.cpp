/*
 * Sends batches of attachment records into chats and checks what an accepted or refused batch
 * leaves in the shared IntakeState: the pending list of the chat, the registry of references to
 * local files, and the image views. The registry is also written to disk, and tests reload it to
 * see what outlives a restart. Refusals are told apart by their Spanish message. Poisoned locks
 * show in which order the three stores are taken.
 */
#include "intake/batch_attach.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <string>
#include <vector>

#include "common/digest.hpp"
#include "intake/reference_registry.hpp"
#include "support/poison.hpp"
#include "support/temp_dir.hpp"

namespace kavro::intake {
namespace {

using kavro::testing::read_file;
using kavro::testing::TempDir;
using kavro::testing::write_file;
using nlohmann::json;
using records::ChatAttachment;

// Gives each test a storage folder without a registry file and a docs folder for local files. The
// constructor creates both, then loads the state through restart(), the same way a test reloads it
// later.
class BatchAttach : public ::testing::Test {
 protected:
  BatchAttach() {
    std::filesystem::create_directory(storage());
    std::filesystem::create_directory(dir_ / "docs");
    restart();
  }
  std::filesystem::path storage() const { return dir_ / "private-r8"; }
  std::filesystem::path registry_file() const { return storage() / "attachment-references-r8.json"; }
  // Drops the whole state and loads a new one, so pending lists, views and grants are gone and the
  // references come back from disk.
  void restart() { state_ = intake_reference_registry_load(storage()); }

  // A local file kept as a stored reference; a file that exists already keeps its bytes.
  ChatAttachment local_file(const std::string& id, const std::string& name, const std::string& new_bytes) {
    const auto path = dir_ / "docs" / name;
    if (!std::filesystem::exists(path)) write_file(path, new_bytes);
    const std::string bytes = read_file(path);
    ChatAttachment record = attachment(id, name, "LOCAL_ONLY_NOT_ANALYZED", bytes.size());
    record.sha256 = common::sha256_hex(bytes);
    record.source_path = path;
    return record;
  }
  // Makes a record without source_path; a batch of such records adds no reference to the registry.
  // A preview turns the type into image/png. The byte count is free and need not match any
  // content.
  static ChatAttachment attachment(const std::string& id, const std::string& name, const std::string& status,
                                   std::uint64_t bytes, std::optional<std::string> preview = {}) {
    ChatAttachment record;
    record.id = id;
    record.name = name;
    record.mime = preview ? "image/png" : "text/plain";
    record.bytes = bytes;
    record.sha256 = std::string(64, '0');
    record.status = records::AttachmentStatusText::from_text(status);
    record.preview = std::move(preview);
    record.parts = json{{"text", name}};
    return record;
  }
  std::expected<std::vector<ChatAttachment>, std::string> attach(const std::string& chat, std::vector<ChatAttachment> batch,
                                                                 common::CancelFlag cancel = common::make_cancel_flag()) {
    return intake_attach_batch(*state_, chat, std::move(batch), cancel);
  }
  // Ids of the pending records in list order. value() throws once the attachments lock is
  // poisoned, so call this before that.
  std::vector<std::string> ids(const std::string& chat) {
    std::vector<std::string> out;
    const auto records = intake_chat_attachments(*state_, chat).value();
    for (const auto& record : records) out.push_back(record.id);
    return out;
  }
  // Returns a copy made under the lock, so checks on it neither hold the lock nor see later
  // batches.
  ReferenceRegistry registry() { return *state_->registry.lock(); }

  TempDir dir_;
  std::shared_ptr<IntakeState> state_;
};

TEST_F(BatchAttach, SixAttachmentsAndSixteenMegabytesInlinePerChat) {
  std::vector<ChatAttachment> five;
  for (int i = 1; i <= 5; ++i) five.push_back(attachment("att-" + std::to_string(i), "n.txt", "READY_NOT_ANALYZED", 10));
  ASSERT_TRUE(attach("chat", five).has_value());
  const auto limit = "Límite: seis adjuntos; 16 MB de contenido inline por envío, hasta 500 MB por archivo local";
  // Five pending plus two is seven, over six, and the batch is refused whole: att-7 is missing
  // from the list below.
  EXPECT_EQ(attach("chat", {attachment("att-6", "a", "READY_NOT_ANALYZED", 1), attachment("att-7", "b", "READY_NOT_ANALYZED", 1)}).error(),
            limit);
  ASSERT_TRUE(attach("chat", {attachment("att-6", "a", "READY_NOT_ANALYZED", 1)}).has_value());
  // A record that would replace a pending one still counts.
  EXPECT_EQ(attach("chat", {attachment("att-6", "a", "READY_NOT_ANALYZED", 1)}).error(), limit);
  EXPECT_EQ(ids("chat"), (std::vector<std::string>{"att-1", "att-2", "att-3", "att-4", "att-5", "att-6"}));

  // Reduced images count their previews, files sent as they are their bytes, files kept local
  // nothing.
  const std::string third(16'000'000 / 3, 'p');
  std::vector<ChatAttachment> images;
  // 16,000,000 / 3 rounds down to 5,333,333, three of which make 15,999,999; the extra character
  // on the first image brings the sum to the limit exactly. Counting the 5 bytes of each record as
  // well would pass it.
  for (int i = 1; i <= 3; ++i) images.push_back(attachment("att-" + std::to_string(i), "f.png", "READY_IMAGE_DERIVATIVE", 5, third + (i == 1 ? "p" : "")));
  ASSERT_EQ(images[0].preview->size() + images[1].preview->size() + images[2].preview->size(), 16'000'000u);
  ASSERT_TRUE(attach("images", images).has_value());
  EXPECT_EQ(attach("images", {attachment("att-4", "n.txt", "READY_NOT_ANALYZED", 1)}).error(), limit);
  EXPECT_TRUE(attach("images", {attachment("att-4", "big.csv", "LOCAL_ONLY_NOT_ANALYZED", 400'000'000)}).has_value());
}

TEST_F(BatchAttach, AFileSelectedAgainKeepsItsReferenceAlsoAfterARestart) {
  auto first = attach("chat", {local_file("att-a", "datos.csv", "a,b\n1,2\n")});
  ASSERT_TRUE(first.has_value());
  ReferenceRegistry stored = registry();
  ASSERT_EQ(stored.references.size(), 1u);
  // The key joins chat and record id with a slash. The reference points into the local copy, so
  // later batches cannot change it.
  const records::StoredReference& reference = stored.references.at("chat/att-a");
  EXPECT_EQ(reference.path, std::filesystem::canonical(dir_ / "docs/datos.csv"));
  EXPECT_EQ(reference.name, "datos.csv");
  EXPECT_GT(reference.selected_at_ms, 0u);
  EXPECT_TRUE(stored.granted.contains("chat/att-a"));

  // Selected again under a new id: the earlier id comes back and the pending record is replaced.
  auto again = attach("chat", {local_file("att-b", "datos.csv", "")});
  ASSERT_TRUE(again.has_value());
  EXPECT_EQ(ids("chat"), std::vector<std::string>{"att-a"});

  // After a restart the reference is known but not granted, until it is selected again.
  restart();
  EXPECT_TRUE(registry().granted.empty());
  ASSERT_TRUE(attach("chat", {local_file("att-c", "datos.csv", "")}).has_value());
  EXPECT_EQ(ids("chat"), std::vector<std::string>{"att-a"});
  EXPECT_TRUE(registry().granted.contains("chat/att-a"));

  // Another chat gets a reference of its own.
  ASSERT_TRUE(attach("otro", {local_file("att-d", "datos.csv", "")}).has_value());
  EXPECT_EQ(registry().references.size(), 2u);
  EXPECT_TRUE(registry().references.contains("otro/att-d"));
  const std::string text = read_file(registry_file());
  EXPECT_TRUE(text.find(R"("id":"att-a","conversation":"chat")") < text.find(R"("id":"att-d","conversation":"otro")"));
}

TEST_F(BatchAttach, EveryBatchRewritesTheRegistryAndNoneGoesThroughWhileItIsUnavailable) {
  // A pasted image has no source path, yet the registry file, absent until now, is written as an
  // empty list.
  const auto pasted = attachment("att-p", "pegada.png", "READY_NOT_ANALYZED", 3, "data:image/png;base64,AAAA");
  ASSERT_TRUE(attach("chat", {pasted}).has_value());
  EXPECT_EQ(read_file(registry_file()), "[]");

  write_file(registry_file(), "not json");
  restart();
  // The batch needs no reference and is refused all the same. The damaged file is left as it was,
  // not overwritten by an empty list.
  EXPECT_EQ(attach("chat", {pasted}).error(), "Registro de referencias inválido; no se concede acceso");
  EXPECT_EQ(read_file(registry_file()), "not json");
  EXPECT_TRUE(ids("chat").empty());
}

TEST_F(BatchAttach, AFullRegistryTakesNoNewFileButKnownOnes) {
  const std::string known_bytes = "conocido";
  write_file(dir_ / "docs/known.txt", known_bytes);
  std::string text = "[";
  // Fills the registry with 2,000 entries. Entry 0 carries the real size, hash and canonical path
  // of known.txt so that it can be recognised; the others name made-up paths.
  for (int i = 0; i < 2000; ++i) {
    const bool known = i == 0;
    text += (i ? "," : "") + std::string(R"({"id":"att-)") + std::to_string(i) + R"(","conversation":"chat","name":"n","mime":"text/plain","bytes":)" +
            (known ? std::to_string(known_bytes.size()) : "1") + R"(,"sha256":")" +
            (known ? common::sha256_hex(known_bytes) : std::string(64, 'f')) + R"(","path":")" +
            (known ? std::filesystem::canonical(dir_ / "docs/known.txt").string() : "/x/" + std::to_string(i)) +
            R"(","selected_at_ms":1})";
  }
  write_file(registry_file(), text + "]");
  restart();
  // Had the text been malformed, the batch would fail for an unavailable registry, not for a full
  // one.
  ASSERT_FALSE(registry().unavailable);
  EXPECT_EQ(attach("chat", {local_file("att-new", "nuevo.txt", "nuevo")}).error(),
            "Registro de adjuntos lleno; olvida referencias antes de añadir otras");
  // att-x finds the entry of the same file and takes its id att-0, so no 2,001st entry is needed.
  ASSERT_TRUE(attach("chat", {local_file("att-x", "known.txt", known_bytes)}).has_value());
  EXPECT_EQ(ids("chat"), std::vector<std::string>{"att-0"});
}

TEST_F(BatchAttach, ImageViewsAreNamedForTheirPreviewAndEvictedToFitTheirBudget) {
  auto derivative = attachment("att-1", "foto.final.heic.png", "READY_IMAGE_DERIVATIVE", 9'000'000, "data:image/jpeg;base64,AA");
  auto plain = attachment("att-2", "captura", "READY_IMAGE_DERIVATIVE", 9, "data:image/jpeg;base64,BB");
  // It has a preview but is a PDF, so it gets no view: three records, two views.
  auto pdf = attachment("att-3", "doc.pdf", "READY_NOT_ANALYZED", 9, "data:image/png;base64,CC");
  pdf.mime = "application/pdf";
  ASSERT_TRUE(attach("chat", {derivative, plain, pdf}).has_value());
  {
    auto views = state_->views.lock();
    EXPECT_EQ(views->size(), 2u);
    // The last extension alone is replaced, so foto.final.heic stays; a name without a dot just
    // gains the suffix. Name and type follow the JPEG preview, while the pending record keeps its
    // own.
    EXPECT_EQ(views->at("chat/att-1").name, "foto.final.heic-preview.jpg");
    EXPECT_EQ(views->at("chat/att-1").mime, "image/jpeg");
    EXPECT_EQ(views->at("chat/att-2").name, "captura-preview.jpg");
  }
  const auto pending = intake_chat_attachments(*state_, "chat").value();
  EXPECT_EQ(pending[0].name, "foto.final.heic.png");
  EXPECT_EQ(pending[0].mime, "image/png");

  // A large view pushes the others out; one larger than the whole budget is still kept alone.
  auto large = attachment("att-9", "grande.png", "READY_NOT_ANALYZED", 1, std::string(23'999'990, 'g'));
  ASSERT_TRUE(attach("otro", {large}).has_value());
  EXPECT_EQ(state_->views.lock()->size(), 1u);
  auto huge = attachment("att-8", "enorme.png", "READY_NOT_ANALYZED", 1, std::string(24'000'001, 'h'));
  ASSERT_TRUE(attach("tercero", {huge}).has_value());
  EXPECT_EQ(state_->views.lock()->size(), 1u);
  EXPECT_TRUE(state_->views.lock()->contains("tercero/att-8"));
}

TEST_F(BatchAttach, RefusalsChangeNothing) {
  ASSERT_TRUE(attach("chat", {attachment("att-1", "a.txt", "READY_NOT_ANALYZED", 1)}).has_value());
  const auto cancelled = common::make_cancel_flag();
  cancelled->store(true);
  EXPECT_EQ(attach("chat", {local_file("att-2", "b.txt", "b")}, cancelled).error(), "Ingesta cancelada; no se adjuntó el lote");
  EXPECT_EQ(attach("chat/x", {attachment("att-2", "b.txt", "READY_NOT_ANALYZED", 1)}).error(), "Chat inválido");
  auto missing = local_file("att-3", "c.txt", "c");
  missing.source_path = dir_ / "docs/missing.txt";
  EXPECT_EQ(attach("chat", {missing}).error(), "Archivo seleccionado no disponible");
  EXPECT_EQ(ids("chat"), std::vector<std::string>{"att-1"});
  EXPECT_TRUE(registry().references.empty());

  // With the views poisoned the registry keeps the batch's references, the chat's list does not
  // change.
  kavro::testing::poison(state_->views);
  EXPECT_EQ(attach("chat", {local_file("att-4", "d.txt", "d")}).error(), "Vistas ocupadas");
  // The batch therefore goes to the registry first, then to the views, and last to the chat's
  // list.
  EXPECT_TRUE(registry().references.contains("chat/att-4"));
  EXPECT_EQ(ids("chat"), std::vector<std::string>{"att-1"});

  // The poisoned locks add up, and the message names the first one met: registry before views,
  // then attachments before both.
  kavro::testing::poison(state_->registry);
  EXPECT_EQ(attach("chat", {attachment("att-5", "e.txt", "READY_NOT_ANALYZED", 1)}).error(), "Referencias ocupadas");
  kavro::testing::poison(state_->attachments);
  EXPECT_EQ(attach("chat", {attachment("att-5", "e.txt", "READY_NOT_ANALYZED", 1)}).error(), "Adjuntos ocupados");
  EXPECT_EQ(intake_chat_attachments(*state_, "chat").error(), "Adjuntos ocupados");
  EXPECT_EQ(intake_select_chat_attachments(*state_, "chat", {"att-1"}).error(), "Adjuntos ocupados");
}

TEST_F(BatchAttach, TheTurnReadsSelectsAndRemovesPendingAttachments) {
  auto two_parts = attachment("att-2", "b.png", "READY_IMAGE_DERIVATIVE", 4, "data:image/jpeg;base64,AA");
  two_parts.parts = json::array({json{{"text", "uno"}}, json{{"text", "dos"}}});
  ASSERT_TRUE(attach("chat", {attachment("att-1", "a.txt", "READY_NOT_ANALYZED", 1), two_parts,
                              attachment("att-3", "c.txt", "READY_NOT_ANALYZED", 1)})
                  .has_value());
  const auto records = intake_chat_attachments(*state_, "chat").value();
  ASSERT_EQ(records.size(), 3u);
  // The listing leaves previews out, though att-2 was attached with one.
  EXPECT_FALSE(records[1].preview.has_value());
  EXPECT_TRUE(intake_chat_attachments(*state_, "nadie").value().empty());

  // Parts come in the pending order, not in the order asked for, and an array of parts is spread
  // into single ones.
  EXPECT_EQ(intake_select_chat_attachments(*state_, "chat", {"att-3", "att-2"}).value(),
            (std::vector<json>{json{{"text", "uno"}}, json{{"text", "dos"}}, json{{"text", "c.txt"}}}));
  EXPECT_TRUE(intake_select_chat_attachments(*state_, "chat", {"att-9"}).value().empty());

  // An empty list of ids removes nothing; it does not stand for the whole chat.
  intake_remove_chat_attachments(*state_, "chat", {});
  EXPECT_EQ(ids("chat").size(), 3u);
  intake_remove_chat_attachments(*state_, "chat", {"att-2", "att-9"});
  EXPECT_EQ(ids("chat"), (std::vector<std::string>{"att-1", "att-3"}));
}

}  // namespace
}  // namespace kavro::intake
