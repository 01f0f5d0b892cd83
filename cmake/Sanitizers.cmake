# The sanitizer build (`make sanitize`, in a build folder of its own): AddressSanitizer with
# LeakSanitizer and UndefinedBehaviorSanitizer on every target: the flags are set here, before
# any target exists. Undefined behaviour stops the process that meets it
# instead of printing and going on.
option(KAVRO_SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)

if(KAVRO_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)

  # The runtime options of every test and of the programs the tests start (the end-to-end build,
  # the command host), given to ctest through the environment, which children inherit. The
  # suppressions name third-party libraries only; each entry says why. Allocation stacks are
  # unwound from the debugging information rather than by frame pointers, which Debian's GLib,
  # GTK and WebKit do not keep: a leak is then reported with the library frames that made it,
  # and a suppression can name them without hiding a leak of our own that passes through GLib's
  # allocator.
  set(kavro_sanitizer_folder ${PROJECT_SOURCE_DIR}/tests/sanitizers)
  set(kavro_sanitizer_environment ${PROJECT_BINARY_DIR}/sanitizer_environment.cmake)
  file(CONFIGURE OUTPUT ${kavro_sanitizer_environment} CONTENT [[
# Written by cmake/Sanitizers.cmake: the sanitizers' runtime options for every test.
set(ENV{ASAN_OPTIONS} "detect_leaks=1:halt_on_error=1:fast_unwind_on_malloc=0:suppressions=@kavro_sanitizer_folder@/asan.supp")
set(ENV{LSAN_OPTIONS} "suppressions=@kavro_sanitizer_folder@/lsan.supp:print_suppressions=0")
set(ENV{UBSAN_OPTIONS} "print_stacktrace=1:halt_on_error=1:suppressions=@kavro_sanitizer_folder@/ubsan.supp")
]] @ONLY)
  set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY TEST_INCLUDE_FILES ${kavro_sanitizer_environment})
endif()
