# Writes one file's bytes as a string constant of a C++ source (run at build time).
# Inputs: IN (the file), OUT (the source to write), NAME (the function returning the text),
# HEADER (the header declaring it), NAMESPACE.
file(READ ${IN} hex HEX)
string(LENGTH "${hex}" hex_length)
math(EXPR size "${hex_length} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," bytes "${hex}")
string(REGEX REPLACE "(('\\\\x[0-9a-f][0-9a-f]',){24})" "\\1\n    " bytes "${bytes}")
file(WRITE ${OUT}.tmp "// Generated at build time from ${IN}.
#include \"${HEADER}\"

namespace ${NAMESPACE} {

std::string_view ${NAME}() {
  static constexpr char kText[${size} + 1] = {
    ${bytes} '\\0'};
  return {kText, ${size}};
}

}  // namespace ${NAMESPACE}
")
file(COPY_FILE ${OUT}.tmp ${OUT} ONLY_IF_DIFFERENT)
