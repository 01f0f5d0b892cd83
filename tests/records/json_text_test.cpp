// JSON text and values: the writer's escaping and number forms, the reader's syntax failures
// with their places, number kinds, nesting limits and value equality.
#include <cmath>
#include <limits>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "records/float_text.hpp"
#include "records/json_value.hpp"
#include "records/json_writer.hpp"
#include "support/nested_json.hpp"

namespace kavro::records {
namespace {

using nlohmann::json;

// Checks the JSON writer, reader, float text and value comparison against tables of exact bytes
// and error texts. The parts also check one another: written floats and strings are read back to
// the value they came from, and ordinary values must match nlohmann's own dump. Arrays nested to a
// chosen depth, as text from here or as trees from the support header, probe both sides of the
// 127-level limit. No test leaves state for another, so their order does not matter.
std::string nested_arrays(int levels) { return std::string(levels, '[') + std::string(levels, ']'); }

using kavro::testing::nested_json_arrays;

// For values that must be writable. A failure is recorded with its error and an empty string
// returned; since no JSON text is empty, the caller's comparison then fails too.
std::string written(const json& value) {
  auto text = json_value_to_string(value);
  EXPECT_TRUE(text.has_value()) << text.error();
  return text.value_or("");
}

TEST(FloatText, ShortestRoundTripWithFractionAndExponentAtTheExtremes) {
  const struct {
    double value;
    const char* text;
  } cases[] = {
      {2.0, "2.0"},
      {0.0, "0.0"},
      {-0.0, "-0.0"},
      {1.5, "1.5"},
      {0.1, "0.1"},
      {100.0, "100.0"},
      {-3.75, "-3.75"},
      {123456789.125, "123456789.125"},
      {1e15, "1000000000000000.0"},
      {1e16, "1e16"},
      {12345678901234567890.0, "1.2345678901234567e19"},
      {0.0001, "0.0001"},
      {0.00001, "0.00001"},
      {1e-6, "1e-6"},
      {1.5e-7, "1.5e-7"},
      {1e300, "1e300"},
      {5e-324, "5e-324"},
      {1.7976931348623157e308, "1.7976931348623157e308"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(float_text(c.value), c.text);
    // The text reads back to the same value, as a float.
    auto back = json_value_from_text(c.text);
    ASSERT_TRUE(back.has_value()) << c.text;
    // This is what the closing .0 is for: 2.0 written as "2" would read back as an integer.
    EXPECT_TRUE(back->is_number_float()) << c.text;
    // The sign needs its own check because -0.0 and 0.0 compare equal, so the value check below
    // would accept a lost sign.
    EXPECT_EQ(std::signbit(back->get<double>()), std::signbit(c.value));
    EXPECT_EQ(back->get<double>(), c.value) << c.text;
  }
}

TEST(JsonWriter, EscapesQuotesBackslashesAndControlCharactersOnly) {
  const struct {
    // Held as std::string because the NUL case needs an explicit length: taken from a plain C
    // string, it would end at its first byte and be an empty text.
    std::string text;
    std::string json;
  } cases[] = {
      {"\x07", R"("\u0007")"},
      {"\x1b", R"("\u001b")"},
      {std::string("\0", 1), R"("\u0000")"},
      {"\b\t\n\f\r", R"("\b\t\n\f\r")"},
      {"say \"hi\" \\ bye", R"("say \"hi\" \\ bye")"},
      {"a/b\x7f", "\"a/b\x7f\""},
      {"\xc3\xa9 \xe2\x80\xa8 \xf0\x9f\x98\x80", "\"\xc3\xa9 \xe2\x80\xa8 \xf0\x9f\x98\x80\""},  // é U+2028 😀 raw
  };
  for (const auto& c : cases) {
    EXPECT_EQ(written(json(c.text)), c.json);
    auto back = json_value_from_text(c.json);
    ASSERT_TRUE(back.has_value()) << back.error();
    EXPECT_EQ(back->get<std::string>(), c.text);
  }
}

TEST(JsonWriter, MatchesTheLibraryDumpForValuesWithoutExtremeFloats) {
  // Large floats are left out because the two forms differ there: nlohmann writes 1e+16 where
  // float_text gives 1e16. The first object lists b before a, so agreement also shows that the
  // keys come out sorted.
  const json values[] = {
      json::parse(R"({"b":[1,-2,3.5,true,false,null],"a":{"z":"\u0001\u001f/","y":[]},"":{}})"),
      json::parse(R"([18446744073709551615,-9223372036854775808,0,2.0,0.25,"é\u2028"])"),
      json(std::string("\x7f\"\\\t")),
  };
  for (const auto& value : values) EXPECT_EQ(written(value), value.dump());
}

// Long texts are looked at eight bytes at a time: a byte that needs escaping or checking is
// found wherever it stands, at the start, inside or at the end of a block or in the short tail,
// when a text is written and when its written size is counted.
TEST(JsonWriter, FindsEveryEscapedOrMultiByteCharacterWhereverItStandsInALongText) {
  // Beside the bytes that need escaping stand their neighbours, which must pass unchanged: the
  // space after 0x1F, ! and # around the quote, [ and ] around the backslash. A block test with a
  // bound off by one would show here.
  const std::string kept[] = {"\"", "\\", std::string("\0", 1), "\x01", "\x1f", " ", "!", "#", "[", "]", "\x7f",
                              "\xc3\xa9", "\xe2\x80\xa8", "\xf0\x9f\x98\x80"};
  // Ill-formed UTF-8 of several kinds: a byte that UTF-8 never uses, a continuation byte with no
  // start, a start byte with no continuation, an overlong form, an encoded surrogate and a code
  // point past U+10FFFF.
  const std::string refused[] = {"\xff", "\x80", "\xc3", "\xc0\xaf", "\xed\xa0\x80", "\xf4\x90\x80\x80"};
  // The 24 letters fill three blocks of eight. A one-byte piece at 7 ends the first block, at 8 it
  // starts the second, and at 24 it stands alone in the tail.
  for (std::size_t at = 0; at <= 24; ++at) {
    for (const std::string& piece : kept) {
      std::string text(24, 'a');
      text.insert(at, piece);
      EXPECT_EQ(written(json(text)), json(text).dump()) << "at " << at;
      EXPECT_EQ(json_string_size(text), json(text).dump().size()) << "at " << at;
    }
    for (const std::string& piece : refused) {
      std::string text(24, 'a');
      text.insert(at, piece);
      std::string out;
      EXPECT_EQ(write_json_value(json(text), out).error(), "text contains invalid UTF-8 characters") << "at " << at;
      EXPECT_EQ(json_string_size(text), std::nullopt) << "at " << at;
    }
  }
}

TEST(JsonWriter, NonFiniteFloatsAreNullAndSignedNonNegativeIntegersArePlain) {
  EXPECT_EQ(written(json(std::numeric_limits<double>::quiet_NaN())), "null");
  // std::int64_t makes nlohmann hold 5 as a signed number, whereas the reader gives unsigned for a
  // non-negative one. Both kinds must come out as the same digits.
  EXPECT_EQ(written(json::array({std::numeric_limits<double>::infinity(), std::int64_t{5}})), "[null,5]");
}

TEST(JsonWriter, RefusesTooDeepValuesAndInvalidUtf8AndLeavesTheBufferAlone) {
  std::string out = "kept";
  EXPECT_TRUE(write_json_value(nested_json_arrays(127), out).has_value());
  // The write above succeeded and changed the buffer, so the marker is put back before the
  // refusals are checked against it.
  out = "kept";
  EXPECT_EQ(write_json_value(nested_json_arrays(128), out).error(), "recursion limit exceeded");
  EXPECT_EQ(out, "kept");
  // The levels the text will stand in count too.
  EXPECT_EQ(write_json_value(nested_json_arrays(127), out, 1).error(), "recursion limit exceeded");
  // The bad text comes second, after an element that could already have been written. The check of
  // `out` at the end shows that no such part stays behind.
  EXPECT_EQ(write_json_value(json::array({"ok", "\xff"}), out).error(), "text contains invalid UTF-8 characters");
  EXPECT_EQ(write_json_value(json::object({{"\xc3", 1}}), out).error(), "text contains invalid UTF-8 characters");
  EXPECT_EQ(out, "kept");
}

TEST(JsonReader, NumbersKeepTheirKind) {
  const auto read = [](const char* text) { return json_value_from_text(text).value(); };
  EXPECT_TRUE(read("1").is_number_unsigned());
  EXPECT_TRUE(read("-1").is_number_integer());
  EXPECT_TRUE(read("1.0").is_number_float());
  EXPECT_TRUE(read("1e2").is_number_float());
  // As an integer, -0 would lose its sign; read as a float it keeps it, which the next line
  // checks.
  EXPECT_TRUE(read("-0").is_number_float());
  EXPECT_TRUE(std::signbit(read("-0").get<double>()));
  EXPECT_EQ(read("18446744073709551615").get<std::uint64_t>(), std::numeric_limits<std::uint64_t>::max());
  // One more than the largest std::uint64_t fits no integer kind, so the number becomes a float
  // instead of failing or wrapping. One below the smallest std::int64_t does the same further
  // down.
  EXPECT_TRUE(read("18446744073709551616").is_number_float());
  EXPECT_EQ(read("-9223372036854775808").get<std::int64_t>(), std::numeric_limits<std::int64_t>::min());
  EXPECT_TRUE(read("-9223372036854775809").is_number_float());
  // A number too small for a double reads as zero, while one too large, such as 1e400, is refused
  // as out of range.
  EXPECT_EQ(read("1e-400").get<double>(), 0.0);
  EXPECT_EQ(read("123.456e-2").get<double>(), 1.23456);
  // The later of two equal keys wins; objects hold their keys in byte order.
  EXPECT_EQ(written(read(R"({"b":1,"a":2,"b":3})")), R"({"a":2,"b":3})");
  // The two surrogate escapes join into one character of four UTF-8 bytes, and an escaped slash
  // reads as a plain one.
  EXPECT_EQ(read(R"("\ud83d\ude00\u00e9\/")").get<std::string>(), "\xf0\x9f\x98\x80\xc3\xa9/");
}

// Plain bytes of a string are passed over eight at a time: whatever place of such a step an
// escape, a quote, a control character or a byte over 0x7F stands in, it is met and read.
TEST(JsonReader, StringsReadAlikeWhereverTheirSpecialBytesStand) {
  const struct {
    std::string special;  // as written between the quotes
    std::string read;     // what it reads as, or "" when the string is refused
  } cases[] = {
      {"\\\"", "\""}, {"\\\\", "\\"}, {"\\n", "\n"}, {"\\u00e9", "\xc3\xa9"}, {"\xc3\xa9", "\xc3\xa9"},
      {"\xf0\x9f\x98\x80", "\xf0\x9f\x98\x80"}, {"\x7f", "\x7f"}, {"\x1f", ""}, {"\xff", ""}, {"\xc3", ""},
  };
  for (const auto& c : cases) {
    // The piece starts at each place of two eight-byte steps and at the first of a third. The tail
    // keeps at least one b, so the lone \xc3 is always followed by a byte that cannot continue it.
    for (std::size_t before = 0; before < 17; ++before) {
      const std::string head(before, 'a');
      const std::string tail(17 - before, 'b');
      const auto value = json_value_from_text("\"" + head + c.special + tail + "\"");
      if (c.read.empty()) {
        EXPECT_FALSE(value.has_value()) << before << " " << c.special;
      } else {
        ASSERT_TRUE(value.has_value()) << before << " " << c.special << ": " << value.error();
        EXPECT_EQ(value->get<std::string>(), head + c.read + tail);
      }
    }
  }
  // A string that never ends fails at the text's end, however long its plain run.
  EXPECT_EQ(json_value_from_text("\"" + std::string(23, 'a')).error(), "EOF while parsing a string at line 1 column 24");
}

// Keys in written order are placed without a search; repeated keys in any place still leave
// the later value, whatever kinds the two values are.
TEST(JsonReader, RepeatedKeysKeepTheLaterValueInEveryOrder) {
  // The later value replaces the earlier one whole: in the last case x is gone, not merged into
  // the second object. The first case repeats a key directly after itself, while the second and
  // third return to a key after others have been read.
  const struct {
    std::string text;
    std::string value;
  } cases[] = {
      {R"({"a":1,"b":2,"b":{"c":3}})", R"({"a":1,"b":{"c":3}})"},
      {R"({"a":[1],"b":2,"a":"x"})", R"({"a":"x","b":2})"},
      {R"({"c":1,"a":2,"b":3,"a":null})", R"({"a":null,"b":3,"c":1})"},
      {R"({"a":{"x":1,"y":2},"a":{"y":3}})", R"({"a":{"y":3}})"},
  };
  for (const auto& c : cases) {
    const auto value = json_value_from_text(c.text);
    ASSERT_TRUE(value) << c.text;
    EXPECT_EQ(written(*value), c.value) << c.text;
  }
}

TEST(JsonReader, MalformedTextFailsWithItsTextAndPlace) {
  const struct {
    std::string text;
    std::string error;
  } cases[] = {
      {"", "EOF while parsing a value at line 1 column 0"},
      {"   ", "EOF while parsing a value at line 1 column 3"},
      {R"({"a":1)", "EOF while parsing an object at line 1 column 6"},
      {"[1,2", "EOF while parsing a list at line 1 column 4"},
      {R"("abc)", "EOF while parsing a string at line 1 column 4"},
      {R"({"a" 1})", "expected `:` at line 1 column 6"},
      {"[1 2]", "expected `,` or `]` at line 1 column 4"},
      {R"({"a":1 "b":2})", "expected `,` or `}` at line 1 column 8"},
      {"nul", "EOF while parsing a value at line 1 column 3"},
      {"nulx", "expected ident at line 1 column 4"},
      {"x", "expected value at line 1 column 1"},
      {R"("\q")", "invalid escape at line 1 column 3"},
      {"01", "invalid number at line 1 column 2"},
      {"-", "EOF while parsing a value at line 1 column 1"},
      {"-x", "invalid number at line 1 column 2"},
      {"1.", "EOF while parsing a value at line 1 column 2"},
      {"1.x", "invalid number at line 1 column 3"},
      {"1e", "EOF while parsing a value at line 1 column 2"},
      {"1ex", "invalid number at line 1 column 3"},
      {"1e400", "number out of range at line 1 column 5"},
      {"-1e400", "number out of range at line 1 column 6"},
      {R"("\ud800")", "unexpected end of hex escape at line 1 column 8"},
      {R"("\udc00")", "lone leading surrogate in hex escape at line 1 column 7"},
      {R"("\ud800\u0041")", "lone leading surrogate in hex escape at line 1 column 13"},
      {R"("\u12")", "EOF while parsing a string at line 1 column 6"},
      {R"("\u12x4")", "invalid escape at line 1 column 7"},
      {"{1:2}", "key must be a string at line 1 column 2"},
      {"[1,]", "trailing comma at line 1 column 4"},
      {R"({"a":1,})", "trailing comma at line 1 column 8"},
      {"1 2", "trailing characters at line 1 column 3"},
      {"{} x", "trailing characters at line 1 column 4"},
      {"\"a\xff\"", "invalid unicode code point at line 1 column 3"},
      {"\"a\xc3\"", "invalid unicode code point at line 1 column 3"},
      {"\"\xed\xa0\x80\"", "invalid unicode code point at line 1 column 2"},  // an encoded surrogate
      {"\"a\x01\"", "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3"},
      {"{\n  \"a\": 1,\n  \"b\" 2\n}", "expected `:` at line 3 column 7"},
      {"[\n", "EOF while parsing a list at line 2 column 0"},
  };
  for (const auto& c : cases) {
    auto value = json_value_from_text(c.text);
    ASSERT_FALSE(value.has_value()) << c.text;
    EXPECT_EQ(value.error(), c.error) << c.text;
  }
  // White space around the value is allowed.
  EXPECT_TRUE(json_value_from_text(" \t\r\n[1]\n").has_value());
}

TEST(JsonReader, ReadsHundredTwentySevenLevelsAndRefusesTheNext) {
  EXPECT_TRUE(json_value_from_text(nested_arrays(127)).has_value());
  EXPECT_EQ(json_value_from_text(nested_arrays(128)).error(), "recursion limit exceeded at line 1 column 128");
  // The second argument counts levels already around the text, so the limit falls one bracket
  // earlier, at column 127.
  EXPECT_EQ(json_value_from_text(nested_arrays(127), 1).error(), "recursion limit exceeded at line 1 column 127");
  // Far deeper input fails the same way, without exhausting the stack.
  EXPECT_EQ(json_value_from_text(std::string(1'000'000, '[')).error(),
            "recursion limit exceeded at line 1 column 128");
  // Each array adds one level and a plain number adds none.
  EXPECT_EQ(json_value_depth(nested_json_arrays(127), 200), 127);
  EXPECT_EQ(json_value_depth(json(5), 200), 0);
}

// Stricter than nlohmann's own ==, which finds 1 and 1.0 equal: an integer never equals a float
// here, though signed and unsigned integers of one value do match. A missing member is not the
// same as one holding null. NaN equals null, which is also how the writer puts it.
TEST(JsonValueEqual, NumbersOfDifferentKindsDifferAndObjectsIgnoreOrder) {
  const struct {
    json a;
    json b;
    bool equal;
  } cases[] = {
      {json(1), json(1.0), false},
      {json(std::uint64_t{1}), json(std::int64_t{1}), true},
      {json(-1), json(-1.0), false},
      {json(0.0), json(-0.0), true},
      {json(1.5), json(1.5), true},
      {json::parse(R"({"a":1,"b":2})"), json::parse(R"({"b":2,"a":1})"), true},
      {json::parse(R"({"a":1})"), json::parse(R"({"a":1.0})"), false},
      {json::parse(R"({"a":1})"), json::parse(R"({"a":1,"b":null})"), false},
      {json::parse("[1,2]"), json::parse("[2,1]"), false},
      {json::parse("[1,[2,{}]]"), json::parse("[1,[2,{}]]"), true},
      {json::array(), json::object(), false},
      {json("a"), json("a"), true},
      {json("a"), json("A"), false},
      {json(nullptr), json(nullptr), true},
      {json(nullptr), json(false), false},
      {json(true), json(false), false},
      {json(std::numeric_limits<double>::quiet_NaN()), json(nullptr), true},  // a value holds no NaN
  };
  for (const auto& c : cases) {
    EXPECT_EQ(json_value_equal(c.a, c.b), c.equal) << c.a.dump() << " vs " << c.b.dump();
    // Each pair is tried both ways round. A comparison that walked only the left object's members
    // would find {"a":1} equal to {"a":1,"b":null} in one direction and different in the other.
    EXPECT_EQ(json_value_equal(c.b, c.a), c.equal) << c.b.dump() << " vs " << c.a.dump();
  }
}

}  // namespace
}  // namespace kavro::records
