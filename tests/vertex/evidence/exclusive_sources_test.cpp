/*
 * Checks is_exclusive_source_request, which decides whether a person limited the answer to the
 * pages they listed and whether the operations respected that. It needs a request that is not
 * negated, at least two addresses, and operations that read exactly those pages. The table starts
 * from a case that holds and breaks one condition at a time.
 */
#include "vertex/evidence/exclusive_sources.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace kavro::vertex {
namespace {

// The url gets a ?final suffix so that it differs from the address asked for; a match then has to
// come through requested_url.
agent::Operation exclusive_read(std::string address, std::string status = "COMPLETED", std::string capability = "web_read") {
  agent::Operation operation;
  operation.proposal.capability = std::move(capability);
  operation.status = records::OperationStatusText::from_text(status);
  operation.result = nlohmann::json{{"requested_url", address}, {"url", address + "?final"}};
  return operation;
}

TEST(ExclusiveSources, OnlyAnUnnegatedRequestWhosePagesWereAllReadAndNothingElse) {
  const std::string a = "https://a.example/informe";
  const std::string b = "https://b.example/datos";
  // The closing full stop touches the second address, so it must be trimmed before comparing.
  const std::string two = " " + a + " y " + b + ".";
  agent::Operation by_final_url = exclusive_read(b);
  // Without requested_url, url is the remaining way to match this read.
  by_final_url.result = nlohmann::json{{"url", b}};
  const struct {
    const char* name;
    std::string message;
    std::vector<agent::Operation> operations;
    bool exclusive;
  } cases[] = {
      {"both read", "Usa EXCLUSIVAMENTE" + two, {exclusive_read(a), exclusive_read(b)}, true},
      {"read through the final address", "use only these:" + two, {exclusive_read(a), by_final_url}, true},
      {"negated right before", "No usa exclusivamente" + two, {exclusive_read(a), exclusive_read(b)}, false},
      {"negated three words before", "¡Nunca!, por favor, usa exclusivamente" + two, {exclusive_read(a), exclusive_read(b)}, false},
      {"negation four words back", "not this time, my friend: use exclusively" + two, {exclusive_read(a), exclusive_read(b)}, true},
      {"a later occurrence is not negated", "no usa exclusivamente otras; usa exclusivamente" + two, {exclusive_read(a), exclusive_read(b)}, true},
      {"a single address", "Usa exclusivamente " + a, {exclusive_read(a)}, false},
      {"one page missing", "Usa exclusivamente" + two, {exclusive_read(a)}, false},
      {"another capability", "Usa exclusivamente" + two, {exclusive_read(a), exclusive_read(b), exclusive_read(a, "COMPLETED", "read_file")}, false},
      {"a failed read", "Usa exclusivamente" + two, {exclusive_read(a), exclusive_read(b, "FAILED")}, false},
      {"a page not named", "Usa exclusivamente" + two, {exclusive_read(a), exclusive_read(b), exclusive_read("https://c.example/")}, false},
      {"no operations", "Usa exclusivamente" + two, {}, false},
      {"no request", "Lee" + two, {exclusive_read(a), exclusive_read(b)}, false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_exclusive_source_request(c.message, c.operations), c.exclusive) << c.name;
}

}  // namespace
}  // namespace kavro::vertex
