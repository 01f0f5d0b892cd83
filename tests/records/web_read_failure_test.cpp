// A failed web read's stored error text read back into its code: the texts the reader writes
// read as what they say, and no other text does.
#include "records/web_read_failure.hpp"

#include <gtest/gtest.h>

namespace kavro::records {
namespace {

TEST(WebReadFailureTest, TheReadersOwnTextsReadBackAndNoOthers) {
  for (const long status : {301L, 403L, 404L, 500L}) {
    for (const bool redirect : {false, true}) {
      const WebReadFailureRead read = web_read_failure_of(web_read_status_text(status, redirect));
      EXPECT_EQ(read.failure, WebReadFailure::SourceStatus) << status;
      EXPECT_EQ(read.status, status);
    }
  }
  EXPECT_EQ(web_read_status_text(404, false), "Fuente HTTP 404");
  EXPECT_EQ(web_read_status_text(302, true), "Fuente HTTP 302; redirección fuera del permiso o del límite");

  const struct {
    std::string_view stored;
    WebReadFailure failure;
    long status;
  } cases[] = {
      {"Lectura cancelada", WebReadFailure::Cancelled, 0},
      // An excerpt of a stored text may end inside the redirect sentence.
      {"Fuente HTTP 302; redirección fuera", WebReadFailure::SourceStatus, 302},
      {"Fuente HTTP 404 y más", WebReadFailure::Other, 0},
      {"Fuente HTTP 40", WebReadFailure::Other, 0},
      {"Fuente HTTP 4040", WebReadFailure::Other, 0},
      {"Fuente HTTP abc", WebReadFailure::Other, 0},
      {"Error: Fuente HTTP 404", WebReadFailure::Other, 0},
      {"Lectura cancelada por el proxy", WebReadFailure::Other, 0},
      {"lectura cancelada", WebReadFailure::Other, 0},
      {"", WebReadFailure::Other, 0},
  };
  for (const auto& c : cases) {
    const WebReadFailureRead read = web_read_failure_of(c.stored);
    EXPECT_EQ(read.failure, c.failure) << c.stored;
    EXPECT_EQ(read.status, c.status) << c.stored;
  }
}

}  // namespace
}  // namespace kavro::records
