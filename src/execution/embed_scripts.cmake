# Writes the sandbox scripts as string constants of one C++ source (run at build time).
# Inputs: DIR (the scripts folder), OUT (the source to write).
set(out "// Generated from the sandbox scripts folder at build time.\n#include \"execution/sandbox_scripts.hpp\"\n\nnamespace kavro::execution {\n")
foreach(pair "workspace_runner_script:workspace_runner.py" "text_stats_server_script:text_stats_server.py"
             "rootless_common_script:rootless_common.py" "dependency_plan_script:dependency_plan.py"
             "dependency_install_script:dependency_install.py" "dependency_fetch_script:dependency_fetch.py"
             "rootless_bootstrap_script:rootless_bootstrap.py" "rootless_launcher_script:rootless_launcher.py"
             "rootless_cleanup_script:rootless_cleanup.py")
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
string(APPEND out "}  // namespace kavro::execution\n")
file(WRITE ${OUT}.tmp "${out}")
file(COPY_FILE ${OUT}.tmp ${OUT} ONLY_IF_DIFFERENT)
