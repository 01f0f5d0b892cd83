// Images and videos made in a turn against the scripted cloud fake: the allowance of the turn,
// what each request asks for, what is stored, recorded and shown, and what a failure leaves.
#include "vertex/engine/media_step.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>

#include "vertex/media_gen/media_store.hpp"
#include "vertex/engine/turn_fixture.hpp"

namespace kavro::vertex::testing {
namespace {

// Runs whole turns against the scripted cloud fake and checks what the media calls leave behind:
// the answers returned to the model, the "media" events, the files in storage and the ledger
// records. The tests queue a first model answer that makes the calls and a second that ends the
// turn, then call run() and read the traces through the helpers. Because the results of the calls
// go back to the model, they are found in the second model request, and the helpers only make
// sense after a run.
class MediaStepTest : public TurnFixture {
 protected:
  MediaStepTest() { inputs_.media_state = std::make_shared<media_gen::GeneratedMediaState>(); }

  std::vector<json> responses() const {
    std::vector<json> out;
    const auto bodies = generate_bodies();
    // ADD_FAILURE records the count and carries on, as an ASSERT cannot be used in a function that
    // returns a value. With fewer than two requests, at(1) then throws and the test ends there.
    if (bodies.size() < 2) ADD_FAILURE() << bodies.size() << " model calls";
    for (const json& part : bodies.at(1)["contents"].back()["parts"]) {
      if (part.contains("functionResponse")) out.push_back(part["functionResponse"]);
    }
    if (out.empty()) ADD_FAILURE() << bodies.at(1)["contents"].back().dump().substr(0, 2000);
    return out;
  }

  std::vector<json> ledger_with(std::string_view purpose) const {
    std::vector<json> out;
    for (const json& record : ledger_) {
      // Records keep their ledger order, so index i is the i-th record of that purpose. A record
      // without a purpose reads as empty and is skipped.
      if (record.value("purpose", "") == purpose) out.push_back(record);
    }
    return out;
  }

