#pragma once
// Why an export was refused, each with the sentence the person reads (the page translates it).
// A refused export writes nothing.
#include <string_view>

namespace kavro::history_import {

enum class ImportFailure {
  NotExport,         // neither a ZIP nor a JSON text
  ZipWithoutChats,   // a ZIP without conversations.json (or conversations-NNN.json)
  OtherShape,        // JSON, but not the shape of either export
  CutOff,            // the text ends before its last conversation does
  InvalidJson,       // a JSON text with an error inside
  NotUtf8,           // text that is not UTF-8
  ZipClimbs,         // an entry whose name leaves the archive's folder
  ZipTooLarge,       // entries that expand past the sane size
  FileTooLarge,      // a file over the size read
  ChatTooLarge,      // one conversation over the size read
  Unreadable,        // the file could not be opened or read
  Stopped,           // the person stopped the reading
};

// The sentence for `failure`, in Spanish.
std::string_view import_failure_text(ImportFailure failure);

}  // namespace kavro::history_import
