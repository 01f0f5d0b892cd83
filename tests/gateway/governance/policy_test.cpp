// Workspace policies: the canonical bytes and their digest, the JSON object form, and the
// read forms from the state file and from a command argument.
#include "gateway/governance/policy.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>

namespace kavro::gateway {
namespace {

// Covers the two written forms of a policy and the ways back in. The canonical form keeps the
// declared field order and feeds the digest, so one changed byte there changes the hash, while the
// object form sorts its keys and is used for exchange. Reading starts from raw text, with line and
// column in the errors, or from a parsed value, without them. The awkward policy gathers the
// difficult content: escapes, raw UTF-8, the largest version number and a repeated provider.
Policy awkward_policy() {
  Policy policy;
  policy.workspace = "a\"b\nc\\d\x01\x1f\x7f\xc3\xa9\t\b\f\r";
  policy.version = 18446744073709551615ull;
  policy.privacy = Privacy::PUBLIC;
  // The repeated qwen must survive: the list is written in the given order, without sorting or
  // removing duplicates.
  policy.allowed_providers = {Provider::qwen, Provider::groq, Provider::qwen};
  policy.allowed_regions = {"SG", "PROVIDER_MANAGED"};
  policy.budget_micro_usd = 100'000'000;
  policy.reserved_micro_usd = 250;
  policy.retain = true;
  policy.allow_fallback = true;
  return policy;
}

TEST(Policy, CanonicalBytesAndDigest) {
  const Policy local = default_local_policy("ws1");
  EXPECT_EQ(policy_write_canonical_json(local),
            R"({"workspace":"ws1","version":1,"privacy":"PRIVATE","allowed_providers":["ollama"],)"
            R"("allowed_regions":["LOCAL"],"budget_micro_usd":0,"reserved_micro_usd":0,"retain":false,)"
            R"("allow_fallback":false})");
  // The digest is pinned as a literal next to the bytes. If only this line fails, the hashing
  // changed; if the text above fails too, the canonical form did.
  EXPECT_EQ(policy_hash(local), "d6c67575882c2e6daa13a273d4e76d4e99e302ca15d307ad99ec42788a1e07a1");

  // Quote, backslash and control characters escaped; DEL and other UTF-8 as they stand.
  EXPECT_EQ(policy_write_canonical_json(awkward_policy()),
            "{\"workspace\":\"a\\\"b\\nc\\\\d\\u0001\\u001f\x7f\xc3\xa9\\t\\b\\f\\r\",\"version\":18446744073709551615,"
            "\"privacy\":\"PUBLIC\",\"allowed_providers\":[\"qwen\",\"groq\",\"qwen\"],"
            "\"allowed_regions\":[\"SG\",\"PROVIDER_MANAGED\"],\"budget_micro_usd\":100000000,"
            "\"reserved_micro_usd\":250,\"retain\":true,\"allow_fallback\":true}");
  EXPECT_EQ(policy_hash(awkward_policy()), "1223e7045e84a8324f9c6504c08fc2e0feb9bfefd9f072518b705edefbf2d9dd");

  // Empty lists have to appear as [] in the canonical bytes. Leaving the keys out would give the
  // same policy another digest.
  Policy empty_lists = local;
  empty_lists.allowed_providers.clear();
  empty_lists.allowed_regions.clear();
  EXPECT_NE(policy_write_canonical_json(empty_lists).find(R"("allowed_providers":[],"allowed_regions":[],)"),
            std::string::npos);
}

TEST(Policy, ObjectFormHasSortedKeysAndReadsBack) {
  const nlohmann::json value = policy_write_json(default_local_policy("ws1"));
  EXPECT_EQ(value.dump(),
            R"({"allow_fallback":false,"allowed_providers":["ollama"],"allowed_regions":["LOCAL"],)"
            R"("budget_micro_usd":0,"privacy":"PRIVATE","reserved_micro_usd":0,"retain":false,"version":1,)"
            R"("workspace":"ws1"})");
  EXPECT_EQ(policy_read_json(value.dump()).value(), default_local_policy("ws1"));
  // The awkward policy takes the route through the parsed value, so its control characters and its
  // version of 2^64 - 1 must survive without passing through text.
  EXPECT_EQ(policy_from_json_value(policy_write_json(awkward_policy())).value(), awkward_policy());
}

TEST(Policy, ReadFormsFromTheStateFile) {
  // Holds eight of the nine fields, without braces, so a row can complete it, repeat a field or
  // leave allow_fallback missing. One provider uses the object form to show that list elements
  // accept it too.
  const std::string members =
      R"("workspace":"w","version":2,"privacy":"PUBLIC","allowed_providers":["qwen",{"groq":null}],)"
      R"("allowed_regions":["SG"],"budget_micro_usd":10,"reserved_micro_usd":0,"retain":true)";
  // The array form needs exactly nine values: eight fail at the closing bracket, and a tenth is
  // refused where it begins. Errors inside the array point at the end of the faulty value, as with
  // 0.5, which fills columns 23 to 25.
  const struct {
    std::string text;
    std::string_view refusal;  // empty: reads
  } cases[] = {
      {"{" + members + R"(,"allow_fallback":false})", ""},
      {"{" + members + R"(,"allow_fallback":false,"note":[1,{"x":null}]})", ""},
      {R"(["w",2,{"PUBLIC":null},["qwen","groq"],["SG"],10,0,true,false])", ""},
      {"{" + members + "}", "missing field `allow_fallback` at line 1 column 175"},
      {"{" + members + R"(,"allow_fallback":false,"retain":true})", "duplicate field `retain` at line 1 column 206"},
      {R"(["w",2,"PUBLIC",["qwen","groq"],["SG"],10,0,true])",
       "invalid length 8, expected struct Policy with 9 elements at line 1 column 49"},
      {R"(["w",2,"PUBLIC",["qwen","groq"],["SG"],10,0,true,false,1])", "trailing characters at line 1 column 56"},
      {R"("policy")", "invalid type: string \"policy\", expected struct Policy at line 1 column 8"},
      {R"(true)", "invalid type: boolean `true`, expected struct Policy at line 1 column 4"},
      {R"(["w",-2,"PUBLIC",[],[],0,0,true,false])",
       "invalid value: integer `-2`, expected u64 at line 1 column 7"},
      {R"(["w",2,"PUBLIC",[],[],0.5,0,true,false])",
       "invalid type: floating point `0.5`, expected u64 at line 1 column 25"},
      {R"(["w",2,"Public",[],[],0,0,true,false])",
       "unknown variant `Public`, expected one of `PUBLIC`, `PRIVATE`, `RESTRICTED` at line 1 column 15"},
      {R"(["w",2,"PUBLIC",["Qwen"],[],0,0,true,false])",
       "unknown variant `Qwen`, expected one of `qwen`, `gemini`, `groq`, `deepseek`, `ollama`, `openai`, "
       "`anthropic` at line 1 column 23"},
  };
  for (const auto& c : cases) {
    const auto read = policy_read_json(c.text);
    if (c.refusal.empty()) {
      ASSERT_TRUE(read.has_value()) << c.text << ": " << read.error();
      // The accepted rows differ in form but name the same two providers in the same order, so a
      // list element read wrongly shows up here.
      EXPECT_EQ(read->allowed_providers, (std::vector<Provider>{Provider::qwen, Provider::groq}));
      EXPECT_EQ(read->privacy, Privacy::PUBLIC);
    } else {
      ASSERT_FALSE(read.has_value()) << c.text;
      EXPECT_EQ(read.error(), c.refusal) << c.text;
    }
  }
}

TEST(Policy, ReadFromACommandArgument) {
  using nlohmann::json;
  // Nine values in declaration order; eight or ten are refused.
  EXPECT_TRUE(policy_from_json_value(json::parse(R"(["w",1,"RESTRICTED",[],[],0,0,false,false])")).has_value());
  // Messages on this route carry no position, since a parsed value no longer knows its place in
  // the text. Too many elements also get their own wording here, not the "trailing characters" of
  // the text reader.
  EXPECT_EQ(policy_from_json_value(json::parse(R"(["w",1,"RESTRICTED",[],[],0,0,false])")).error(),
            "invalid length 8, expected struct Policy with 9 elements");
  EXPECT_EQ(policy_from_json_value(json::parse(R"(["w",1,"RESTRICTED",[],[],0,0,false,false,0])")).error(),
            "invalid length 10, expected fewer elements in array");
  EXPECT_EQ(policy_from_json_value(json(nullptr)).error(), "invalid type: null, expected struct Policy");
  // Starts from a valid object and changes one thing at a time: an unknown member is passed over,
  // then a removed field makes the read fail by name, with no default of false filled in.
  json object = policy_write_json(default_local_policy("w"));
  object["extra"] = "ignored";
  EXPECT_EQ(policy_from_json_value(object).value(), default_local_policy("w"));
  object.erase("allow_fallback");
  EXPECT_EQ(policy_from_json_value(object).error(), "missing field `allow_fallback`");
}

}  // namespace
}  // namespace kavro::gateway