  std::size_t stored_files() const {
    const auto folder = storage_root_ / "media";
    // A turn that stored nothing may have no folder at all, and the directory iterator would throw
    // on a missing path.
    if (!std::filesystem::exists(folder)) return 0;
    std::size_t files = 0;
    // The bool adds 0 or 1, so subfolders are walked but not counted.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) files += entry.is_regular_file();
    return files;
  }
};

TEST_F(MediaStepTest, SixImagesAndTwoVideosATurnAreStoredRecordedAndShown) {
  user_says("Hazme unas ilustraciones del puerto");
  std::vector<json> calls;
  // Seven images are asked for, one above the allowance of six, with a video after them. The video
  // still succeeds, which shows that images do not use up its allowance.
  for (int i = 0; i < 7; ++i) calls.push_back(call_part("kavro_image", {{"prompt", "Un puerto al amanecer"}}));
  calls.push_back(call_part("kavro_video", {{"prompt", "Barcos entrando al puerto"}}));
  answer(model_turn(calls));
  answer(model_turn({text_part("Listo.")}));
  auto result = run();
  ASSERT_TRUE(result.has_value()) << result.error();

  const auto answered = responses();
  ASSERT_EQ(answered.size(), 8u);
  for (std::size_t i = 0; i < 6; ++i) {
    EXPECT_EQ(answered[i]["name"], "kavro_image");
    EXPECT_EQ(answered[i]["response"]["status"], "GENERATED_AND_SHOWN_IN_CHAT") << answered[i].dump();
    EXPECT_EQ(answered[i]["response"]["kind"], "image");
    EXPECT_EQ(answered[i]["response"]["next"], std::string(kMediaShownNext));
  }
  // The whole response is compared, so the refused seventh image may carry no other key. The
  // refusal is an answer to the model and does not end the turn.
  EXPECT_EQ(answered[6]["response"], (json{{"error", "Límite de archivos generados en este mensaje; pregunta antes de seguir"},
                                           {"status", "NOT_CREATED"}}));
  EXPECT_EQ(answered[7]["name"], "kavro_video");
  EXPECT_EQ(answered[7]["response"]["status"], "GENERATED_AND_SHOWN_IN_CHAT") << answered[7].dump();
  EXPECT_EQ(answered[7]["response"]["kind"], "video");
  EXPECT_EQ(answered[7]["response"]["note"], "");

  // Six image requests for seven calls: the refused one never reached the cloud. The seven files
  // are six images and one video.
  EXPECT_EQ(fake_.peer().received("image").size(), 6u);
  EXPECT_EQ(stored_files(), 7u);
  const auto shown = events_with("media");
  ASSERT_EQ(shown.size(), 7u);
  EXPECT_EQ(shown[0]["media"]["kind"], "image");
  EXPECT_EQ(shown[6]["media"]["kind"], "video");

  const auto images = ledger_with("IMAGE_GENERATED");
  const auto videos = ledger_with("VIDEO_GENERATED");
  ASSERT_EQ(images.size(), 6u);
  ASSERT_EQ(videos.size(), 1u);
  EXPECT_EQ(images[0]["model"], "gemini-3.1-flash-image");
  EXPECT_TRUE(images[0]["seconds"].is_null());
  // The same hash in the record and in the event ties the ledger entry to the file shown.
  EXPECT_EQ(images[0]["sha256"], shown[0]["media"]["sha256"]);
  EXPECT_EQ(videos[0]["model"], "veo-3.1-fast-generate-001");
  EXPECT_TRUE(videos[0]["usage"].is_null());
  // The call gave no seconds, so 8 is the default length. Videos are recorded by seconds and
  // images by usage, with the other field null.
  EXPECT_EQ(videos[0]["seconds"], 8);
}

TEST_F(MediaStepTest, TheCallsArgumentsShapeTheRequests) {
  struct Case {
    const char* message;
    json args;
    bool video;
    const char* model;
    const char* ratio;  // as sent
  };
  // The message and the arguments decide together. The pro image model needs both "4K" in the
  // message and quality exactly "alta": "Alta" gets the flash model, and so does "alta" without
  // 4K. The ratios "21:9" and "16:9 " with its trailing space are sent as 1:1, while "3:4" passes
  // unchanged. A video without a ratio gets 16:9.
  const std::vector<Case> cases{
      {"Una foto del puerto en 4K", {{"prompt", "Puerto"}, {"quality", "alta"}, {"aspect_ratio", "21:9"}}, false,
       "gemini-3-pro-image", "1:1"},
      {"Una foto del puerto en 4K", {{"prompt", "Puerto"}, {"quality", "Alta"}, {"aspect_ratio", "3:4"}}, false,
       "gemini-3.1-flash-image", "3:4"},
      {"Una foto del puerto", {{"prompt", "Puerto"}, {"quality", "alta"}, {"aspect_ratio", "16:9 "}}, false,
       "gemini-3.1-flash-image", "1:1"},
      {"Un video del puerto", {{"prompt", "Puerto"}, {"seconds", 6.5}}, true, "veo-3.1-fast-generate-001", "16:9"},
      {"Un video en máxima calidad", {{"prompt", "Puerto"}, {"quality", "alta"}, {"seconds", 5}, {"aspect_ratio", "9:16"}},
       true, "veo-3.1-generate-001", "9:16"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message + std::string(" ") + c.args.dump());
    // Requests of the previous case would otherwise break the count of exactly one below.
    fake_.peer().clear_received();
    user_says(c.message);
    answer(model_turn({call_part(c.video ? "kavro_video" : "kavro_image", c.args)}));
    answer(model_turn({text_part("Hecho.")}));
    ASSERT_TRUE(run().has_value());
    const auto sent = fake_.peer().received(c.video ? "video" : "image");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(peers::model_of(sent[0]), c.model);
    const json body = json::parse(sent[0].body);
    if (c.video) {
      EXPECT_EQ(body["parameters"]["aspectRatio"], c.ratio);
      // Five seconds are sent as 6, while 6.5 or no value gives 8. The contains() check must come
      // first, because operator[] on a const json requires the key to exist.
      EXPECT_EQ(body["parameters"]["durationSeconds"], c.args.contains("seconds") && c.args["seconds"] == 5 ? 6 : 8);
    } else {
      EXPECT_EQ(body["generationConfig"]["imageConfig"]["aspectRatio"], c.ratio);
    }
  }
}

TEST_F(MediaStepTest, AFailureIsRecordedAndUsesUpNothing) {
  user_says("Dibuja el puerto");
  // The scripted answers are taken in order: the first call gets the 404 and the second a 200
  // whose data is not base64. The third call fails on its prompt, and the fourth gets the fake's
  // ordinary image.
  fake_.peer().enqueue("image", peers::status_answer(404, R"({"error":{"code":404}})"));
  fake_.peer().enqueue("image", peers::ScriptedAnswer::json(
                                    200, peers::image_answer({json{{"inlineData", {{"data", "no es base64!"}, {"mimeType", "image/png"}}}}}).dump()));
  answer(model_turn({call_part("kavro_image", {{"prompt", "Puerto"}}), call_part("kavro_image", {{"prompt", "Puerto"}}),
                     call_part("kavro_image", {{"prompt", "api_key=abc123 puerto"}}),
                     call_part("kavro_image", {{"prompt", "Puerto"}})}));
  answer(model_turn({text_part("Hecho.")}));
  auto result = run();
  ASSERT_TRUE(result.has_value()) << result.error();
  const auto answered = responses();
  ASSERT_EQ(answered.size(), 4u);
  const std::vector<std::string> errors{"El modelo de imágenes no está disponible en este proyecto (HTTP 404).",
                                        "Imagen inválida",
                                        "Describe lo que quieres sin credenciales, hasta 8000 caracteres"};
  for (std::size_t i = 0; i < errors.size(); ++i) {
    EXPECT_EQ(answered[i]["response"], (json{{"error", errors[i]}, {"status", "NOT_CREATED"}}));
    // The ledger holds the same error text as the model's answer, in call order.
    EXPECT_EQ(ledger_with("MEDIA_FAILED").at(i), (json{{"error", errors[i]}, {"purpose", "MEDIA_FAILED"}}));
  }
  EXPECT_EQ(answered[3]["response"]["status"], "GENERATED_AND_SHOWN_IN_CHAT");
  // Four calls leave one event and one file, both from the last call, so the failures showed and
  // stored nothing.
  EXPECT_EQ(events_with("media").size(), 1u);
  EXPECT_EQ(stored_files(), 1u);
}

TEST_F(MediaStepTest, WithoutPrivateStorageNothingIsAskedOrAnnounced) {
  inputs_.storage_root.reset();
  user_says("Dibuja el puerto");
  answer(model_turn({call_part("kavro_image", {{"prompt", "Puerto"}})}));
  answer(model_turn({text_part("No pude.")}));
  ASSERT_TRUE(run().has_value());
  EXPECT_EQ(responses()[0]["response"], (json{{"error", "Almacenamiento no disponible"}, {"status", "NOT_CREATED"}}));
  EXPECT_TRUE(fake_.peer().received("image").empty());
  // The user must not be told that an image is being created when no request will follow.
  for (const json& event : events()) EXPECT_NE(event.value("stage", ""), "Creando la imagen");
}

}  // namespace
}  // namespace kavro::vertex::testing
