/*
 * Compares the JSON written for chat attachments, picked files and stored references with exact
 * strings, so key order, omitted keys and separators all count. Stored references are also read
 * back, and their writer is shown to append to the caller's string and to leave it untouched on
 * failure. The last test covers the selection of images that have a preview.
 */
#include "records/attachment_records.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>
#include <vector>

namespace kavro::records {
namespace {

using nlohmann::json;

// Only id, mime and preview vary between records. source_path and parts are filled in for each
// one, so they would show up in the output if a writer included them.
ChatAttachment attachment(std::string id, std::string mime, std::optional<std::string> preview) {
  ChatAttachment record;
  record.id = std::move(id);
  record.name = "foto.png";
  record.mime = std::move(mime);
  record.bytes = 42;
  record.sha256 = std::string(64, 'a');
  record.status = records::AttachmentStatus::READY_NOT_ANALYZED;
  record.preview = std::move(preview);
  record.source_path = "/home/ana/foto.png";
  record.parts = json{{"text", "partes del modelo"}};
  return record;
}

TEST(ChatAttachmentForms, PreviewIsLeftOutWhenAbsentAndInternalFieldsNeverAppear) {
  const std::vector<ChatAttachment> list{attachment("att-1", "image/png", std::nullopt),
                                         attachment("att-2", "image/png", "data:image/png;base64,AA==")};
  std::string text;
  ASSERT_TRUE(chat_attachments_write_json(list, text));
  const std::string sha(64, 'a');
  // The text form puts preview last and drops the key entirely for att-1, instead of writing null.
  EXPECT_EQ(text, R"([{"id":"att-1","name":"foto.png","mime":"image/png","bytes":42,"sha256":")" + sha +
                      R"(","status":"READY_NOT_ANALYZED"},{"id":"att-2","name":"foto.png","mime":"image/png",)"
                      R"("bytes":42,"sha256":")" + sha +
                      R"(","status":"READY_NOT_ANALYZED","preview":"data:image/png;base64,AA=="}])");

  // The value form: the same keys, in byte order.
  const json values = chat_attachments_to_json_value(list).value();
  // Sorting moves preview from the end to between name and sha256, which is why this needs an
  // expected string of its own.
  EXPECT_EQ(values.dump(), R"([{"bytes":42,"id":"att-1","mime":"image/png","name":"foto.png","sha256":")" + sha +
                               R"(","status":"READY_NOT_ANALYZED"},{"bytes":42,"id":"att-2","mime":"image/png",)"
                               R"("name":"foto.png","preview":"data:image/png;base64,AA==","sha256":")" + sha +
                               R"(","status":"READY_NOT_ANALYZED"}])");
  EXPECT_EQ(text.find("source_path"), std::string::npos);
  EXPECT_EQ(text.find("parts"), std::string::npos);
}

TEST(PickedFileForm, FieldsInDeclaredOrder) {
  // The values are given by position as name, path, directory and bytes. Name and path have the
  // same type, so swapping those two fields would still compile and only the text would differ.
  const std::vector<PickedFile> entries{{"src", "src", true, 0}, {"a.txt", "src/a.txt", false, 12}};
  std::string text;
  ASSERT_TRUE(picked_files_write_json(entries, text));
  EXPECT_EQ(text, R"([{"name":"src","path":"src","directory":true,"bytes":0},)"
                  R"({"name":"a.txt","path":"src/a.txt","directory":false,"bytes":12}])");
}

TEST(StoredReferenceForm, EightKeysInDeclaredOrderAndAPathThatIsNotTextFailsTheList) {
  std::vector<StoredReference> references{
      {"att-1", "chat-1", "datos.csv", "text/plain", 9, std::string(64, 'b'), "/home/ana/datos.csv", 7}};
  // The string starts out non-empty so that appending can be told from replacing.
  std::string text = "kept";
  ASSERT_TRUE(stored_references_write_json(references, text));
  EXPECT_EQ(text, R"(kept[{"id":"att-1","conversation":"chat-1","name":"datos.csv","mime":"text/plain","bytes":9,)"
                  R"("sha256":")" + std::string(64, 'b') + R"(","path":"/home/ana/datos.csv","selected_at_ms":7}])");
  // Skipping the four characters of "kept" leaves the list alone, which must read back as equal
  // records.
  EXPECT_EQ(stored_references_from_json_text(text.substr(4)).value(), references);

  // The valid reference comes first and the one with byte FF, which never occurs in UTF-8, second.
  // The failure can thus come after one element has been written, and the unchanged "kept" shows
  // that nothing of it stays behind.
  references.push_back(references[0]);
  references[1].path = "/home/ana/\xff.csv";
  text = "kept";
  EXPECT_EQ(stored_references_write_json(references, text).error(), "path contains invalid UTF-8 characters");
  EXPECT_EQ(text, "kept");
}

TEST(ImageAttachmentsWithPreview, OnlyImagesThatKeepAPreview) {
  const std::vector<ChatAttachment> list{attachment("att-1", "image/png", "data:image/png;base64,AA=="),
                                         attachment("att-2", "image/jpeg", std::nullopt),
                                         attachment("att-3", "application/pdf", "data:image/png;base64,AA=="),
                                         attachment("att-4", "Image/png", "data:image/png;base64,AA=="),
                                         attachment("att-5", "image/webp", "data:image/webp;base64,AA==")};
  std::vector<std::string> ids;
  for (const ChatAttachment* image : image_attachments_with_preview(list)) ids.push_back(image->id);
  EXPECT_EQ(ids, (std::vector<std::string>{"att-1", "att-5"}));
}

}  // namespace
}  // namespace kavro::records
