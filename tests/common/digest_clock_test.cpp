/*
 * Checks the SHA-256 helpers against known digests and against each other, and the millisecond
 * clock against a lower bound.
 */
#include "common/clock.hpp"
#include "common/digest.hpp"

#include <gtest/gtest.h>

namespace kavro::common {
namespace {

TEST(Sha256Hex, KnownDigestsInLowerCaseHex) {
  EXPECT_EQ(sha256_hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(sha256_hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  // Embedded NUL bytes are part of the input.
  EXPECT_NE(sha256_hex(std::string("a\0b", 3)), sha256_hex("ab"));
}

TEST(Sha256Stream, PiecesGiveTheDigestOfTheWhole) {
  std::string whole;
  // The narrowed product runs through all 256 byte values, because 7 is odd.
  for (int i = 0; i < 100'000; ++i) whole.push_back(static_cast<char>(i * 7));
  Sha256Stream stream;
  // Two pieces: 65,536 bytes, then the remaining 34,464, as `substr` clips at the end.
  for (std::size_t at = 0; at < whole.size(); at += 65'536) stream.update(std::string_view(whole).substr(at, 65'536));
  EXPECT_EQ(stream.finish_hex(), sha256_hex(whole));
  Sha256Stream empty;
  EXPECT_EQ(empty.finish_hex(), sha256_hex(""));
}

TEST(UnixTimeMsNow, IsAfterTheYear2020AndMonotoneEnough) {
  const auto first = unix_time_ms_now();
  // The bound is in milliseconds; a clock that counted seconds would fall far below it.
  EXPECT_GT(first, 1577836800000ull);
  // Equality is allowed because both calls may fall in the same millisecond.
  EXPECT_GE(unix_time_ms_now(), first);
}

}  // namespace
}  // namespace kavro::common
