/*
 * Checks what vertex_connect leaves in memory and on disk when it gets a token, no token or a
 * token error. Each test has its own temporary folder, and blocks or spoils gateway-r7.json there
 * to reach the failures of the store. Results are read from the returned error, from the state
 * under its lock and from the saved file.
 */
#include "vertex/connection/connect_command.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <stdexcept>

#include "cloud_fixture.hpp"
#include "vertex/store/store_file.hpp"
#include "support/temp_dir.hpp"
#include "support/stored_store.hpp"
#include "support/poison.hpp"

namespace kavro::vertex {
namespace {

using nlohmann::json;
using testing::kStartMs;
using testing::kTestIdentity;
using testing::PinnedClock;

const std::expected<std::string, std::string> kToken = std::string("tok");

class ConnectTest : public ::testing::Test {
 protected:
  // Loads the store on the first call, not at construction, so a test can put a file in the folder
  // first and have it read.
  VertexState& state() {
    if (!state_) state_ = std::make_unique<VertexState>(load_vertex_store(temp_.path(), kTestIdentity));
    return *state_;
  }
  kavro::testing::TempDir temp_;
  PinnedClock clock_{kStartMs};
  std::unique_ptr<VertexState> state_;
};

TEST_F(ConnectTest, RecordsTheConsentAndItsActivityAndSaves) {
  ASSERT_TRUE(vertex_connect(state(), kTestIdentity, clock_, kToken).has_value());
  clock_.advance(5);
  ASSERT_TRUE(vertex_connect(state(), kTestIdentity, clock_, kToken).has_value());
  const auto saved = json::parse(kavro::testing::read_store_file(temp_ / "gateway-r7.json"));
  EXPECT_EQ(saved["consent"], true);
  ASSERT_EQ(saved["activity"].size(), 2u);
  // The second consent carries the advanced time, 1760000000000 + 5. nlohmann::json keeps object
  // keys sorted, so the dumped text can be compared whole.
  EXPECT_EQ(saved["activity"][1].dump(),
            R"({"event":"connection_consent","location":"global","principal":"ana@example.com",)"
            R"("project":"proyecto-7","time":1760000000005})");
}

TEST_F(ConnectTest, FailuresChangeNothing) {
  EXPECT_EQ(vertex_connect(state(), kTestIdentity, clock_, std::nullopt).error(), "Error ADC");
  EXPECT_EQ(vertex_connect(state(), kTestIdentity, clock_, std::unexpected(std::string("ADC inválido"))).error(),
            "ADC inválido");

  // A failed save puts consent and activity back.
  std::filesystem::create_directory(temp_ / "gateway-r7.json");
  // A folder with something in it now holds the store's name, so the save cannot put its file
  // there.
  kavro::testing::write_file(temp_ / "gateway-r7.json" / "x", "");
  EXPECT_EQ(vertex_connect(state(), kTestIdentity, clock_, kToken).error(), "No se pudo confirmar historial");
  {
    auto lock = state().lock();
    EXPECT_FALSE(lock->data.consent);
    EXPECT_TRUE(lock->data.activity.empty());
  }
  // Poisoned last, because the state refuses work from here on.
  kavro::testing::poison(state());
  EXPECT_EQ(vertex_connect(state(), kTestIdentity, clock_, kToken).error(), "Estado ocupado");
}

TEST_F(ConnectTest, AnUnreadableStoreIsRefusedAfterTheTokenAndNothingIsWritten) {
  kavro::testing::write_file(temp_ / "gateway-r7.json", "{");
  EXPECT_EQ(vertex_connect(state(), kTestIdentity, clock_, kToken).error(),
            "Historial ilegible: se preservó el archivo original; envío deshabilitado.");
  EXPECT_EQ(kavro::testing::read_store_file(temp_ / "gateway-r7.json"), "{");
}

}  // namespace
}  // namespace kavro::vertex
