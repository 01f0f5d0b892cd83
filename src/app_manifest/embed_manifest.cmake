# Writes the manifest files as string constants of one C++ source (run at build time).
# Inputs: DIR (the manifest folder), OUT (the source to write).
set(out "// Generated from the manifest folder at build time.\n#include \"app_manifest/manifest_texts.hpp\"\n\nnamespace kavro::app_manifest {\n")
foreach(pair "app_manifest_text:kavro.json" "capability_text:capabilities/default.json" "permission_commands_text:permissions/commands.json")
  string(REPLACE ":" ";" parts ${pair})
  list(GET parts 0 name)
  list(GET parts 1 file)
  file(READ ${DIR}/${file} text)
  string(APPEND out "std::string_view ${name}() {\n  static constexpr char kText[] = R\"KAVRO_MANIFEST(${text})KAVRO_MANIFEST\";\n  return {kText, sizeof(kText) - 1};\n}\n")
endforeach()
string(APPEND out "}  // namespace kavro::app_manifest\n")
file(WRITE ${OUT}.tmp "${out}")
file(COPY_FILE ${OUT}.tmp ${OUT} ONLY_IF_DIFFERENT)
