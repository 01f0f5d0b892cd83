# Writes scripts as string constants of one C++ source (run at build time).
# Inputs: DIR (the scripts folder), OUT (the source to write), HEADER (the header that declares the
# constants, as included), NAMESPACE (theirs), SCRIPTS ("name:file" pairs joined by ",").
set(out "// Generated from a scripts folder at build time.\n#include \"${HEADER}\"\n\nnamespace ${NAMESPACE} {\n")
string(REPLACE "," ";" pairs "${SCRIPTS}")
foreach(pair IN LISTS pairs)
  string(REPLACE ":" ";" parts ${pair})
  list(GET parts 0 name)
  list(GET parts 1 file)
  file(READ ${DIR}/${file} text)
  string(FIND "${text}" ")KAVRO_SCRIPT\"" clash)
  if(NOT clash EQUAL -1)
    message(FATAL_ERROR "${file} holds the raw-string delimiter")
  endif()
  string(APPEND out "std::string_view ${name}() {\n  static constexpr char kText[] = R\"KAVRO_SCRIPT(${text})KAVRO_SCRIPT\";\n  return {kText, sizeof(kText) - 1};\n}\n")
endforeach()
string(APPEND out "}  // namespace ${NAMESPACE}\n")
file(WRITE ${OUT}.tmp "${out}")
file(COPY_FILE ${OUT}.tmp ${OUT} ONLY_IF_DIFFERENT)
