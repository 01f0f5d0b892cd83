#pragma once
// The document writers against the fake cloud service: a connection through its host map, a wait
// clock that never sleeps, a recorded event channel and the prompts the fake received.
#include <atomic>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/fake_wait_clock.hpp"
#include "support/recorded_events.hpp"
#include "vertex/connection/cloud_fixture.hpp"
#include "vertex/research/model_access.hpp"

namespace kavro::vertex::research {

inline peers::ScriptedAnswer text_answer(std::string text, std::string_view finish = "STOP",
                                         std::optional<std::uint64_t> tokens = std::nullopt) {
  return peers::model_stream({peers::model_chunk({peers::text_part(std::move(text))}, finish, tokens)});
}

// An answer streamed in two pieces.
inline peers::ScriptedAnswer two_piece_answer(std::string first, std::string second, std::string_view finish = "STOP",
                                              std::optional<std::uint64_t> tokens = std::nullopt) {
  return peers::model_stream({peers::model_chunk({peers::text_part(std::move(first))}),
                              peers::model_chunk({peers::text_part(std::move(second))}, finish, tokens)});
}

class WriterFixture : public testing::CloudFixture {
 protected:
  ModelAccess access() { return {&cloud_, &clock_, "tok-9", "gemini-3.7-flash", &stop_}; }

  // The contents each generate request carried.
  std::vector<nlohmann::json> sent_contents() const {
    std::vector<nlohmann::json> out;
    for (const auto& request : fake_.peer().received("generate")) {
      out.push_back(nlohmann::json::parse(request.body)["contents"]);
    }
    return out;
  }
  // The text of the last content of each generate request.
  std::vector<std::string> sent_prompts() const {
    std::vector<std::string> out;
    for (const auto& contents : sent_contents()) out.push_back(contents.back()["parts"][0]["text"]);
    return out;
  }

  // The messages of the panel and the progress, without the driver's own notices.
  std::vector<nlohmann::json> messages() const { return events_.messages(); }

  CloudConnection cloud_{settings()};
  kavro::testing::FakeWaitClock clock_;
  std::atomic<bool> stop_{false};
  kavro::testing::RecordedEvents events_;
};

}  // namespace kavro::vertex::research
