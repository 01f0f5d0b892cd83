# The compile flags every kavro_* target shares, and those of test code.
#
# No precompiled header: with GCC 12 a header of nlohmann/json, fmt and GoogleTest compiled with
# debugging information is a file of 125 MB, and every source that takes it spends 3 to 5 s of
# processor time reading it in, where most of our sources compile whole in one or two seconds
# without it (and the tests gained nothing from it). What keeps compiles short is
# `nlohmann/json_fwd.hpp` in headers and the full header only in the sources that use it.
add_library(kavro_code_flags INTERFACE)
target_compile_options(kavro_code_flags INTERFACE -pthread)
target_link_libraries(kavro_code_flags INTERFACE fmt::fmt nlohmann_json::nlohmann_json)

# Test sources are compiled with less optimisation and line tables only: the code under test is in
# the libraries, built as the program is, and most of a test's compile time went to optimising and
# describing GoogleTest and nlohmann/json instantiations that nobody steps through. Backtraces and
# sanitizer reports still name files and lines.
add_library(kavro_test_code_flags INTERFACE)
target_compile_options(kavro_test_code_flags INTERFACE $<$<CONFIG:RelWithDebInfo>:-O1 -g1>)

# kavro_use_code_flags(TARGET library|test|bench)
function(kavro_use_code_flags name kind)
  target_link_libraries(${name} PRIVATE kavro_code_flags)
  if(kind STREQUAL "test")
    target_link_libraries(${name} PRIVATE kavro_test_code_flags)
  endif()
endfunction()
