#pragma once
// What ends a computer-use run or one of its model requests: the code the loop and the session
// decide on, and the text the person reads (computer_texts.hpp). A failure met on the way (the
// screen, the credentials, the desktop) arrives as a text and is a plain failure.
#include <string>
#include <utility>

namespace kavro::computer {

enum class ComputerFailure {
  Failed,       // anything else; the text says what
  Refused,      // the service refused the control request
  RefusedForm,  // the service refused it as a bad request (HTTP 400): the body's form may be why
  TookControl,  // the person moved the mouse away from where the run left it
};

struct ComputerError {
  ComputerFailure code = ComputerFailure::Failed;
  std::string text;

  ComputerError(ComputerFailure failure, std::string words) : code(failure), text(std::move(words)) {}
  // A failure met on the way, known only by its text.
  ComputerError(std::string words) : text(std::move(words)) {}  // NOLINT(google-explicit-constructor)
};

}  // namespace kavro::computer
