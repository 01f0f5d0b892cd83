#include "intake/local_processors.hpp"

#include <optional>

#include <nlohmann/json.hpp>

#include "pdf_processing/text_extraction.hpp"

namespace kavro::intake {

LocalProcessors pdf_only_processors() {
  LocalProcessors processors;
  processors.pdf_text = [](const std::string& root, std::string_view name, const common::CancelFlag& cancel,
                           std::string_view sha256) -> std::expected<nlohmann::json, std::string> {
    return pdf_processing::pdf_extract_pinned(pdf_processing::pdf_runtime_from_process(), root, name, *cancel,
                                              std::optional<std::string>(std::string(sha256)));
  };
  return processors;
}

}  // namespace kavro::intake
