#pragma once
// The native "save as" question that exports and saved documents ask: a title, named file-type
// filters and a proposed name, no starting folder. The shell gives it (a GTK file chooser owned
// by no window; in test builds scripted answers); it blocks the calling thread until the person
// answers.
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace kavro::common {

struct SaveFilter {
  std::string name;       // "JSON", "Word"
  std::string extension;  // without the dot: "json", "docx"
};

struct SaveDialogRequest {
  std::string title;
  std::vector<SaveFilter> filters;
  std::string proposed_name;
};

// The chosen path, or none when the person cancelled.
using SaveDialog = std::function<std::optional<std::string>(const SaveDialogRequest&)>;

}  // namespace kavro::common
