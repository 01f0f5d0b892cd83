// A failed call's text stored in a chat, read back into its code: every text a call writes, as
// written and as reworded after retries, and no text that only names a status or a word of one.
#include "vertex/generation/generation_error.hpp"

#include <gtest/gtest.h>

#include "vertex/generation/cancellation.hpp"
#include "vertex/generation/plain_generation.hpp"
#include "vertex/generation/stream_reader.hpp"

namespace kavro::vertex {
namespace {

TEST(GenerationErrorTest, AStoredTextReadsAsTheCodeItWasWrittenWith) {
  for (const long status : {400L, 401L, 403L, 404L, 429L, 500L, 503L}) {
    const GenerationError written = generation_status_failure(status);
    EXPECT_EQ(stored_generation_failure(written.text), written.code) << status;
    EXPECT_EQ(stored_generation_failure(retried_failure_text(written.text)), written.code) << status;
  }
  const GenerationError whole[] = {
      {GenerationFailure::Ambiguous, std::string(kConnectionAmbiguous)},
      {GenerationFailure::Interrupted, std::string(kStreamInterrupted)},
      {GenerationFailure::ServiceError, std::string(kStreamServiceError)},
      {GenerationFailure::Incomplete, std::string(kStreamIncomplete)},
      {GenerationFailure::Stopped, std::string(kStoppedBeforeSending)},
      {GenerationFailure::Stopped, std::string(kStoppedWhileWaiting)},
  };
  for (const GenerationError& error : whole) {
    EXPECT_EQ(stored_generation_failure(error.text), error.code) << error.text;
    EXPECT_EQ(stored_generation_failure(retried_failure_text(error.text)), error.code) << error.text;
  }
  EXPECT_EQ(stored_generation_failure("Conexión interrumpida; resultado ambiguo tras reintentar."),
            GenerationFailure::Ambiguous);

  for (const std::string_view other : {"HTTP 429", "Google respondió HTTP 429 tras reintentar", "Conexión interrumpida",
                                       "conexión interrumpida; resultado ambiguo. No se reintentó automáticamente.",
                                       "Cuota de Google temporalmente agotada (HTTP 429).", ""}) {
    EXPECT_EQ(stored_generation_failure(other), GenerationFailure::Failed) << other;
  }
}

}  // namespace
}  // namespace kavro::vertex
