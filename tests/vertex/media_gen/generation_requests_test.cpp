// The request side of generation: the prompt rule, the ratio and length rules, both bodies as
// the service receives them, the reference images a conversation gives, and the status texts.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>
#include <vector>

#include "vertex/media_gen/generation_requests.hpp"

namespace kavro::vertex::media_gen {
namespace {

using nlohmann::json;

constexpr std::string_view kRefused = "Describe lo que quieres sin credenciales, hasta 8000 caracteres";

std::string repeat(std::string_view piece, std::size_t times) {
  std::string out;
  for (std::size_t i = 0; i < times; ++i) out += piece;
  return out;
}

TEST(GenerationRequestsTest, PromptRule) {
  struct Case {
    std::string prompt;
    std::optional<std::string> accepted;  // none: refused
  };
  const std::vector<Case> cases{
      {"  \u00a0un faro al amanecer\n\u3000", "un faro al amanecer"},
      {std::string(8000, 'a'), std::string(8000, 'a')},
      {" " + std::string(8000, 'a') + " ", std::string(8000, 'a')},
      {std::string(8001, 'a'), std::nullopt},
      {repeat("ñ", 4001), std::nullopt},  // 8,002 bytes
      {repeat("ñ", 4000), repeat("ñ", 4000)},
      {"   \t\n", std::nullopt},
      {"", std::nullopt},
      {"un gato con api_key=abc", std::nullopt},                 // the basic detector
      {"un gato con Client_Secret de adorno", std::nullopt},     // the extended one
      {"-----BEGIN PRIVATE KEY----- dibujado", std::nullopt},
  };
  for (const auto& c : cases) {
    auto checked = media_prompt_validate(c.prompt);
    if (c.accepted) {
      ASSERT_TRUE(checked) << c.prompt.substr(0, 40);
      EXPECT_EQ(*checked, *c.accepted);
    } else {
      ASSERT_FALSE(checked) << c.prompt.substr(0, 40);
      EXPECT_EQ(checked.error(), kRefused);
    }
  }
}

TEST(GenerationRequestsTest, RatioAndLengthRules) {
  const std::vector<std::pair<std::string, std::string>> image{
      {"16:9", "16:9"}, {"9:16", "9:16"}, {"1:1", "1:1"}, {"3:2", "3:2"}, {"2:3", "2:3"},
      {"4:3", "4:3"},   {"3:4", "3:4"},   {"5:4", "1:1"}, {"", "1:1"},    {" 4:3", "1:1"}};
  for (const auto& [requested, ratio] : image) EXPECT_EQ(image_aspect_ratio(requested), ratio) << requested;
  const std::vector<std::pair<std::string, std::string>> video{
      {"9:16", "9:16"}, {"16:9", "16:9"}, {"1:1", "16:9"}, {"9:16 ", "16:9"}, {"", "16:9"}};
  for (const auto& [requested, ratio] : video) EXPECT_EQ(video_aspect_ratio(requested), ratio) << requested;
  const std::vector<std::pair<std::uint64_t, std::uint64_t>> seconds{{0, 4}, {4, 4}, {5, 6}, {6, 6}, {7, 8}, {8, 8}, {60, 8}};
  for (const auto& [requested, length] : seconds) EXPECT_EQ(video_duration_seconds(requested), length) << requested;
}

TEST(GenerationRequestsTest, BodiesAsSent) {
  const json reference = {{"inlineData", {{"data", "QUJD"}, {"mimeType", "image/jpeg"}}}};
  EXPECT_EQ(build_image_request("un faro", "5:4", {reference}).dump(),
            R"({"contents":[{"parts":[{"inlineData":{"data":"QUJD","mimeType":"image/jpeg"}},{"text":"un faro"}],)"
            R"("role":"user"}],"generationConfig":{"imageConfig":{"aspectRatio":"1:1"},)"
            R"("responseModalities":["TEXT","IMAGE"]}})");

  auto video = build_media_request("  un faro ", "9:16", 5, reference);
  ASSERT_TRUE(video);
  EXPECT_EQ(video->dump(),
            R"({"instances":[{"image":{"bytesBase64Encoded":"QUJD","mimeType":"image/jpeg"},"prompt":"un faro"}],)"
            R"("parameters":{"aspectRatio":"9:16","durationSeconds":6,"generateAudio":true,)"
            R"("personGeneration":"allow_adult","resolution":"720p","sampleCount":1}})");
  auto plain = build_media_request("un faro", "", 8, std::nullopt);
  ASSERT_TRUE(plain);
  EXPECT_FALSE((*plain)["instances"][0].contains("image"));
  EXPECT_EQ((*plain)["parameters"]["aspectRatio"], "16:9");
  auto missing = build_media_request("un faro", "", 8, json{{"inlineData", {{"mimeType", "image/png"}}}});
  EXPECT_EQ((*missing)["instances"][0]["image"].dump(), R"({"bytesBase64Encoded":null,"mimeType":"image/png"})");
  EXPECT_EQ(build_media_request(" ", "", 8, std::nullopt).error(), kRefused);

  EXPECT_EQ(build_video_poll_request("projects/p/operations/o").dump(), R"({"operationName":"projects/p/operations/o"})");
  EXPECT_EQ(media_model_target("proj", "veo-3", "predictLongRunning"),
            "/v1/projects/proj/locations/global/publishers/google/models/veo-3:predictLongRunning");
}

json image(int n, std::string mime = "image/png") {
  return {{"inlineData", {{"data", "img" + std::to_string(n)}, {"mimeType", std::move(mime)}}}};
}

TEST(GenerationRequestsTest, ReferenceImagesComeFromTheNewestUserMessageWithImages) {
  json six = json::array();
  for (int n = 1; n <= 6; ++n) six.push_back(image(n));
  const json pdf_only = {{"role", "user"}, {"parts", {image(9, "application/pdf"), {{"text", "el pdf"}}}}};
  const json messages = json::array({
      {{"role", "user"}, {"parts", {image(0)}}},
      {{"role", "user"}, {"parts", six}},
      {{"role", "assistant"}, {"parts", {image(7)}}},
      pdf_only,
      {{"role", "user"}, {"parts", {{{"text", "hazlo azul"}}}}},
  });
  const auto found = media_reference_images_collect(messages);
  ASSERT_EQ(found.size(), 4u);
  for (int n = 1; n <= 4; ++n) EXPECT_EQ(found[n - 1], image(n));

  const json mixed = json::array({{{"role", "user"},
                                   {"parts", {{{"text", "mira"}}, image(1, "image/webp"), image(2, "application/pdf"),
                                              {{"inlineData", {{"data", "x"}, {"mimeType", 5}}}}}}}});
  EXPECT_EQ(media_reference_images_collect(mixed), std::vector<json>{image(1, "image/webp")});
  EXPECT_TRUE(media_reference_images_collect(json::array({pdf_only})).empty());
  EXPECT_TRUE(media_reference_images_collect(json::object()).empty());
}

TEST(GenerationRequestsTest, StatusTexts) {
  const std::vector<std::tuple<std::uint16_t, std::string, std::string>> cases{
      {400, "imágenes", "Google rechazó esta descripción de imágenes (HTTP 400). Prueba a reformularla."},
      {403, "video", "Google no permite generar video en este proyecto (HTTP 403)."},
      {404, "imágenes", "El modelo de imágenes no está disponible en este proyecto (HTTP 404)."},
      {429, "video", "Google limitó la generación de video por ahora (HTTP 429). Intenta en unos minutos."},
      {503, "imágenes", "Google no pudo generar imágenes (HTTP 503)."},
      {418, "video", "Google no pudo generar video (HTTP 418)."},
  };
  for (const auto& [status, kind, sentence] : cases) EXPECT_EQ(media_generation_http_error_text(status, kind), sentence);
}

}  // namespace
}  // namespace kavro::vertex::media_gen
