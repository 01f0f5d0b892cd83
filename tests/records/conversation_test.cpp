// Conversation: its exact text inside the store's "conversations" member, both read forms
// with their defaults, the failure texts, and the refusals that keep the store readable.
#include <memory>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "records/conversation.hpp"
#include "records/json_value.hpp"
#include "records/record_table.hpp"
#include "support/nested_json.hpp"

namespace kavro::records {
namespace {

using nlohmann::json;

// A store as the conversation store keeps it, cut down to one further member: enough to read
// the "conversations" member back the way the store's reader does.
struct StoreSketch {
  std::uint32_t version = 0;
  std::vector<Conversation> conversations;
};
// The type_identity parameter selects the table by type without needing a StoreSketch object. The
// table is a local static, built at the first call and shared by later ones. Both members are
// required, while keys not listed are passed over.
const RecordTable& record_table(std::type_identity<StoreSketch>) {
  static const RecordTable table("Data", skip_undeclared, {
      required<&StoreSketch::version>("version"),
      required<&StoreSketch::conversations>("conversations"),
  });
  return table;
}

using kavro::testing::nested_json_arrays;

// Whatever is not set here stays at its default, which makes this the expected value for sources
// that leave out the optional keys.
Conversation bare() {
  Conversation conversation;
  conversation.id = "a";
  conversation.name = "n";
  conversation.model = "m";
  conversation.thinking = "t";
  return conversation;
}

// The values are picked to show a faulty conversion: quotes and a line break in the name, a tab in
// the summary, letters beyond ASCII, a fraction inside a message and a message that is a plain
// string.
Conversation compacted_chat() {
  Conversation conversation;
  conversation.id = "chat-17";
  conversation.name = "Informe \"trimestral\"\n";
  conversation.project = "Atlas";
  conversation.model = "gemini-3.5-pro";
  conversation.thinking = "HIGH";
  // The role comes first in this source, but json keeps object keys sorted, so kCompactedText has
  // content first.
  conversation.messages = {json::parse(R"({"role":"user","content":"hola","time":1700000000000})"),
                           json::parse(R"({"role":"assistant","content":"¿Qué tal?","usage":{"total":12.5}})"),
                           json("nota suelta")};
  conversation.compacted = 2;
  conversation.summary = "Resumen: ventas\tQ3";
  conversation.summary_hash = std::string(64, 'f');
  // This is 2^64 - 1. It does not fit a signed 64-bit integer, and a double would round it to
  // 2^64, so it survives only as an unsigned integer.
  conversation.context_tokens = 18446744073709551615ull;
  conversation.compaction_tokens = 321;
  return conversation;
}

// An absent project is written as null and the empty texts and zero counts are written too, so the
// text has all eleven keys whatever the values.
const std::string kBareText =
    R"({"id":"a","name":"n","project":null,"model":"m","thinking":"t","messages":[],"compacted":0,)"
    R"("summary":"","summary_hash":"","context_tokens":0,"compaction_tokens":0})";

// The doubled braces are fmt's way of writing single ones, and the lone pair takes the
// 64-character hash. The conversation's own keys follow declared order, those inside a message
// byte order.
const std::string kCompactedText = fmt::format(
    R"({{"id":"chat-17","name":"Informe \"trimestral\"\n","project":"Atlas","model":"gemini-3.5-pro",)"
    R"("thinking":"HIGH","messages":[{{"content":"hola","role":"user","time":1700000000000}},)"
    R"({{"content":"¿Qué tal?","role":"assistant","usage":{{"total":12.5}}}},"nota suelta"],"compacted":2,)"
    R"("summary":"Resumen: ventas\tQ3","summary_hash":"{}","context_tokens":18446744073709551615,)"
    R"("compaction_tokens":321}})",
    std::string(64, 'f'));

TEST(Conversation, StoreMemberHoldsEachConversationInDeclaredOrder) {
  const std::vector<Conversation> conversations = {bare(), compacted_chat()};
  std::string store = R"({"version":1)";
  // The caller opens and closes the store's object. The writer adds the comma, the key and the
  // list to what is already in the buffer.
  ASSERT_TRUE(conversations_write_member(conversations, store).has_value());
  store += "}";
  EXPECT_EQ(store, R"({"version":1,"conversations":[)" + kBareText + "," + kCompactedText + "]}");

  auto read = from_json_text<StoreSketch>(store);
  ASSERT_TRUE(read.has_value()) << read.error();
  EXPECT_EQ(read->conversations, conversations);

  // A store without conversations, and the member written first.
  std::string empty = "{";
  // With true the member counts as the first in its object and gets no comma. Without it the comma
  // is written, even after the bare "x" below.
  ASSERT_TRUE(conversations_write_member({}, empty, true).has_value());
  EXPECT_EQ(empty, R"({"conversations":[])");
  empty = "x";
  ASSERT_TRUE(conversations_write_member({}, empty).has_value());
  EXPECT_EQ(empty, R"(x,"conversations":[])");
}

TEST(Conversation, RoundTripsInEveryForm) {
  for (const Conversation& conversation : {bare(), compacted_chat()}) {
    std::string text;
    ASSERT_TRUE(conversation_write_json(conversation, text).has_value());
    EXPECT_EQ(conversation_from_json_text(text).value(), conversation);

    auto value = conversation_to_json_value(conversation);
    ASSERT_TRUE(value.has_value()) << value.error();
    // The value form sorts its keys, so it begins with compacted, where the text form begins with
    // id.
    EXPECT_TRUE(json_value_to_string(*value).value().starts_with(R"({"compacted":)"));
    EXPECT_EQ(conversation_from_json_value(*value).value(), conversation);

    // The array form: the eleven fields by position.
    json array = json::array();
    // The array form has no keys, so this list must follow the declared order of the fields
    // exactly. at() throws for a missing key, so it also proves that the value form holds all
    // eleven.
    for (const auto key : {"id", "name", "project", "model", "thinking", "messages", "compacted", "summary",
                           "summary_hash", "context_tokens", "compaction_tokens"}) {
      array.push_back(value->at(key));
    }
    // The text form is checked first because the line after it moves the array away.
    EXPECT_EQ(conversation_from_json_text(json_value_to_string(array).value()).value(), conversation);
    EXPECT_EQ(conversation_from_json_value(std::move(array)).value(), conversation);
  }
}

// The history text a chat keeps between turns, and its revision, are no part of its value: the
// stored text and equality stay as they were.
TEST(Conversation, TheKeptHistoryTextIsNeitherWrittenNorCompared) {
  Conversation kept = compacted_chat();
  kept.messages = compacted_chat().messages;  // the same messages at a later revision
  auto text_kept = std::make_shared<KeptMessagesText>();
  // The count agrees with the chat's three messages but the text plainly does not, so using it
  // while writing would break the comparison with kCompactedText.
  text_kept->messages = 3;
  text_kept->text = "x";
  kept.history_text.kept = text_kept;
  std::string text;
  ASSERT_TRUE(conversation_write_json(kept, text).has_value());
  EXPECT_EQ(text, kCompactedText);
  EXPECT_EQ(kept, compacted_chat());
}

TEST(Conversation, MissingKeysTakeTheirDefaults) {
  const Conversation expected = bare();
  // The first source leaves out project and the five fields after messages. The second reorders
  // the keys and gives project as null, which reads the same as leaving it out. The arrays stop
  // after six and nine elements, and the fields they do not reach take their defaults.
  const std::string sources[] = {
      R"({"id":"a","name":"n","model":"m","thinking":"t","messages":[]})",
      R"({"messages":[],"thinking":"t","model":"m","project":null,"name":"n","id":"a"})",
      R"(["a","n",null,"m","t",[]])",
      R"(["a","n",null,"m","t",[],0,"",""])",
  };
  for (const auto& source : sources) {
    auto from_text = conversation_from_json_text(source);
    ASSERT_TRUE(from_text.has_value()) << source << ": " << from_text.error();
    EXPECT_EQ(*from_text, expected) << source;
    EXPECT_EQ(conversation_from_json_value(json::parse(source)).value(), expected) << source;
  }
  // Defaults are filled in when writing: the value has all eleven keys although the sources had as
  // few as five.
  EXPECT_EQ(conversation_to_json_value(expected).value(), json::parse(kBareText));
}

TEST(Conversation, ReadFailures) {
  // A default covers a missing key, not a null: summary and compacted may be left out but refuse
  // null, while project accepts it. Arrays are read by position, so in ["a","n","m","t",[]] the
  // "m" becomes the project, "t" the model, and the list lands on thinking, which wants a string.
  // With the null in place, five elements end just before messages, which has no default, hence
  // "invalid length 5".
  const struct {
    std::string text;
    std::string error;
  } cases[] = {
      {R"({"id":"a","name":"n","model":"m","thinking":"t"})", "missing field `messages`"},
      {R"({"name":"n","model":"m","thinking":"t","messages":[]})", "missing field `id`"},
      {R"({"id":"a","name":"n","model":"m","thinking":"t","messages":[],"summary":null})",
       "invalid type: null, expected a string"},
      {R"({"id":null,"name":"n","model":"m","thinking":"t","messages":[]})", "invalid type: null, expected a string"},
      {R"({"id":"a","name":"n","model":"m","thinking":"t","messages":null})",
       "invalid type: null, expected a sequence"},
      {R"({"id":"a","name":"n","model":"m","thinking":"t","messages":{"role":"user"}})",
       "invalid type: map, expected a sequence"},
      {R"({"id":"a","name":"n","model":"m","thinking":"t","messages":[],"compacted":null})",
       "invalid type: null, expected u64"},
      {R"({"id":"a","name":"n","model":"m","thinking":"t","messages":[],"context_tokens":-1})",
       "invalid value: integer `-1`, expected u64"},
      {R"({"id":"a","name":"n","model":"m","thinking":"t","messages":[],"compaction_tokens":2.0})",
       "invalid type: floating point `2.0`, expected u64"},
      {R"({"id":"a","name":"n","project":7,"model":"m","thinking":"t","messages":[]})",
       "invalid type: integer `7`, expected a string"},
      {R"(["a","n","m","t",[]])", "invalid type: sequence, expected a string"},
      {R"(["a","n",null,"m","t"])", "invalid length 5, expected struct Conversation with 11 elements"},
      {R"([])", "invalid length 0, expected struct Conversation with 11 elements"},
      {R"("a")", "invalid type: string \"a\", expected struct Conversation"},
      {"null", "invalid type: null, expected struct Conversation"},
  };
  for (const auto& c : cases) {
    auto from_text = conversation_from_json_text(c.text);
    ASSERT_FALSE(from_text.has_value()) << c.text;
    // The text reader adds a position to the message, so only its beginning is compared. A parsed
    // value has no position, and there the message must match in full.
    EXPECT_TRUE(from_text.error().starts_with(c.error + " at line 1 column ")) << c.text << ": " << from_text.error();
    auto from_value = conversation_from_json_value(json::parse(c.text));
    ASSERT_FALSE(from_value.has_value()) << c.text;
    EXPECT_EQ(from_value.error(), c.error) << c.text;
  }

  // Failures only text can show: a repeated key, and a twelfth element.
  EXPECT_TRUE(conversation_from_json_text(R"({"id":"a","id":"b","name":"n","model":"m","thinking":"t","messages":[]})")
                  .error()
                  .starts_with("duplicate field `id` at line 1 column "));
  const std::string twelve = R"(["a","n",null,"m","t",[],0,"","",0,0,1])";
  // The text is 39 characters long, so the expected column is 38, the place of the twelfth element
  // just before the closing bracket. The text reader stops there once its eleven fields are
  // filled.
  EXPECT_EQ(conversation_from_json_text(twelve).error(),
            fmt::format("trailing characters at line 1 column {}", twelve.size() - 1));
  // A parsed array already knows its length, so this reader can report all 12 elements instead of
  // a place in the text.
  EXPECT_EQ(conversation_from_json_value(json::parse(twelve)).error(),
            "invalid length 12, expected fewer elements in array");
}

TEST(Conversation, CountsSpanTheWholeUnsignedRange) {
  const std::string most =
      R"({"id":"a","name":"n","model":"m","thinking":"t","messages":[],"compacted":18446744073709551615})";
  EXPECT_EQ(conversation_from_json_text(most).value().compacted, 18446744073709551615ull);
  const std::string beyond =
      R"({"id":"a","name":"n","model":"m","thinking":"t","messages":[],"compacted":18446744073709551616})";
  // One more than 2^64 - 1 has to fail. Wrapping round would give 0, and a floating-point value
  // would lose the exact count.
  EXPECT_FALSE(conversation_from_json_text(beyond).has_value());
}

TEST(Conversation, MessagesAreWrittenWithSortedKeysAndUndeclaredKeysAreDropped) {
  // The undeclared key holds nested lists and objects, so skipping it means passing over the whole
  // value to reach name. The messages show that an element may be of any JSON kind, not only an
  // object.
  auto read = conversation_from_json_text(
      R"({"id":"a","extra":{"deep":[1,2,{"x":null}]},"name":"n","model":"m","thinking":"t",)"
      R"("messages":[{"role":"user","content":"hola"},[3,"x"],null,1.5,-2]})");
  ASSERT_TRUE(read.has_value()) << read.error();
  std::string text;
  ASSERT_TRUE(conversation_write_json(*read, text).has_value());
  EXPECT_EQ(text, R"({"id":"a","name":"n","project":null,"model":"m","thinking":"t",)"
                  R"("messages":[{"content":"hola","role":"user"},[3,"x"],null,1.5,-2],"compacted":0,)"
                  R"("summary":"","summary_hash":"","context_tokens":0,"compaction_tokens":0})");
}

TEST(Conversation, AStoreThatCouldNotBeReadBackIsNeverWritten) {
  // Inside the store a message stands four levels deep (store, list, conversation, messages):
  // 123 levels of its own fit, 124 would make the store unreadable.
  Conversation conversation = bare();
  // 123 levels and the four around them make 127, which the reader accepts. One more makes 128,
  // which it refuses.
  conversation.messages = {nested_json_arrays(123)};
  std::string store = R"({"version":1)";
  // The pair passes this one conversation as a list of length one.
  ASSERT_TRUE(conversations_write_member({&conversation, 1}, store).has_value());
  store += "}";
  EXPECT_TRUE(from_json_text<StoreSketch>(store).has_value());

  conversation.messages = {nested_json_arrays(124)};
  // The buffer was closed with a brace above, so it is set back to an open object before the next
  // write.
  store = R"({"version":1)";
  EXPECT_EQ(conversations_write_member({&conversation, 1}, store).error(), "recursion limit exceeded");
  // A refused write leaves the buffer as the caller had it, with no half-written member to remove.
  EXPECT_EQ(store, R"({"version":1)");
  // On its own the same conversation still fits.
  std::string alone;
  // Alone it stands two levels less deep, without the store and its list: 124 + 2 = 126. The limit
  // therefore has to be checked for the place where the text will go.
  EXPECT_TRUE(conversation_write_json(conversation, alone).has_value());

  // Text that is not UTF-8 fails the whole member, leaving the buffer as it was.
  Conversation broken = bare();
  broken.summary = "ventas \xff";
  // The good conversation comes first, so the unchanged buffer shows that its text is taken back
  // as well when the second one fails.
  const std::vector<Conversation> both = {bare(), broken};
  EXPECT_EQ(conversations_write_member(both, store).error(), "text contains invalid UTF-8 characters");
  EXPECT_EQ(store, R"({"version":1)");
}

TEST(Conversation, OneBadConversationFailsTheWholeStore) {
  // The first conversation is complete and only the second lacks messages. The read fails as a
  // whole instead of returning the one that was good, so a damaged store cannot pass for a shorter
  // one.
  const std::string store = R"({"version":1,"conversations":[)" + kBareText +
                            R"(,{"id":"b","name":"n","model":"m","thinking":"t"}]})";
  auto read = from_json_text<StoreSketch>(store);
  ASSERT_FALSE(read.has_value());
  EXPECT_TRUE(read.error().starts_with("missing field `messages` at line 1 column ")) << read.error();
}

}  // namespace
}  // namespace kavro::records
