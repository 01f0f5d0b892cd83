// A prefixed message reuses the message's lower case only where that gives the lower case of
// the whole text.
#include "vertex/intent/prepared_message.hpp"

#include <gtest/gtest.h>

#include <string>

namespace kavro::vertex::intent {
namespace {

TEST(PreparedMessage, APrefixedMessageIsPreparedAsTheWholeText) {
  struct Case {
    std::string prefix;
    std::string text;
  };
  const Case cases[] = {
      {"Investigación profunda: ", "ΟΔΟΣ"},                 // a final sigma stays final
      {"Investigación profunda: ", "Σ ΚΑΙ İSTANBUL"},       // a sigma alone; İ lowers to two characters
      {"Investigación profunda: ", " \u3000¡CONTINÚA!\n"},  // white space and marks kept as they are
      {"Investigación profunda: ", ""},
      {"Investigación profunda:", "Σ"},  // ':' lets the sigma end the word before it
      {"ΟΔΟ", "Σ"},                      // no white space between: one word
  };
  for (const Case& c : cases) {
    const PreparedMessage prefixed = prefixed_message(c.prefix, prepare_message(c.text));
    const PreparedMessage whole = prepare_message(c.prefix + c.text);
    EXPECT_EQ(prefixed.text, whole.text);
    EXPECT_EQ(prefixed.lowered, whole.lowered) << c.prefix << c.text;
  }
}

}  // namespace
}  // namespace kavro::vertex::intent
