# Precompiled headers: the heavy third-party headers are compiled once for every library and
# benchmark (nlohmann/json and fmt, with the two standard headers most sources include beside
# them) and once for every test (the same with GoogleTest), and each kavro_* target reuses one of
# the two. GCC takes a precompiled header only when the macros defined on the command line are
# the same as when it was made, so every target that reuses one gets the same third-party
# definitions (FMT_SHARED from fmt, GTEST_HAS_PTHREAD from GoogleTest) and -pthread (_REENTRANT),
# which the GTK and WebKitGTK flags bring to some of them anyway. -Winvalid-pch (added by CMake)
# warns wherever a source could not use it.
add_library(kavro_precompiled_flags INTERFACE)
target_compile_options(kavro_precompiled_flags INTERFACE -pthread)
target_link_libraries(kavro_precompiled_flags INTERFACE fmt::fmt nlohmann_json::nlohmann_json)

set(kavro_precompiled_anchor ${PROJECT_BINARY_DIR}/precompiled/anchor.cpp)
file(CONFIGURE OUTPUT ${kavro_precompiled_anchor} CONTENT "// The translation unit that the shared precompiled headers are built with.\n")

add_library(kavro_precompiled_library OBJECT ${kavro_precompiled_anchor})
target_link_libraries(kavro_precompiled_library PRIVATE kavro_precompiled_flags)
set(kavro_precompiled_headers <nlohmann/json.hpp> <fmt/format.h> <expected> <filesystem>)
target_precompile_headers(kavro_precompiled_library PRIVATE ${kavro_precompiled_headers})

# Test sources are compiled with less optimisation and line tables only: the code under test is in
# the libraries, built as the program is, and most of a test's compile time went to optimising and
# describing GoogleTest and nlohmann/json instantiations that nobody steps through. Backtraces and
# sanitizer reports still name files and lines. The test precompiled header is made the same way,
# since GCC takes one only under the optimisation it was made with.
add_library(kavro_test_code_flags INTERFACE)
target_compile_options(kavro_test_code_flags INTERFACE $<$<CONFIG:RelWithDebInfo>:-O1 -g1>)

add_library(kavro_precompiled_test OBJECT ${kavro_precompiled_anchor})
target_link_libraries(kavro_precompiled_test PRIVATE kavro_precompiled_flags kavro_test_code_flags GTest::gtest)
target_precompile_headers(kavro_precompiled_test PRIVATE ${kavro_precompiled_headers} <gtest/gtest.h>)

# kavro_use_precompiled_headers(TARGET library|test|bench)
function(kavro_use_precompiled_headers name kind)
  target_link_libraries(${name} PRIVATE kavro_precompiled_flags)
  if(kind STREQUAL "test")
    target_link_libraries(${name} PRIVATE kavro_test_code_flags)
    target_precompile_headers(${name} REUSE_FROM kavro_precompiled_test)
  else()
    target_precompile_headers(${name} REUSE_FROM kavro_precompiled_library)
  endif()
endfunction()
