#pragma once
// The manifest of the PDF runtime as the build wrote it beside the executables (a generated
// source holds its bytes).
#include <string_view>

namespace kavro::pdf_processing {

std::string_view compiled_runtime_manifest();

}  // namespace kavro::pdf_processing
