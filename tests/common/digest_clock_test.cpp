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

TEST(UnixTimeMsNow, IsAfterTheYear2020AndMonotoneEnough) {
  const auto first = unix_time_ms_now();
  EXPECT_GT(first, 1577836800000ull);
  EXPECT_GE(unix_time_ms_now(), first);
}

}  // namespace
}  // namespace kavro::common
