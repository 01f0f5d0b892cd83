// Records through their field tables: the written text, the value form, both read forms, the
// undeclared-key policies, enumerations, nesting limits and every failure text.
#include <cmath>
#include <limits>
#include <string>
#include <variant>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "records/json_value.hpp"
#include "sample_records.hpp"
#include "support/nested_json.hpp"

namespace kavro::records::testing {
namespace {

using nlohmann::json;

using kavro::testing::nested_json_arrays;

// Sets fourteen of the sixteen fields and leaves `note` and `pair` absent, so both the filled and
// the null forms are seen. The map keys and the members of `any` are given out of order on
// purpose: the written text can only match if they come out sorted. kFullSampleText spells this
// record out, so the two must be changed together.
Sample full_sample() {
  Sample s;
  s.text = "hi";
  s.flag = true;
  s.small = 7;
  s.medium = 70000;
  // The largest u64 does not fit a double exactly, so its digits survive only while the value
  // stays an integer on the way out and back.
  s.large = std::numeric_limits<std::uint64_t>::max();
  s.signed_value = -5;
  // A whole number in a floating-point field must be written as 2.0. Written as 2, it would come
  // back from a JSON value as an integer and the number kind would be lost.
  s.real = 2.0;
  s.where = "/tmp/a b";
  s.any = json::parse(R"({"z":1,"a":[true,null]})");
  s.tags = {"x"};
  s.counts = {{"b", 2}, {"a", 1}};
  s.preferences = {{"zeta", Colour::Blue}, {"alpha", Colour::Green}, {"mid", Colour::Red}};
  s.colour = Colour::Green;
  s.pairs = {{"p", 1}};
  return s;
}

// Fields stand in declared order, while the keys inside `any`, `counts` and `preferences` stand in
// byte order. An absent `note` or `pair` is written here as null and keeps its key, unlike the
// `preview` of an Attachment, which is left out.
constexpr std::string_view kFullSampleText =
    R"({"text":"hi","flag":true,"small":7,"medium":70000,"large":18446744073709551615,"signed":-5,)"
    R"("real":2.0,"where":"/tmp/a b","any":{"a":[true,null],"z":1},"note":null,"tags":["x"],)"
    R"("counts":{"a":1,"b":2},"preferences":{"alpha":"Green","mid":"Red","zeta":"Blue"},)"
    R"("colour":"Green","pair":null,"pairs":[{"a":"p","b":1}]})";

// A minimal Sample text with `key` holding the given JSON text (added last when the minimal
// text has no such key).
std::string sample_with(std::string_view key, std::string_view value) {
  // The nine fields a Sample text is given here; the other seven may be missing from an object.
  // `note` is one of those seven, though the array form does insist on it.
  std::vector<std::pair<std::string_view, std::string_view>> members = {
      {"text", R"("")"}, {"flag", "false"}, {"small", "0"}, {"medium", "0"}, {"large", "0"},
      {"signed", "0"},   {"real", "0"},     {"where", R"("")"}, {"any", "null"}};
  bool replaced = false;
  for (auto& member : members) {
    // The value is replaced in place, so the order of the members and the columns before `key`
    // stay as they are. The column checks on nested values rely on finding the value where the
    // text holds it.
    if (member.first == key) member.second = value, replaced = true;
  }
  if (!replaced) members.emplace_back(key, value);
  std::string text = "{";
  // The text starts as "{", so a size above 1 means that a member is already there and a comma is
  // due. The key and value go in as given, without escaping, which lets a case put malformed JSON
  // in the value.
  for (const auto& [k, v] : members) text += fmt::format(R"({}"{}":{})", text.size() > 1 ? "," : "", k, v);
  return text + "}";
}

// `any` takes JSON of every kind, which makes it the place to test nesting without a type error
// getting in first.
std::string sample_with_any(std::string_view any) { return sample_with("any", any); }

TEST(RecordWrite, WritesEveryFieldInDeclaredOrderAndReadsBack) {
  const Sample sample = full_sample();
  // The text already in the buffer must still be there afterwards: write_json appends to its
  // output and does not replace it.
  std::string text = "prefix:";
  ASSERT_TRUE(write_json(sample, text).has_value());
  EXPECT_EQ(text, "prefix:" + std::string(kFullSampleText));

  auto back = from_json_text<Sample>(kFullSampleText);
  ASSERT_TRUE(back.has_value()) << back.error();
  EXPECT_EQ(*back, sample);
  // Writing the record just read must give the same bytes again, so neither direction may
  // normalise anything the other does not.
  EXPECT_EQ(to_json_string(*back).value(), kFullSampleText);
}

TEST(RecordWrite, JsonValueFormHoldsTheKeysInByteOrderAndNumberKinds) {
  auto value = to_json_value(full_sample());
  ASSERT_TRUE(value.has_value()) << value.error();
  // Here the top-level keys are sorted too, so "any" comes first and "where" last. Only the order
  // differs from kFullSampleText; the values are written the same way.
  EXPECT_EQ(json_value_to_string(*value).value(),
            R"({"any":{"a":[true,null],"z":1},"colour":"Green","counts":{"a":1,"b":2},"flag":true,)"
            R"("large":18446744073709551615,"medium":70000,"note":null,"pair":null,"pairs":[{"a":"p","b":1}],)"
            R"("preferences":{"alpha":"Green","mid":"Red","zeta":"Blue"},"real":2.0,"signed":-5,"small":7,)"
            R"("tags":["x"],"text":"hi","where":"/tmp/a b"})");
  // The kinds are checked apart from the text, since 7 looks the same whether it is held signed or
  // unsigned. A reader that branches on the kind would notice the difference.
  EXPECT_TRUE((*value)["small"].is_number_unsigned());
  EXPECT_TRUE((*value)["signed"].is_number_integer());
  EXPECT_TRUE((*value)["real"].is_number_float());

  auto back = from_json_value<Sample>(*value);
  ASSERT_TRUE(back.has_value()) << back.error();
  EXPECT_EQ(*back, full_sample());
}

// The value form's text written straight from the record: the same bytes as the value written,
// nested records, maps, absent fields and kept undeclared keys included; a failure writes nothing.
TEST(RecordWrite, SortedTextIsTheValueFormsTextWithoutBuildingTheValue) {
  auto value_text = [](const auto& record) { return json_value_to_string(to_json_value(record).value()).value(); };
  // Starts from a non-empty buffer, so each comparison also shows that write_json_sorted appends.
  auto sorted_text = [](const auto& record) {
    std::string out = "prefix:";
    EXPECT_TRUE(write_json_sorted(record, out).has_value());
    return out;
  };
  // This copy has `pair` and `note` present, beside a full sample without them and a default one.
  // The Holder then covers absent, present and empty fields inside one array of records.
  Sample nested = full_sample();
  nested.pair = Pair{"q", 2};
  nested.note = "n";
  Holder holder;
  holder.samples = {full_sample(), nested, Sample{}};
  EXPECT_EQ(sorted_text(holder), "prefix:" + value_text(holder));
  EXPECT_EQ(sorted_text(Attachment{std::nullopt, "a.pdf"}), "prefix:" + value_text(Attachment{std::nullopt, "a.pdf"}));
  EXPECT_EQ(sorted_text(Stamped{"a", true}), "prefix:" + value_text(Stamped{"a", true}));

  // Kept keys stand among the declared ones in byte order; one that a field declares is not
  // written twice.
  Kept kept;
  // The kept keys are chosen to fall on both sides of the declared `id`: "" and "a" before it, "j"
  // and "z" after it. The kept "id" loses to the field, so "m" is written and "shadowed" is not.
  kept.id = "m";
  kept.metadata = {{"", JsonValue(json(0))}, {"a", JsonValue(json::parse(R"({"b":null})"))},
                   {"id", JsonValue(json("shadowed"))}, {"j", JsonValue(json(1.5))}, {"z", JsonValue(json(2))}};
  EXPECT_EQ(sorted_text(kept), R"(prefix:{"":0,"a":{"b":null},"id":"m","j":1.5,"z":2})");
  EXPECT_EQ(sorted_text(kept), "prefix:" + value_text(kept));

  // The byte 0xFF never occurs in UTF-8. It sits in the second element of `pairs`, after a valid
  // one, so the failure comes from deep inside the record, and the buffer must still hold just
  // what it held before.
  Sample bad = full_sample();
  bad.pairs.push_back({"\xff", 1});
  std::string out = "kept";
  EXPECT_EQ(write_json_sorted(bad, out).error(), "text contains invalid UTF-8 characters");
  EXPECT_EQ(out, "kept");
}

TEST(RecordWrite, AFieldLeftOutWhenAbsentHasNoKeyInEitherForm) {
  const Attachment without{std::nullopt, "a.pdf"};
  EXPECT_EQ(to_json_string(without).value(), R"({"name":"a.pdf"})");
  EXPECT_EQ(json_value_to_string(to_json_value(without).value()).value(), R"({"name":"a.pdf"})");
  EXPECT_EQ(from_json_text<Attachment>(R"({"name":"a.pdf"})").value(), without);
  // An explicit null reads as absent, so this text and the one without the key give equal records.
  // Writing the record again drops the key.
  EXPECT_EQ(from_json_text<Attachment>(R"({"preview":null,"name":"a.pdf"})").value(), without);

  const Attachment with{"data:image/png;base64,AA==", "a.png"};
  EXPECT_EQ(to_json_string(with).value(), R"({"preview":"data:image/png;base64,AA==","name":"a.png"})");
  EXPECT_EQ(from_json_value<Attachment>(to_json_value(with).value()).value(), with);
}

TEST(RecordWrite, AnObjectOnlyFieldIsWrittenWhenPresentAndHasNoPlaceInTheArrayForm) {
  // `late` can be carried by the object form only. A Stamped therefore has one element as an
  // array, and reading ["a"] leaves `late` absent.
  const Stamped on_time{"a", std::nullopt};
  const Stamped late{"a", true};
  EXPECT_EQ(to_json_string(on_time).value(), R"({"id":"a"})");
  EXPECT_EQ(to_json_string(late).value(), R"({"id":"a","late":true})");
  EXPECT_EQ(to_json_value(late).value(), json::parse(R"({"id":"a","late":true})"));
  EXPECT_EQ(from_json_text<Stamped>(R"({"id":"a","late":true})").value(), late);
  EXPECT_EQ(from_json_value<Stamped>(json::parse(R"({"late":true,"id":"a"})")).value(), late);
  EXPECT_EQ(from_json_text<Stamped>(R"({"id":"a","late":null})").value(), on_time);
  EXPECT_EQ(from_json_text<Stamped>(R"(["a"])").value(), on_time);
  EXPECT_EQ(from_json_value<Stamped>(json::parse(R"(["a"])")).value(), on_time);
  // The text reader stops at the first element it has no field for: column 6 is the "t" of true.
  // The value reader below knows the size of the array at once and reports the length 2 instead.
  EXPECT_EQ(from_json_text<Stamped>(R"(["a",true])").error(), "trailing characters at line 1 column 6");
  EXPECT_EQ(from_json_value<Stamped>(json::parse(R"(["a",true])")).error(),
            "invalid length 2, expected fewer elements in array");
  EXPECT_EQ(from_json_text<Stamped>("[]").error(),
            "invalid length 0, expected struct Stamped with 1 element at line 1 column 2");
  // An object-only field still counts as a declared name, so `late` is listed among the expected
  // ones.
  EXPECT_EQ(from_json_text<Stamped>(R"({"id":"a","early":true})").error(),
            "unknown field `early`, expected `id` or `late` at line 1 column 17");
}

TEST(RecordWrite, NonFiniteFloatIsWrittenAsNull) {
  // JSON has no NaN, so the write succeeds with null in its place. Both forms must do the same, or
  // the text and the value of one record would differ.
  Sample sample;
  sample.real = std::numeric_limits<double>::quiet_NaN();
  const std::string text = to_json_string(sample).value();
  EXPECT_NE(text.find(R"("real":null)"), std::string::npos);
  EXPECT_TRUE(to_json_value(sample).value()["real"].is_null());
}

TEST(RecordWrite, InvalidUtf8PathOrTextFailsTheWholeWrite) {
  Sample bad_path;
  bad_path.where = std::filesystem::path("/tmp/\xff");
  Sample bad_text;
  // 0xC3 opens a two-byte character, but "(" cannot be its second byte. The valid "fine" before it
  // makes the write fail in the middle of a list.
  bad_text.tags = {"fine", "\xc3("};
  for (const auto& [sample, error] : {std::pair{bad_path, "path contains invalid UTF-8 characters"},
                                      std::pair{bad_text, "text contains invalid UTF-8 characters"}}) {
    std::string out = "before";
    EXPECT_EQ(write_json(sample, out).error(), error);
    // A failed write leaves the caller's buffer as it was, so earlier records collected in it stay
    // usable.
    EXPECT_EQ(out, "before");
    EXPECT_EQ(to_json_value(sample).error(), error);
  }
}

TEST(RecordWrite, TooDeepValueIsRefusedCountingTheEnclosingRecords) {
  // A Sample's own object is one level: its `any` may nest 126 levels.
  Sample sample;
  sample.any = nested_json_arrays(126);
  const std::string text = to_json_string(sample).value();
  EXPECT_TRUE(from_json_text<Sample>(text).has_value());

  // One level for the record and 127 for the arrays make 128, which is refused; the 127 levels
  // above were accepted. The earlier content of the buffer must survive this failure too.
  sample.any = nested_json_arrays(127);
  std::string out = "journal so far";
  EXPECT_EQ(write_json(sample, out).error(), "recursion limit exceeded");
  EXPECT_EQ(out, "journal so far");
  EXPECT_EQ(to_json_value(sample).error(), "recursion limit exceeded");

  // Inside a Holder (object, array, object) a value of 125 levels is one too many, though it
  // fits a Sample of its own.
  Holder holder;
  // Object, array and object are 3 levels, and 3 + 125 = 128 is refused. With 124 the sum is 127,
  // which is written and read back further down.
  holder.samples.emplace_back().any = nested_json_arrays(125);
  EXPECT_TRUE(to_json_string(holder.samples[0]).has_value());
  EXPECT_EQ(to_json_string(holder).error(), "recursion limit exceeded");
  // The sample that was just written on its own is refused once the writer is told of levels
  // around it. A record written into the middle of a larger text needs this count, or the whole
  // could end up too deep to be read.
  EXPECT_EQ(to_json_string(holder.samples[0], 128, Nesting{3}).error(), "recursion limit exceeded");
  holder.samples[0].any = nested_json_arrays(124);
  EXPECT_TRUE(from_json_text<Holder>(to_json_string(holder).value()).has_value());
}

TEST(RecordRead, NestingIsCountedFromTheRecordsOwnObject) {
  const std::string deep_enough = sample_with_any(std::string(126, '[') + std::string(126, ']'));
  EXPECT_TRUE(from_json_text<Sample>(deep_enough).has_value());
  const std::string too_deep = sample_with_any(std::string(127, '[') + std::string(127, ']'));
  // find gives the zero-based index of the first bracket, so its column is that index plus 1 and
  // the 127th bracket stands at index plus 127. The error is thus placed at the first bracket that
  // goes too deep.
  EXPECT_EQ(from_json_text<Sample>(too_deep).error(),
            fmt::format("recursion limit exceeded at line 1 column {}", too_deep.find('[') + 127));
  // Skipped values count as well.
  const std::string skipped = R"({"extra":)" + std::string(127, '[') + std::string(127, ']') + "}";
  // The text before the brackets is 9 characters long, so the 127th bracket is at column 9 + 127 =
  // 136. A key that is thrown away still costs depth, which keeps hostile nesting from being
  // followed without end.
  EXPECT_EQ(from_json_text<Sample>(skipped).error(), "recursion limit exceeded at line 1 column 136");

  // From a JSON value: the same budget.
  json value = to_json_value(Sample{}).value();
  value["any"] = nested_json_arrays(126);
  EXPECT_TRUE(from_json_value<Sample>(value).has_value());
  value["any"] = nested_json_arrays(127);
  EXPECT_EQ(from_json_value<Sample>(value).error(), "recursion limit exceeded");
  // `any` is set back to null so that the undeclared member alone can cause the failure. It is
  // erased again below for the same reason.
  value["any"] = nullptr;
  value["undeclared"] = nested_json_arrays(127);
  EXPECT_EQ(from_json_value<Sample>(value).error(), "recursion limit exceeded");
  value.erase("undeclared");
  value["any"] = nested_json_arrays(125);
  // Two levels around the record, one for its own object and 125 for the arrays make 128. Without
  // the Nesting argument the same value would have 126 and pass.
  EXPECT_EQ(from_json_value<Sample>(value, Nesting{2}).error(), "recursion limit exceeded");
}

// `error` is the whole failure text, place included, except where a test adds the place itself.
struct FailureCase {
  std::string text;
  std::string error;
};

// gtest's ASSERT macros return from the function they stand in, so this helper has to return void.
// A text that is read against expectation ends its own list only; the calling test goes on with
// the next list.
template <class R>
void expect_text_failures(std::initializer_list<FailureCase> cases) {
  for (const auto& c : cases) {
    auto record = from_json_text<R>(c.text);
    ASSERT_FALSE(record.has_value()) << c.text;
    EXPECT_EQ(record.error(), c.error) << c.text;
  }
}

TEST(RecordRead, ObjectFormFailuresFromText) {
  // Columns count from 1 and name the last character read. A scalar is reported at its end (null
  // at 9), an array or object before its opening bracket (5), and a missing field at the closing
  // brace. A bad key is reported just before its colon, so the space in `"A" :` moves the place
  // from 13 to 14.
  expect_text_failures<Pair>({
      {R"({"a":"x"})", "missing field `b` at line 1 column 9"},
      {R"({"b":1})", "missing field `a` at line 1 column 7"},
      {R"({})", "missing field `a` at line 1 column 2"},
      {R"({"a":"x","a":"y","b":1})", "duplicate field `a` at line 1 column 12"},
      {R"({"a":"x","c":1})", "unknown field `c`, expected `a` or `b` at line 1 column 12"},
      {R"({"a":"x", "A" :1})", "unknown field `A`, expected `a` or `b` at line 1 column 14"},
      {R"({"a":5,"b":1})", "invalid type: integer `5`, expected a string at line 1 column 6"},
      {R"({"a":null,"b":1})", "invalid type: null, expected a string at line 1 column 9"},
      {R"({"a":true,"b":1})", "invalid type: boolean `true`, expected a string at line 1 column 9"},
      {R"({"a":[1],"b":1})", "invalid type: sequence, expected a string at line 1 column 5"},
      {R"({"a":{},"b":1})", "invalid type: map, expected a string at line 1 column 5"},
      {R"({"a":"x","b":256})", "invalid value: integer `256`, expected u8 at line 1 column 16"},
      {R"({"a":"x","b":-1})", "invalid value: integer `-1`, expected u8 at line 1 column 15"},
      {R"({"a":"x","b":1.5})", "invalid type: floating point `1.5`, expected u8 at line 1 column 16"},
      {R"({"a":"x","b":1e2})", "invalid type: floating point `100.0`, expected u8 at line 1 column 16"},
      {R"({"a":"x","b":"1"})", "invalid type: string \"1\", expected u8 at line 1 column 16"},
      {R"({"a":"x","b":1,})", "trailing comma at line 1 column 16"},
      {R"({"a":"x","b":1} x)", "trailing characters at line 1 column 17"},
      {R"({"a":"x","b":1}{})", "trailing characters at line 1 column 16"},
      {R"("x")", "invalid type: string \"x\", expected struct Pair at line 1 column 3"},
      {R"(7)", "invalid type: integer `7`, expected struct Pair at line 1 column 1"},
      {R"(null)", "invalid type: null, expected struct Pair at line 1 column 4"},
  });
  // With a single declared field the message names it alone, with neither "or" nor "one of".
  expect_text_failures<Single>({
      {R"({"x":1})", "unknown field `x`, expected `only` at line 1 column 4"},
  });
  // substr(1) drops the opening brace of the minimal text so that `tags` can be put in front,
  // which fixes the column at 12. The case shows that a list which may be missing still may not be
  // null.
  expect_text_failures<Sample>({
      {R"({"tags":null,)" + sample_with_any("1").substr(1), "invalid type: null, expected a sequence at line 1 column 12"},
  });
  // "one of" for three names and more, in declared order.
  EXPECT_EQ(read_json_text_as<Colour>(R"("red")").error(),
            "unknown variant `red`, expected one of `Red`, `Green`, `Blue` at line 1 column 5");
  // A text followed by a line break reads.
  EXPECT_TRUE(from_json_text<Pair>("{\"a\":\"x\",\"b\":1}\n").has_value());
}

// The integer cases sit just past their limits. 18446744073709551616 is 2^64, too large for any
// integer kind, so it is reported as a floating point number. 9223372036854775808 is 2^63, still
// an integer but one more than i64 holds, so it is an invalid value and not an invalid type.
TEST(RecordRead, FieldValueFailuresFromText) {
  const struct {
    std::string field;
    std::string value;
    std::string error;
  } cases[] = {
      {"large", "18446744073709551616", "invalid type: floating point `1.8446744073709552e19`, expected u64"},
      {"large", "-1", "invalid value: integer `-1`, expected u64"},
      {"signed", "9223372036854775808", "invalid value: integer `9223372036854775808`, expected i64"},
      {"medium", "4294967296", "invalid value: integer `4294967296`, expected u32"},
      {"real", R"("1")", "invalid type: string \"1\", expected f64"},
      {"flag", "1", "invalid type: integer `1`, expected a boolean"},
      {"where", "5", "invalid type: integer `5`, expected path string"},
      {"counts", R"({"a":-1})", "invalid value: integer `-1`, expected u32"},
      {"counts", "[]", "invalid type: sequence, expected a map"},
      {"colour", R"("green")", "unknown variant `green`, expected one of `Red`, `Green`, `Blue`"},
      {"pair", R"({"a":"x"})", "missing field `b`"},
      {"pairs", R"([{"a":"x","b":1,"c":2}])", "unknown field `c`, expected `a` or `b`"},
      {"note", "\"tab\there\"", "control character (\\u0000-\\u001F) found while parsing a string"},
  };
  for (const auto& c : cases) {
    const std::string text = sample_with(c.field, c.value);
    auto record = from_json_text<Sample>(text);
    ASSERT_FALSE(record.has_value()) << text;
    // Only the start is compared, because the column depends on where the field stands in the
    // minimal text. A failure in a nested record, such as the missing `b` of `pair`, is told
    // without the name of the outer field.
    EXPECT_TRUE(record.error().starts_with(c.error + " at line 1 column ")) << record.error();
  }
}

TEST(RecordRead, ArrayFormReadsFieldsByPosition) {
  auto pair = from_json_text<Pair>(R"(["x",3])");
  ASSERT_TRUE(pair.has_value()) << pair.error();
  EXPECT_EQ(*pair, (Pair{"x", 3}));

  // Fields with defaults may be left out at the end; an optional one without a default may not.
  const std::string ten = R"(["t",true,1,2,3,-4,0.5,"/p",{"k":1},null])";
  auto sample = from_json_text<Sample>(ten);
  ASSERT_TRUE(sample.has_value()) << sample.error();
  EXPECT_EQ(sample->where, "/p");
  EXPECT_EQ(sample->colour, Colour::Red);
  // Without the null for `note` the array is too short, although an object may leave `note` out.
  // The message still names the full 16 elements, and the column is that of the closing bracket.
  const std::string nine = R"(["t",true,1,2,3,-4,0.5,"/p",{"k":1}])";
  EXPECT_EQ(from_json_text<Sample>(nine).error(),
            fmt::format("invalid length 9, expected struct Sample with 16 elements at line 1 column {}", nine.size()));

  expect_text_failures<Pair>({
      {R"(["x"])", "invalid length 1, expected struct Pair with 2 elements at line 1 column 5"},
      {R"([])", "invalid length 0, expected struct Pair with 2 elements at line 1 column 2"},
      {R"(["x",1,2])", "trailing characters at line 1 column 8"},
      {R"(["x",1,])", "trailing comma at line 1 column 8"},
      {R"(["x",1)", "EOF while parsing a list at line 1 column 6"},
      {R"([1,1])", "invalid type: integer `1`, expected a string at line 1 column 2"},
  });
  expect_text_failures<Single>({
      {R"([])", "invalid length 0, expected struct Single with 1 element at line 1 column 2"},
  });
}

// The messages are those of the text reader without the " at line … column …" part, as a JSON
// value no longer knows where it stood. Arrays differ: their length is checked as a whole, so
// ["x",1,2] reports length 3 and not trailing characters.
TEST(RecordRead, FailuresFromAJsonValueHaveNoPlace) {
  const struct {
    json value;
    std::string error;
  } cases[] = {
      {json::parse(R"({"a":"x"})"), "missing field `b`"},
      {json::parse(R"({"b":1})"), "missing field `a`"},
      // Undeclared keys are met in byte order: "B" before "a".
      {json::parse(R"({"a":"x","b":1,"c":1,"B":1})"), "unknown field `B`, expected `a` or `b`"},
      {json::parse(R"({"a":"x","b":1,"c":1})"), "unknown field `c`, expected `a` or `b`"},
      {json::parse(R"(["x",1,2])"), "invalid length 3, expected fewer elements in array"},
      {json::parse(R"(["x"])"), "invalid length 1, expected struct Pair with 2 elements"},
      {json::parse(R"([])"), "invalid length 0, expected struct Pair with 2 elements"},
      {json(5), "invalid type: integer `5`, expected struct Pair"},
      {json("x\"y"), "invalid type: string \"x\\\"y\", expected struct Pair"},
      {json(nullptr), "invalid type: null, expected struct Pair"},
      {json::parse(R"({"a":"x","b":-1})"), "invalid value: integer `-1`, expected u8"},
      {json::parse(R"({"a":"x","b":1.0})"), "invalid type: floating point `1.0`, expected u8"},
      {json::parse(R"({"a":["x"],"b":1})"), "invalid type: sequence, expected a string"},
      {json::parse(R"({"a":{},"b":1})"), "invalid type: map, expected a string"},
      {json::parse(R"({"a":false,"b":1})"), "invalid type: boolean `false`, expected a string"},
  };
  for (const auto& c : cases) {
    auto record = from_json_value<Pair>(c.value);
    ASSERT_FALSE(record.has_value()) << c.value.dump();
    EXPECT_EQ(record.error(), c.error) << c.value.dump();
  }
}

TEST(RecordRead, ValueReadTakesTheValueOverOrLeavesItUntouched) {
  json value = to_json_value(full_sample()).value();
  // A separate copy is needed to compare with, since a read that moved anything out would change
  // `value` itself.
  const json copy = value;
  auto borrowed = from_json_value<Sample>(value);
  ASSERT_TRUE(borrowed.has_value());
  EXPECT_TRUE(json_value_equal(value, copy));

  auto taken = from_json_value<Sample>(std::move(value));
  ASSERT_TRUE(taken.has_value());
  EXPECT_EQ(*taken, *borrowed);
  // Members are moved out one by one and the object keeps its keys. A moved JSON value is left
  // null and a moved text empty. The check on "text" also shows that the key is still there,
  // because operator[] would add a missing key as null, which is not equal to "".
  EXPECT_TRUE(value["any"].is_null());  // NOLINT(bugprone-use-after-move): moved out member by member
  EXPECT_EQ(value["text"], "");
}

TEST(UndeclaredKeys, SkippedAfterAWellFormednessCheckAndGoneAtTheNextWrite) {
  // Inserting at index 1 puts the members right after the opening brace, so the reader meets the
  // undeclared keys before any declared one and must find its way back to them.
  const std::string text = sample_with_any("1").insert(1, R"("extra":[1,{"x":"\u00e9"}],"more":null,)");
  auto sample = from_json_text<Sample>(text);
  ASSERT_TRUE(sample.has_value()) << sample.error();
  EXPECT_EQ(to_json_string(*sample).value().find("extra"), std::string::npos);

  // The stray brace at column 13 is found although the value is going to be dropped. Skipping
  // without this check would let malformed text through whenever it stood under an undeclared key.
  EXPECT_EQ(from_json_text<Sample>(sample_with_any("1").insert(1, R"("extra":[1,}],)")).error(),
            "expected value at line 1 column 13");
  // Texts that are skipped have their UTF-8 checked as well; the bad byte is at column 11, just
  // after the opening quote.
  EXPECT_EQ(from_json_text<Sample>(sample_with_any("1").insert(1, "\"extra\":\"\xff\",")).error(),
            "invalid unicode code point at line 1 column 11");
}

TEST(UndeclaredKeys, KeptInTheMetadataMap) {
  // "z" stands twice and the later value, 2, is kept. A repeated declared key is refused as a
  // duplicate field instead.
  auto kept = from_json_text<Kept>(R"({"z":[1],"id":"m","a":{"b":null},"z":2})");
  ASSERT_TRUE(kept.has_value()) << kept.error();
  EXPECT_EQ(kept->id, "m");
  ASSERT_EQ(kept->metadata.size(), 2u);
  EXPECT_EQ(kept->metadata["z"], JsonValue(json(2)));
  EXPECT_EQ(kept->metadata["a"], JsonValue(json::parse(R"({"b":null})")));

  // Kept keys are written back after the declared ones.
  EXPECT_EQ(to_json_string(*kept).value(), R"({"id":"m","a":{"b":null},"z":2})");
  EXPECT_EQ(json_value_to_string(to_json_value(*kept).value()).value(), R"({"a":{"b":null},"id":"m","z":2})");

  auto from_value = from_json_value<Kept>(json::parse(R"({"id":"m","x":1.5})"));
  ASSERT_TRUE(from_value.has_value()) << from_value.error();
  EXPECT_TRUE(json_value_equal(*from_value->metadata["x"], json(1.5)));
  // A record that keeps undeclared keys has no array form.
  EXPECT_EQ(from_json_text<Kept>(R"(["m"])").error(), "invalid type: sequence, expected struct Kept at line 1 column 0");
}

TEST(Enumerations, ReadByNameOrAsAOneMemberObject) {
  EXPECT_EQ(read_json_text_as<Colour>(R"("Green")").value(), Colour::Green);
  // The object form has the variant's name as its only key and null as its value. It is accepted
  // when reading, but writing gives the plain name.
  EXPECT_EQ(read_json_text_as<Colour>(R"({"Blue":null})").value(), Colour::Blue);
  EXPECT_EQ(read_json_text_as<Colour>(R"( { "Blue" : null } )").value(), Colour::Blue);
  EXPECT_EQ(read_json_value_as<Colour>(json("Red")).value(), Colour::Red);
  EXPECT_EQ(read_json_value_as<Colour>(json::parse(R"({"Blue":null})")).value(), Colour::Blue);
  std::string blue;
  ASSERT_TRUE(write_json_as(Colour::Blue, blue).has_value());
  EXPECT_EQ(blue, R"("Blue")");
  EXPECT_EQ(enum_name(Side::Right), "Right");
  EXPECT_EQ(enum_from_name<Side>("Left"), Side::Left);
  EXPECT_EQ(enum_from_name<Side>("left"), std::nullopt);

  // A second member is reported where the reader expected the closing brace: in
  // {"Blue":null,"Red":null} the first null ends at column 12. Anything that starts neither a
  // string nor an object is just "expected value".
  const FailureCase text_cases[] = {
      {R"("green")", "unknown variant `green`, expected one of `Red`, `Green`, `Blue` at line 1 column 7"},
      {R"({"green":null})", "unknown variant `green`, expected one of `Red`, `Green`, `Blue` at line 1 column 8"},
      {R"({"Blue":1})", "invalid type: integer `1`, expected unit at line 1 column 9"},
      {R"({"Blue":null,"Red":null})", "expected value at line 1 column 12"},
      {R"({})", "expected value at line 1 column 2"},
      {R"({5:null})", "invalid type: integer `5`, expected variant identifier at line 1 column 2"},
      {R"(5)", "expected value at line 1 column 1"},
      {R"(null)", "expected value at line 1 column 1"},
      {R"(["Red"])", "expected value at line 1 column 1"},
  };
  for (const auto& c : text_cases) EXPECT_EQ(read_json_text_as<Colour>(c.text).error(), c.error) << c.text;
  EXPECT_EQ(read_json_text_as<Side>(R"("up")").error(), "unknown variant `up`, expected `Left` or `Right` at line 1 column 4");

  // From a JSON value the messages say more than from text: the kind met is named, and an empty
  // object and one with two members get the same "single key" failure.
  const struct {
    json value;
    std::string error;
  } value_cases[] = {
      {json("green"), "unknown variant `green`, expected one of `Red`, `Green`, `Blue`"},
      {json::parse(R"({"Blue":1})"), "invalid type: integer `1`, expected unit"},
      {json::object(), "invalid value: map, expected map with a single key"},
      {json::parse(R"({"Blue":null,"Red":null})"), "invalid value: map, expected map with a single key"},
      {json(5), "invalid type: integer `5`, expected string or map"},
      {json(nullptr), "invalid type: null, expected string or map"},
  };
  for (const auto& c : value_cases) EXPECT_EQ(read_json_value_as<Colour>(c.value).error(), c.error) << c.value.dump();
}

// Names of the shapes the answers' statuses and kinds take: lower case, digits, and a list that
// runs over two lines. Each is written exactly as its identifier is spelt (the text these fields
// carried when they were plain texts) and read back from that text only.
KAVRO_ENUM(HandOver, open, reveal);
KAVRO_ENUM(Drawn, text, markdown, image_svg);
KAVRO_ENUM(Stamp, GOOGLE_MODEL_DOCUMENTATION_VERIFIED_2026_10_24);
// The first name is the beginning of the second, so a reader that compared only a prefix would
// take one for the other.
KAVRO_ENUM(Needs, BUILTIN_PROCEDURE_REQUIRES_LIVE_NATIVE_SCOPE,
           BUILTIN_PROCEDURE_REQUIRES_LIVE_NATIVE_SCOPE_AND_EXECUTION_PERMISSION);

// Returns the written text, or a marker in brackets that no variant can match. A failure of either
// step thus shows up in the caller's comparison, next to the text that was expected.
template <class E>
std::string written_and_read_back(E value) {
  std::string text;
  if (!write_json_as(value, text)) return "(not written)";
  const auto again = read_json_text_as<E>(text);
  return again && *again == value ? text : "(not read back)";
}

TEST(Enumerations, AVariantIsWrittenAsItsIdentifierIsSpelt) {
  const struct {
    std::string written;
    std::string_view text;
  } cases[] = {
      {written_and_read_back(HandOver::open), R"("open")"},
      {written_and_read_back(HandOver::reveal), R"("reveal")"},
      {written_and_read_back(Drawn::text), R"("text")"},
      {written_and_read_back(Drawn::image_svg), R"("image_svg")"},
      {written_and_read_back(Stamp::GOOGLE_MODEL_DOCUMENTATION_VERIFIED_2026_10_24),
       R"("GOOGLE_MODEL_DOCUMENTATION_VERIFIED_2026_10_24")"},
      {written_and_read_back(Needs::BUILTIN_PROCEDURE_REQUIRES_LIVE_NATIVE_SCOPE),
       R"("BUILTIN_PROCEDURE_REQUIRES_LIVE_NATIVE_SCOPE")"},
      {written_and_read_back(Needs::BUILTIN_PROCEDURE_REQUIRES_LIVE_NATIVE_SCOPE_AND_EXECUTION_PERMISSION),
       R"("BUILTIN_PROCEDURE_REQUIRES_LIVE_NATIVE_SCOPE_AND_EXECUTION_PERMISSION")"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.written, c.text);
  // Names are matched with their case, so neither the upper-case nor the capitalised spelling is
  // found.
  EXPECT_EQ(enum_from_name<Drawn>("IMAGE_SVG"), std::nullopt);
  EXPECT_EQ(enum_from_name<HandOver>("Open"), std::nullopt);
}

TEST(Variants, WrittenAsTheTypeHeldAndReadAsTheFirstTypeThatReadsIt) {
  using Either = std::variant<Pair, Single>;
  // Nothing in the text says which type was held, so reading has to try the types in the order the
  // variant lists them. A type that accepted the texts of a later one would hide it, which makes
  // that order part of the format.
  std::string text;
  ASSERT_TRUE(write_json_as(Either(Single{3}), text).has_value());
  EXPECT_EQ(text, R"({"only":3})");
  EXPECT_EQ(to_json_value_as(Either(Pair{"x", 1})).value(), json::parse(R"({"a":"x","b":1})"));

  // Pair refuses an object without `a`, so Single reads it; both read {"a","b"} no more than Pair.
  EXPECT_EQ(std::get<Single>(read_json_value_as<Either>(json::parse(R"({"only":4})")).value()).only, 4);
  EXPECT_EQ(std::get<Pair>(read_json_value_as<Either>(json::parse(R"({"a":"y","b":2})")).value()), (Pair{"y", 2}));
  EXPECT_EQ(std::get<Single>(read_json_text_as<Either>(R"({"only":5})").value()).only, 5);
  // When each type refuses, the failure of none of them is passed on, only this common one. From
  // text the place is column 11, the end of the whole value.
  EXPECT_EQ(read_json_value_as<Either>(json::parse(R"({"other":1})")).error(), "data did not match any variant");
  EXPECT_EQ(read_json_text_as<Either>(R"({"other":1})").error(), "data did not match any variant at line 1 column 11");

  // The page type joins the names of the types held, in the variant's order.
  PageTypes types;
  EXPECT_EQ(page_type_of(codec_of<Either>(), types), "Pair | Single");
}

// A stored value is taken as the record only when the record gives it back unchanged; any other
// value is kept, and answered, as it is.
TEST(RecordOrJson, TheRecordOnlyWhenItGivesTheValueBackUnchanged) {
  EXPECT_EQ(std::get<Stamped>(read_record_or_json<Stamped>(json::parse(R"({"id":"s","late":true})"))),
            (Stamped{"s", true}));
  // Two of these would read as a Stamped but not come back the same: the null `late` would be left
  // out and ["s"] would turn into an object. The others fail to read: an undeclared key, a number
  // as `id`, a number as `late`, a bare number and null.
  for (const char* text : {R"({"id":"s","late":null})", R"({"id":"s","other":1})", R"({"id":1})",
                           R"({"id":"s","late":1.0})", R"(["s"])", "7", "null"}) {
    const json value = json::parse(text);
    const RecordOrJson<Stamped> held = read_record_or_json<Stamped>(value);
    EXPECT_TRUE(std::holds_alternative<AnyJson>(held)) << text;
    // The kept value is compared as text, so that 1.0 turning into 1 would be noticed.
    EXPECT_EQ(to_json_value_as(held).value().dump(), value.dump()) << text;
  }
  // Since any JSON value may be held, the page type lists the record first and then each kind of
  // JSON value, null included.
  PageTypes types;
  EXPECT_EQ(page_type_of(codec_of<RecordOrJson<Stamped>>(), types),
            "Stamped | null | boolean | number | string | Array<unknown> | { [key: string]: unknown }");
}

}  // namespace
}  // namespace kavro::records::testing
