# kavro_library(NAME SOURCES... DEPENDS ...): one static library per area, headers reached
# from src/ as "area/file.hpp".
#
# A library shows only its own folder to the targets that link it: the folder is linked into
# build/include/NAME under its path below src/, and that is the library's include folder. A
# header of another library is found only through a library that is linked; scripts/check_includes
# (the kavro_include_check test) checks that it is declared directly.
function(kavro_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPENDS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  file(RELATIVE_PATH folder ${PROJECT_SOURCE_DIR}/src ${CMAKE_CURRENT_SOURCE_DIR})
  set(include_root ${PROJECT_BINARY_DIR}/include/${name})
  get_filename_component(link_parent ${include_root}/${folder} DIRECTORY)
  file(MAKE_DIRECTORY ${link_parent})
  file(CREATE_LINK ${CMAKE_CURRENT_SOURCE_DIR} ${include_root}/${folder} SYMBOLIC)
  target_include_directories(${name} PUBLIC ${include_root})
  target_link_libraries(${name} PUBLIC ${ARG_DEPENDS})
  kavro_use_code_flags(${name} library)
  _kavro_record_target(${name} library)
endfunction()

# kavro_test(NAME SOURCES... DEPENDS ... [PROPERTIES name value ...] [SERIAL filter]): a GoogleTest
# binary registered with CTest; PROPERTIES are set on each of its tests, except on those that the
# GoogleTest filter SERIAL matches: these run alone (RUN_SERIAL), with no other test beside them.
function(kavro_test name)
  cmake_parse_arguments(ARG "" "SERIAL;TIMEOUT" "SOURCES;DEPENDS;PROPERTIES" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  target_link_libraries(${name} PRIVATE ${ARG_DEPENDS} GTest::gtest GTest::gmock GTest::gtest_main)
  # Every test has a time limit a few times what it takes on a loaded machine: a test that hangs
  # fails within minutes instead of holding the run. Window tests give their own, longer one.
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 120)
  endif()
  set(properties PROPERTIES TIMEOUT ${ARG_TIMEOUT} ${ARG_PROPERTIES})
  if(ARG_SERIAL)
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 TEST_FILTER "-${ARG_SERIAL}" TEST_LIST ${name}_SHARED ${properties})
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 TEST_FILTER "${ARG_SERIAL}" TEST_LIST ${name}_SERIAL
                         PROPERTIES RUN_SERIAL TRUE)
  else()
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 ${properties})
  endif()
  kavro_use_code_flags(${name} test)
  _kavro_record_target(${name} test ${PROJECT_SOURCE_DIR}/tests)
endfunction()

# kavro_bench(NAME SOURCES... DEPENDS ...): a Google Benchmark binary under build/bench.
function(kavro_bench name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPENDS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/bench ${PROJECT_SOURCE_DIR}/tests)
  target_link_libraries(${name} PRIVATE ${ARG_DEPENDS} benchmark::benchmark)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/bench)
  kavro_use_code_flags(${name} bench)
  _kavro_record_target(${name} bench ${PROJECT_SOURCE_DIR}/bench ${PROJECT_SOURCE_DIR}/tests)
endfunction()

include(GoogleTest)

# The target manifest: every kavro_* target with its kind, source folder, own include folders
# (beyond the libraries it links), and, read once every folder is configured, its sources and the
# targets it links; and every other target that they reach (imported, alias or helper), with what
# it links (library files and further targets). Written to build/kavro_targets.json for scripts/check_includes and
# scripts/check_window_free.
set(KAVRO_TARGET_MANIFEST ${PROJECT_BINARY_DIR}/kavro_targets.json)

function(_kavro_record_target name kind)
  set_property(GLOBAL APPEND PROPERTY KAVRO_TARGETS ${name})
  set_property(GLOBAL PROPERTY KAVRO_TARGET_KIND_${name} ${kind})
  set_property(GLOBAL PROPERTY KAVRO_TARGET_INCLUDES_${name} ${ARGN})
  # The name is written into the deferred call now: a deferred call reads its variables when it runs.
  cmake_language(EVAL CODE "cmake_language(DEFER CALL _kavro_record_other_links [[${name}]])")
