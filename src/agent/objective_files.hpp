#pragma once
// The files an objective asks the agent to produce ("guarda el resumen en informe.md"): after
// each verb of saving, writing, exporting, creating or generating, the first word within the
// next twelve that ends in a document extension. Reads text only.
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kavro::agent {

// The objective prepared for the search: lower-cased (Unicode), the accented vowels à á â ã ä,
// è é ê ë, ì í î ï, ò ó ô õ ö, ù ú û ü folded to a e i o u (ñ, ç and the rest stay), split at
// Unicode white space with empty pieces dropped.
std::vector<std::string> objective_words(std::string_view objective);

// For each word that, stripped at both ends of everything but letters and digits, is one of
// the fifteen verbs (save, crea, salva, crear, write, guarda, export, genera, create, guardar,
// exporta, generar, escribe, exportar, generate), the first of the next twelve words that,
// trimmed at both ends of " ' ( ) , . : ; [ ] and `, ends in .md, .txt, .docx, .pdf, .xlsx,
// .csv, .pptx or .svg; that trimmed word is a requested file. One entry per verb that names a
// file, in the verbs' order (a file named by two verbs appears twice).
std::vector<std::string> objective_requested_output_files(std::span<const std::string> words);

}  // namespace kavro::agent