endfunction()

# A text as a JSON string, and a list as a JSON array of strings.
function(_kavro_json_text out text)
  string(REPLACE "\\" "\\\\" text "${text}")
  string(REPLACE "\"" "\\\"" text "${text}")
  set(${out} "\"${text}\"" PARENT_SCOPE)
endfunction()

function(_kavro_json_list out)
  set(items "")
  set(separator "")
  foreach(item IN LISTS ARGN)
    _kavro_json_text(item "${item}")
    string(APPEND items "${separator}${item}")
    set(separator ", ")
  endforeach()
  set(${out} "[${items}]" PARENT_SCOPE)
endfunction()

# A link item as the manifest names it: a target's own name, generator expressions that only
# mark how an item is linked taken off.
function(_kavro_link_item out item)
  string(REGEX REPLACE "^\\$<LINK_ONLY:(.*)>$" "\\1" item "${item}")
  set(${out} "${item}" PARENT_SCOPE)
endfunction()

# The targets that are not kavro_* targets (imported ones, aliases, helper libraries) that the
# target `name` reaches through what each links, each recorded once with its link items; an
# imported target's items include the files it stands for. Run at the end of the folder that
# defines `name`, where the imported targets of that folder (pkg-config's among them) are seen.
function(_kavro_record_other_links name)
  get_property(recorded GLOBAL PROPERTY KAVRO_TARGETS)
  get_property(seen GLOBAL PROPERTY KAVRO_OTHERS)
  get_target_property(pending ${name} LINK_LIBRARIES)
  if(NOT pending)
    return()
  endif()
  while(pending)
    list(POP_FRONT pending item)
    _kavro_link_item(item "${item}")
    if(NOT TARGET "${item}" OR item IN_LIST seen OR item IN_LIST recorded)
      continue()
    endif()
    list(APPEND seen "${item}")
    get_target_property(aliased "${item}" ALIASED_TARGET)
    get_target_property(imported "${item}" IMPORTED)
    set(links "")
    if(aliased)
      set(links ${aliased})
    else()
      get_target_property(interface "${item}" INTERFACE_LINK_LIBRARIES)
      if(interface)
        list(APPEND links ${interface})
      endif()
    endif()
    if(imported)
      get_target_property(configurations "${item}" IMPORTED_CONFIGURATIONS)
      set(suffixes "")
      if(configurations)
        foreach(configuration IN LISTS configurations)
          list(APPEND suffixes "_${configuration}")
        endforeach()
      endif()
      foreach(suffix IN ITEMS "" ${suffixes})
        get_target_property(location "${item}" IMPORTED_LOCATION${suffix})
        if(location)
          list(APPEND links "${location}")
        endif()
      endforeach()
    endif()
    set(clean "")
    foreach(link IN LISTS links)
      _kavro_link_item(link "${link}")
      list(APPEND clean "${link}")
    endforeach()
    set_property(GLOBAL PROPERTY "KAVRO_OTHER_LINKS_${item}" ${clean})
    list(APPEND pending ${clean})
  endwhile()
  set_property(GLOBAL PROPERTY KAVRO_OTHERS ${seen})
endfunction()

function(_kavro_write_target_manifest)
  get_property(names GLOBAL PROPERTY KAVRO_TARGETS)
  set(targets "")
  set(separator "")
  foreach(name IN LISTS names)
    get_property(kind GLOBAL PROPERTY KAVRO_TARGET_KIND_${name})
    get_property(includes GLOBAL PROPERTY KAVRO_TARGET_INCLUDES_${name})
    get_target_property(folder ${name} SOURCE_DIR)
    get_target_property(sources ${name} SOURCES)
    get_target_property(links ${name} LINK_LIBRARIES)
    if(NOT links)
      set(links "")
    endif()
    _kavro_json_text(name_json "${name}")
    _kavro_json_text(folder_json "${folder}")
    _kavro_json_list(sources_json ${sources})
    _kavro_json_list(links_json ${links})
    _kavro_json_list(includes_json ${includes})
    string(APPEND targets "${separator}\n    {\"name\": ${name_json}, \"kind\": \"${kind}\", \"folder\": ${folder_json},"
                          "\n     \"sources\": ${sources_json},"
                          "\n     \"depends\": ${links_json},"
                          "\n     \"include_dirs\": ${includes_json}}")
    set(separator ",")
  endforeach()
  _kavro_json_text(source_json "${PROJECT_SOURCE_DIR}")
  _kavro_json_text(src_json "${PROJECT_SOURCE_DIR}/src")
  _kavro_json_text(binary_json "${PROJECT_BINARY_DIR}")
  get_property(other_names GLOBAL PROPERTY KAVRO_OTHERS)
  set(others "")
  set(separator "")
  foreach(name IN LISTS other_names)
    get_property(links GLOBAL PROPERTY "KAVRO_OTHER_LINKS_${name}")
    _kavro_json_text(name_json "${name}")
    _kavro_json_list(links_json ${links})
    string(APPEND others "${separator}\n    {\"name\": ${name_json}, \"links\": ${links_json}}")
    set(separator ",")
  endforeach()
  set(manifest "{\"source_dir\": ${source_json},\n \"src_dir\": ${src_json},\n \"binary_dir\": ${binary_json},\n \"targets\": [${targets}\n ],\n \"others\": [${others}\n ]}\n")
  # Rewritten only when it changed, so an unchanged tree leaves the file as it was.
  set(previous "")
  if(EXISTS ${KAVRO_TARGET_MANIFEST})
    file(READ ${KAVRO_TARGET_MANIFEST} previous)
  endif()
  if(NOT manifest STREQUAL previous)
    file(WRITE ${KAVRO_TARGET_MANIFEST} "${manifest}")
  endif()
endfunction()

cmake_language(DEFER DIRECTORY ${PROJECT_SOURCE_DIR} CALL _kavro_write_target_manifest)

# kavro_embed_scripts(OUT_VAR HEADER header NAMESPACE ns SCRIPTS name:file ...): the generated
# source that compiles the files of the scripts folder beside the calling CMakeLists.txt in as
# functions `name()` returning their text (declared in `header`); its path goes to OUT_VAR, to be
# listed among the library's sources.
set(KAVRO_EMBED_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/embed_scripts.cmake)
function(kavro_embed_scripts out_var)
  cmake_parse_arguments(ARG "" "HEADER;NAMESPACE" "SCRIPTS" ${ARGN})
  set(files "")
  foreach(pair IN LISTS ARG_SCRIPTS)
    string(REPLACE ":" ";" parts ${pair})
    list(GET parts 1 file)
    list(APPEND files ${CMAKE_CURRENT_SOURCE_DIR}/scripts/${file})
  endforeach()
  string(REPLACE ";" "," scripts "${ARG_SCRIPTS}")
  get_filename_component(stem ${ARG_HEADER} NAME_WE)
  set(generated ${CMAKE_CURRENT_BINARY_DIR}/${stem}_texts.cpp)
  add_custom_command(
    OUTPUT ${generated}
    COMMAND ${CMAKE_COMMAND} -DDIR=${CMAKE_CURRENT_SOURCE_DIR}/scripts -DOUT=${generated} -DHEADER=${ARG_HEADER}
            -DNAMESPACE=${ARG_NAMESPACE} -DSCRIPTS=${scripts} -P ${KAVRO_EMBED_SCRIPTS}
    DEPENDS ${files} ${KAVRO_EMBED_SCRIPTS}
    COMMENT "Embedding the scripts of ${ARG_HEADER}")
  set(${out_var} ${generated} PARENT_SCOPE)
endfunction()
